// The skinned-window pattern: a frameless window whose face is a picture, picture buttons with a
// normal and a highlighted face, a drag band at the top, and the modal display of windows.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <functional>
#include <vector>

class Skin;

// The picture of a picture button: paints its normal ("A") or highlighted ("B") face, and the
// focus frame when the keyboard is on it.
class PictureFace : public QWidget {
    Q_OBJECT
public:
    PictureFace(QWidget* parent, const QRect& rect, const QString& faces);
    bool IsHighlighted() const { return m_highlighted; }
    void SetHighlighted(bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_highlight;
    bool m_highlighted = false;
};

// One picture button: its face and an optional caption drawn over it. A click on the face or on
// the caption is the same click; moving over either highlights the button.
class PictureButton : public QObject {
    Q_OBJECT
public:
    PictureButton(Skin& skin, const QString& name, const QRect& rect, const QString& faces);

    // Adds the caption label (transparent, hand cursor) at `rect` of the window.
    QLabel* AddCaption(const QString& name, const QRect& rect, const QString& text,
                       const QFont& font, const QColor& colour,
                       Qt::Alignment alignment = Qt::AlignCenter);
    // Captions that turn bold and underlined on hover (the viewer and the recovery windows).
    void SetUnderlineOnHover(bool underline);

    PictureFace* Face() const { return m_face; }
    QLabel* Caption() const { return m_caption; }
    bool IsHighlighted() const { return m_face->IsHighlighted(); }
    void SetHighlighted(bool highlighted);
    bool IsVisible() const { return m_visible; }
    // Shows or hides the face and the caption together (a hidden button is shown normal).
    void SetVisible(bool visible);
    // Same as a mouse click on the face: runs the button's click action.
    void Click() { emit clicked(); }

signals:
    void clicked();

private:
    friend class Skin;
    PictureFace* m_face;
    QLabel* m_caption = nullptr;
    Skin& m_skin;
    bool m_underlineOnHover = false;
    bool m_pressed = false;
    bool m_visible = true;
};

// The behaviour of a skinned window, attached to any top-level widget: the background picture
// (`WndImage`), the hover rule of its picture buttons and its drag band.
class Skin : public QObject {
    Q_OBJECT
public:
    // `inDragBand` says whether a point in client coordinates lies in the drag band.
    Skin(QWidget* window, QSize clientSize, const QString& background,
         std::function<bool(QPoint)> inDragBand);

    QWidget* Window() const { return m_window; }
    QWidget* Background() const { return m_background; }

    PictureButton* AddButton(const QString& name, const QRect& rect, const QString& faces);
    // Buttons added from now on take the focus from Tab and act on Space and Enter.
    void SetButtonsTakeFocus(bool takeFocus) { m_buttonsTakeFocus = takeFocus; }
    // A transparent label of the window.
    QLabel* AddLabel(const QString& name, const QRect& rect, const QString& text, const QFont& font,
                     const QColor& colour,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                     bool wordWrap = false);
    // A focus-taking control over which moving the mouse still resets the highlights.
    void AddHoverResetArea(QWidget* widget);

    const std::vector<PictureButton*>& Buttons() const { return m_buttons; }
    // `WndImageMouseMove`: every highlighted button goes back to its normal face.
    void ResetHover();
    // `ButtonNMouseMove`: highlights `button` alone; nothing when it already is.
    void HoverButton(PictureButton* button);

    bool IsDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Attach(QWidget* widget);
    void AttachAll();
    bool TakesOwnInput(const QWidget* widget) const;
    PictureButton* ButtonOf(const QObject* watched) const;
    bool HandleMouse(QWidget* widget, QMouseEvent* event);
    bool HandleKey(QObject* watched, QKeyEvent* event);

    QWidget* m_window;
    QWidget* m_background;
    std::function<bool(QPoint)> m_inDragBand;
    std::vector<PictureButton*> m_buttons;
    QSet<QObject*> m_attached;
    QSet<QObject*> m_hoverResetAreas;
    bool m_dragging = false;
    bool m_buttonsTakeFocus = false;
    QPointF m_dragStartGlobal;
    QPoint m_windowStart;
};

// A label whose text is wider than its place grows on the side its alignment leaves open (both
// sides when centred), so a longer translation is never cut.
void GrowToFitText(QLabel* label);
// Gives a word-wrapped label the largest pixel size from `largest` down to `smallest` at which its
// text fits the label (the smallest when none does): messages carry names and system reasons of
// any length into a box of fixed size.
void ShrinkTextToFit(QLabel* label, int largest, int smallest);

// Space, Enter and Return act on a control that has the keyboard focus, as a click would.
bool IsActivationKey(int key);
// The dotted frame that marks the control the keyboard is on.
void PaintFocusFrame(QWidget* widget);

// Where a window appears when it is shown.
enum class Placement { OnMainWindow, OnDesktop };

// A skinned dialog window: frameless, fixed client size, caption "Tarnwick Lazarine" (never
// drawn), drag band above `dragBandBottom` (client y). Its buttons, links and boxes take the
// focus in turn from Tab; Enter acts on the focused control, else on the default button; Escape
// runs the escape action, else closes the window as the system's close does.
class SkinnedWindow : public QDialog {
    Q_OBJECT
public:
    SkinnedWindow(QWidget* parent, QSize clientSize, const QString& background, int dragBandBottom,
                  Placement placement);

    Skin& SkinOf() { return *m_skin; }
    QLabel* ActionLabel() const { return m_actionLabel; }
    // Shows the window modally (centred as laid out) and returns when it closes.
    int ShowModal();
    // Moves the reference line of the drag band (it follows its control).
    void SetDragBandBottom(int y) { m_dragBandBottom = y; }
    int DragBandBottom() const { return m_dragBandBottom; }
    // The button Enter clicks when the focus is on no button or link (none by default).
    void SetDefaultButton(PictureButton* button) { m_defaultButton = button; }
    // What Escape does instead of the system's close.
    void SetEscapeAction(std::function<void()> action) { m_escapeAction = std::move(action); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Adds the title label at `topLeft` with the skin's title font.
    QLabel* AddTitle(const QPoint& topLeft, const QString& text, int width = 0);
    // Adds a picture button with its caption over the whole face (`captionName` defaults to the
    // button's name + "Label").
    PictureButton* AddButton(const QString& name, const QRect& rect, const QString& faces,
                             const QString& caption, const QString& captionName = {});

    Skin* m_skin;

private:
    QLabel* m_actionLabel = nullptr;
    QPointer<PictureButton> m_defaultButton;
    std::function<void()> m_escapeAction;
    int m_dragBandBottom;
    Placement m_placement;
};

// The main window, on which the dialogs are centred (null before it exists).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// Places `window` in the centre of `reference`, or of the screen when it is null or hidden.
void CentreWindow(QWidget* window, const QWidget* reference);

// The window a modal window is shown for: the top modal window, else the active window, else
// `window`'s parent (null when there is none).
QWidget* AskingWindow(const QWidget& window);

// Runs `window` modally, owned by the window that asked for it: the window manager keeps it in
// front of that window and raises nothing else with it. When a responder is set (tests), it is
// called once the window shows and acts on it like a user would; a window it leaves open is then
// closed by the system's close.
using ModalResponder = std::function<void(QDialog& window)>;
void SetModalResponder(ModalResponder responder);
int RunModal(QDialog& window);
