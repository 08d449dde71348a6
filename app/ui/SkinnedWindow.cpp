// Skinned windows: picture faces, hover, drag band and modal display.
#include "app/ui/SkinnedWindow.h"
#include "app/ui/Skin.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// A QPointer, so MainWindow() gives null once the main window is destroyed.
QPointer<QWidget> g_mainWindow;
// Empty unless tests set it; RunModal only schedules the responder when it is set.
ModalResponder g_modalResponder;

// Runs `apply` on the window's handle when the window shows: it then exists and is not yet
// mapped, so the window manager sees what `apply` sets.
class OwnerOnShow : public QObject {
public:
    // Parented to the window, so it dies with the window if RunModal has not deleted it first.
    OwnerOnShow(QWidget& window, std::function<void(QWindow*)> apply)
        : QObject(&window), m_apply(std::move(apply)) {
        window.installEventFilter(this);
    }

protected:
    // Runs on every Show, not only the first; a widget without a native handle is skipped.
    // Returning false lets the show go on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget->windowHandle())
            m_apply(widget->windowHandle());
        return false;
    }

private:
    std::function<void(QWindow*)> m_apply;
};

// WindowText is the palette role a QLabel draws its plain text with.
void SetLabelColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

bool IsMouseEvent(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

} // namespace

// With faces "close", the pictures are "close-a" and "close-b" at the rect's size. Mouse tracking
// delivers moves with no button pressed, which the hover rule needs.
PictureFace::PictureFace(QWidget* parent, const QRect& rect, const QString& faces)
    : QWidget(parent), m_normal(skin::Picture(faces + "-a", rect.size())),
      m_highlight(skin::Picture(faces + "-b", rect.size())) {
    setGeometry(rect);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

// No repaint when the state is unchanged, since every mouse move calls this.
void PictureFace::SetHighlighted(bool highlighted) {
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void PictureFace::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        // The keyboard focus shows the highlighted face as well.
        painter.drawPixmap(0, 0, m_highlighted || hasFocus() ? m_highlight : m_normal);
    }
    if (hasFocus())
        PaintFocusFrame(this);
}

PictureButton::PictureButton(Skin& skin, const QString& name, const QRect& rect,
                             const QString& faces)
    : QObject(skin.Window()), m_face(new PictureFace(skin.Window(), rect, faces)), m_skin(skin) {
    setObjectName(name);
    m_face->setObjectName(name);
}

QLabel* PictureButton::AddCaption(const QString& name, const QRect& rect, const QString& text,
                                  const QFont& font, const QColor& colour,
                                  Qt::Alignment alignment) {
    m_caption = m_skin.AddLabel(name, rect, text, font, colour, alignment);
    m_caption->setCursor(Qt::PointingHandCursor);
    // Only the first caption names the face for accessibility; a name set earlier is kept.
    if (m_face->accessibleName().isEmpty())
        m_face->setAccessibleName(text);
    m_caption->setMouseTracking(true);
    return m_caption;
}

void PictureButton::SetUnderlineOnHover(bool underline) {
    m_underlineOnHover = underline;
}

void PictureButton::SetHighlighted(bool highlighted) {
    m_face->SetHighlighted(highlighted);
    if (m_caption && m_underlineOnHover) {
        QFont font = m_caption->font();
        font.setUnderline(highlighted);
        m_caption->setFont(font);
    }
}

void PictureButton::SetVisible(bool visible) {
    m_visible = visible;
    // A button hidden while hovered would otherwise show highlighted when shown again.
    SetHighlighted(false);
    m_face->setVisible(visible);
    if (m_caption)
        m_caption->setVisible(visible);
}

Skin::Skin(QWidget* window, QSize clientSize, const QString& background,
           std::function<bool(QPoint)> inDragBand)
    : QObject(window), m_window(window), m_inDragBand(std::move(inDragBand)) {
    window->setFixedSize(clientSize);
    // Created first, so every later child of the window stacks above the background.
    auto* picture = new QLabel(window);
    picture->setObjectName("WndImage");
    picture->setGeometry(QRect(QPoint(0, 0), clientSize));
    picture->setPixmap(skin::Picture(background, clientSize));
    m_background = picture;
    window->setMouseTracking(true);
    // The window's own filter catches its Show, which attaches the children added after
    // construction.
    window->installEventFilter(this);
    Attach(picture);
}

PictureButton* Skin::AddButton(const QString& name, const QRect& rect, const QString& faces) {
    auto* button = new PictureButton(*this, name, rect, faces);
    // Only buttons created after SetButtonsTakeFocus(true) take the Tab focus.
    if (m_buttonsTakeFocus)
        button->Face()->setFocusPolicy(Qt::TabFocus);
    m_buttons.push_back(button);
    Attach(button->Face());
    // Keeps ButtonOf and ResetHover from touching a face that has been destroyed.
    connect(button->Face(), &QObject::destroyed, this,
            [this, button] { std::erase(m_buttons, button); });
    return button;
}

QLabel* Skin::AddLabel(const QString& name, const QRect& rect, const QString& text,
                       const QFont& font, const QColor& colour, Qt::Alignment alignment,
                       bool wordWrap) {
    auto* label = new QLabel(m_window);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    SetLabelColour(label, colour);
    label->setAlignment(alignment);
    label->setWordWrap(wordWrap);
    label->setText(text);
    // An empty rect places the label at its top-left corner and sizes it to its text.
    if (rect.width() > 0 && rect.height() > 0) {
        label->setGeometry(rect);
    } else {
        label->move(rect.topLeft());
        label->adjustSize();
    }
    Attach(label);
    return label;
}

void Skin::AddHoverResetArea(QWidget* widget) {
    m_hoverResetAreas.insert(widget);
    widget->setMouseTracking(true);
    // Unlike Attach, these widgets are never marked attached; eventFilter lets their mouse events
    // through after resetting the hover.
    widget->installEventFilter(this);
}

void Skin::ResetHover() {
    // Only highlighted buttons are reset, so no face repaints and no caption font changes for
    // nothing.
    for (PictureButton* button : m_buttons) {
        if (button->IsHighlighted())
            button->SetHighlighted(false);
    }
}

void Skin::HoverButton(PictureButton* button) {
    // Without this return, each move over the same button would reset it and highlight it again.
    if (button->IsHighlighted())
        return;
    ResetHover();
    button->SetHighlighted(true);
}

void Skin::Attach(QWidget* widget) {
    // AttachAll runs on every Show; this check keeps a widget from getting the filter twice.
    if (m_attached.contains(widget))
        return;
    m_attached.insert(widget);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, widget] { m_attached.remove(widget); });
}

void Skin::AttachAll() {
    // Children added after construction, such as edits and lists, are attached here when the
    // window shows.
    for (QWidget* child : m_window->findChildren<QWidget*>()) {
        if (!child->isWindow() && !TakesOwnInput(child))
            Attach(child);
    }
}

// Edit fields, memos, lists and check boxes answer their own input, band or not. Pictures and
// labels take the focus only for the keyboard: the mouse on them follows the skin's rules.
bool Skin::TakesOwnInput(const QWidget* widget) const {
    // Walks up to the window, so a widget inside a focus-taking control also keeps its own input.
    // A line edit counts; a PictureFace with Tab focus does not.
    for (const QWidget* w = widget; w && w != m_window; w = w->parentWidget()) {
        const bool keyboardOnly =
            qobject_cast<const QLabel*>(w) || qobject_cast<const PictureFace*>(w);
        if ((w->focusPolicy() != Qt::NoFocus && !keyboardOnly) ||
            m_hoverResetAreas.contains(const_cast<QWidget*>(w)))
            return true;
    }
    return false;
}

PictureButton* Skin::ButtonOf(const QObject* watched) const {
    for (PictureButton* button : m_buttons) {
        if (button->Face() == watched || (button->Caption() && button->Caption() == watched))
            return button;
    }
    return nullptr;
}

bool Skin::HandleMouse(QWidget* widget, QMouseEvent* event) {
    const QPoint localPos = event->position().toPoint();
    // In window coordinates, so the band test is the same for every attached widget.
    const QPoint clientPos = widget == m_window ? localPos : widget->mapTo(m_window, localPos);
    PictureButton* button = ButtonOf(widget);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (event->button() != Qt::LeftButton)
            return false;
        // Tested before the button, so a button lying in the band drags the window rather than
        // clicking.
        if (m_inDragBand(clientPos)) {
            // A press in the band is a press on a title bar, whatever lies there.
            QWindow* handle = m_window->windowHandle();
            // The window manager moves the window when it can; otherwise the skin moves it from
            // the mouse moves below.
            if (handle && handle->startSystemMove())
                return true;
            m_dragging = true;
            m_dragStartGlobal = event->globalPosition();
            m_windowStart = m_window->pos();
            return true;
        }
        if (button) {
            button->m_pressed = true;
            return true;
        }
        return false;
    case QEvent::MouseMove:
        if (m_dragging) {
            // Pressed at global (500,40) with the window at (300,200), a move to (520,50) places
            // the window at (320,210).
            m_window->move(m_windowStart + (event->globalPosition() - m_dragStartGlobal).toPoint());
            return true;
        }
        if (button)
            HoverButton(button);
        else
            ResetHover();
        // Handled here: passed on to the window, the move would count as one over the background.
        return true;
    case QEvent::MouseButtonRelease:
        if (event->button() != Qt::LeftButton)
            return false;
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        // A click needs the press and the release on the same button, with the release inside the
        // widget: a press dragged off the face clicks nothing.
        if (button && button->m_pressed) {
            button->m_pressed = false;
            if (widget->rect().contains(localPos))
                emit button->clicked();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool Skin::HandleKey(QObject* watched, QKeyEvent* event) {
    PictureButton* button = ButtonOf(watched);
    // Only the focusable face acts on keys; a modifier other than the keypad one leaves the key to
    // others.
    if (!button || button->Face() != watched || !IsActivationKey(event->key()) ||
        event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // An auto-repeated key is swallowed without clicking, so holding Space clicks once.
    if (!event->isAutoRepeat())
        emit button->clicked();
    return true;
}

bool Skin::eventFilter(QObject* watched, QEvent* event) {
    // Not returned, so the Show still reaches the window after the children are attached.
    if (watched == m_window && event->type() == QEvent::Show)
        AttachAll();
    // A key press on a face ends here; HandleKey returns false for any other widget, letting the
    // key pass.
    if (event->type() == QEvent::KeyPress)
        return HandleKey(watched, static_cast<QKeyEvent*>(event));
    if (!IsMouseEvent(event->type()))
        return QObject::eventFilter(watched, event);
    // Hover-reset areas keep their mouse input: the filter resets the highlights and never
    // swallows the event.
    if (m_hoverResetAreas.contains(watched)) {
        if (event->type() == QEvent::MouseMove && !m_dragging)
            ResetHover();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && HandleMouse(widget, static_cast<QMouseEvent*>(event));
}

SkinnedWindow::SkinnedWindow(QWidget* parent, QSize clientSize, const QString& background,
                             int dragBandBottom, Placement placement)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_dragBandBottom(dragBandBottom),
      m_placement(placement) {
    setWindowTitle(QStringLiteral("Tarnwick Lazarine"));
    setModal(true);
    m_skin = new Skin(this, clientSize, background,
                      [this](QPoint clientPos) { return clientPos.y() < m_dragBandBottom; });
    // Set before any button is added, so every button of the window takes the Tab focus.
    m_skin->SetButtonsTakeFocus(true);
}

void SkinnedWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // A focused button's keys are taken by the skin's filter first; only keys it leaves reach this
    // handler.
    if (key == Qt::Key_Escape && m_escapeAction && event->modifiers() == Qt::NoModifier) {
        m_escapeAction();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_defaultButton &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        m_defaultButton->Click();
        return;
    }
    // QDialog closes the window on Escape when no escape action is set.
    QDialog::keyPressEvent(event);
}

QLabel* SkinnedWindow::AddTitle(const QPoint& topLeft, const QString& text, int width) {
    const QRect rect = width > 0 ? QRect(topLeft, QSize(width, 20)) : QRect(topLeft, QSize());
    m_actionLabel =
        m_skin->AddLabel("ActionLabel", rect, text, skin::TitleFont(), skin::kTitleText,
                         width > 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return m_actionLabel;
}

PictureButton* SkinnedWindow::AddButton(const QString& name, const QRect& rect,
                                        const QString& faces, const QString& caption,
                                        const QString& captionName) {
    auto* button = m_skin->AddButton(name, rect, faces);
    // The caption covers the same rect as the face.
    button->AddCaption(captionName.isEmpty() ? name + "Label" : captionName, rect, caption,
                       skin::Font(skin::Face::Verdana, 11, true), skin::kBodyText);
    return button;
}

int SkinnedWindow::ShowModal() {
    // A null reference centres the window on the primary screen.
    CentreWindow(this, m_placement == Placement::OnMainWindow ? MainWindow() : nullptr);
    return RunModal(*this);
}

void GrowToFitText(QLabel* label) {
    // Width 100 and hint 130 give an extra of 30: centred, the label grows 15 on each side; an
    // extra of 31 grows 15 left and 16 right.
    const int extra = label->sizeHint().width() - label->width();
    if (extra <= 0)
        return;
    const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
    QRect rect = label->geometry();
    if (horizontal & Qt::AlignRight)
        rect.setLeft(rect.left() - extra);
    else if (horizontal & Qt::AlignHCenter)
        rect.adjust(-extra / 2, 0, extra - extra / 2, 0);
    else
        rect.setRight(rect.right() + extra);
    label->setGeometry(rect);
}

void ShrinkTextToFit(QLabel* label, int largest, int smallest) {
    QFont font = label->font();
    // The font is set at each size tried, so when none fits the label keeps the smallest.
    for (int size = largest; size >= smallest; --size) {
        font.setPixelSize(size);
        label->setFont(font);
        // The 0x10000 height gives the wrapped text room to spread, so its real height is
        // measured.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, label->width(), 0x10000),
                                                             Qt::TextWordWrap, label->text());
        if (needed.height() <= label->height() && needed.width() <= label->width())
            return;
    }
}

bool IsActivationKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

void PaintFocusFrame(QWidget* widget) {
    QPainter painter(widget);
    QPen pen(skin::kNavy);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Shrunk by one pixel, so the right and bottom lines of the 1-pixel pen fall inside the
    // widget.
    painter.drawRect(widget->rect().adjusted(0, 0, -1, -1));
}

void SetMainWindow(QWidget* window) {
    g_mainWindow = window;
}

QWidget* MainWindow() {
    return g_mainWindow.data();
}

void CentreWindow(QWidget* window, const QWidget* reference) {
    QRect area;
    if (reference && reference->isVisible() && !reference->isMinimized()) {
        // The frame geometry includes the window frame; a hidden or minimized reference falls back
        // to the primary screen.
        area = reference->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    } else {
        // Without any screen the window keeps its position.
        return;
    }
    // Area centre (640,400) and a 300x200 window give the top-left (490,300).
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void SetModalResponder(ModalResponder responder) {
    g_modalResponder = std::move(responder);
}

namespace {

// Whether `window` already stands, through the owners of `candidate`, above `candidate`: owning
// it would make a loop, in which the modality check never ends.
bool OwnsThroughChain(const QWidget& window, const QWidget* candidate) {
    // Before the window's first show its handle is null, and nothing counts as owned.
    const QWindow* own = window.windowHandle();
    for (const QWindow* w = candidate->windowHandle(); own && w; w = w->transientParent()) {
        if (w == own)
            return true;
    }
    return false;
}

} // namespace

QWidget* AskingWindow(const QWidget& window) {
    for (QWidget* candidate :
         {QApplication::activeModalWidget(), QApplication::activeWindow(), window.parentWidget()}) {
        // Each candidate's top-level window is taken, so a child widget stands for its window.
        QWidget* asker = candidate ? candidate->window() : nullptr;
        // A hidden window asks nothing (the last active one can be hidden by now).
        if (asker && asker != &window && asker->isVisible() && !OwnsThroughChain(window, asker))
            return asker;
    }
    return nullptr;
}

int RunModal(QDialog& window) {
    // A window with a parent is owned by that parent's window from its creation on; under a
    // window manager, showing it then raises the whole group (the main window over a recovery
    // window). It belongs to the window that asked instead, set as it shows.
    QPointer<QWidget> asker = AskingWindow(window);
    // The QPointer gives a null owner if the asker is destroyed before the window shows.
    QPointer<OwnerOnShow> owner = new OwnerOnShow(window, [asker](QWindow* handle) {
        handle->setTransientParent(asker ? asker->windowHandle() : nullptr);
    });
    if (g_modalResponder) {
        QPointer<QDialog> guard(&window);
        // A zero timer on the window fires inside exec's loop, once the window shows.
        QTimer::singleShot(0, &window, [guard] {
            // A copy, so a responder that replaces or clears the global responder still runs to
            // its end.
            const ModalResponder responder = g_modalResponder;
            if (guard && responder)
                responder(*guard);
            // A window the responder leaves open is rejected, so exec returns.
            if (guard && guard->isVisible())
                guard->reject();
        });
    }
    const int result = window.exec();
    // Ends the owner rule once the window closes; a later show of the same window sets it afresh.
    delete owner.data();
    return result;
}
