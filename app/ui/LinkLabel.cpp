// Clickable labels and pictures.
#include "app/ui/LinkLabel.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/Skin.h"
#include "app/ui/SkinnedWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

class ClickFilter : public QObject {
public:
    // Parented to the widget, so the filter is deleted along with it.
    ClickFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget), m_action(std::move(action)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::KeyPress)
            return HandleKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::Paint && widget->hasFocus())
            return PaintWithFocusFrame(widget, event);
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a left press outside the drag band can become a click. The press still passes
            // on to the widget.
            m_pressed = mouse->button() == Qt::LeftButton &&
                        !InDragBand(widget, mouse->position().toPoint());
            return false; // the skin decides what a press in the band does
        }
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click needs a flagged press and a release inside the widget, so dragging off the
        // widget cancels it. Only a release that acted is consumed.
        const bool click = m_pressed && mouse->button() == Qt::LeftButton &&
                           widget->rect().contains(mouse->position().toPoint());
        m_pressed = false;
        if (click)
            m_action();
        return click;
    }

private:
    bool HandleKey(QKeyEvent* key) {
        // Activation keys with any modifier except the keypad pass on. Auto-repeats are swallowed
        // without acting, so holding the key fires once.
        if (!IsActivationKey(key->key()) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (!key->isAutoRepeat())
            m_action();
        return true;
    }

    // The widget paints itself first; the frame goes over it.
    bool PaintWithFocusFrame(QWidget* widget, QEvent* paint) {
        // sendEvent sends the paint back through this filter. The flag makes that inner pass
        // return false so the widget paints normally. Returning true afterwards keeps the widget
        // from painting a second time over the frame.
        if (m_painting)
            return false;
        m_painting = true;
        QCoreApplication::sendEvent(widget, paint);
        m_painting = false;
        PaintFocusFrame(widget);
        return true;
    }

    // Only a SkinnedWindow has a drag band. The press point is mapped into the window's
    // coordinates before comparing it with the band's bottom.
    static bool InDragBand(QWidget* widget, QPoint localPos) {
        const auto* window = qobject_cast<SkinnedWindow*>(widget->window());
        return window && widget->mapTo(window, localPos).y() < window->DragBandBottom();
    }

    std::function<void()> m_action;
    bool m_pressed = false;
    bool m_painting = false;
};

} // namespace

QString ShownAddress(const std::string& link) {
    QString text = QString::fromStdString(link);
    // The prefixes are tried in order and each one found is cut. Only one trailing slash is
    // dropped afterwards.
    for (const char* scheme : {"mailto:", "https://", "http://"}) {
        if (text.startsWith(scheme))
            text.remove(0, int(qstrlen(scheme)));
    }
    if (text.endsWith('/'))
        text.chop(1);
    return text;
}

void OnClick(QWidget* widget, std::function<void()> action) {
    widget->setCursor(Qt::PointingHandCursor);
    // TabFocus makes the widget reachable from the keyboard, where the filter's activation keys
    // and focus frame take over.
    widget->setFocusPolicy(Qt::TabFocus);
    new ClickFilter(widget, std::move(action));
}

QFont LinkFont(int pixelSize, bool bold) {
    QFont font = skin::Font(skin::Face::Verdana, pixelSize, bold);
    font.setUnderline(true);
    return font;
}

void MakeLink(QLabel* label, const std::string& link) {
    // The accessible name is taken from the label's text as it is now. The link is captured by
    // value for later clicks.
    label->setAccessibleName(label->text());
    OnClick(label, [link] { Host().shellOpen(QString::fromStdString(link)); });
}
