// Fonts and pictures of the skin.
#include "app/ui/Skin.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

// Outside any namespace, as the resource initialiser requires.
static void InitSkinResources() {
    // Registers the resources compiled into the program, so that ":/images/..." paths resolve.
    Q_INIT_RESOURCE(lazarine);
}

namespace skin {

QFont Font(Face face, int pixelSize, bool bold) {
    QFont font;
    // Each family list names a metric-compatible fallback, which Qt tries when the first family is
    // not installed.
    switch (face) {
    case Face::Verdana:
        font.setFamilies({"Verdana", "DejaVu Sans"});
        break;
    case Face::Arial:
        font.setFamilies({"Arial", "Liberation Sans"});
        break;
    case Face::ArialBlack:
        font.setFamilies({"Arial Black", "DejaVu Sans"});
        break;
    }
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Set after setBold, so the Black weight overrides whatever bold chose: Arial Black is always
    // Black, even with bold false.
    if (face == Face::ArialBlack)
        font.setWeight(QFont::Black);
    return font;
}

void SetFontPixels(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

QFont TitleFont() {
    return Font(Face::Verdana, 16, true);
}

QString CheckBoxStyle() {
    return QStringLiteral(
        "QCheckBox { color: #1E2F5C; background: transparent; spacing: 6px; }"
        "QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid #6F86C0;"
        " border-radius: 3px; background: #FFFFFF; }"
        "QCheckBox::indicator:hover { border-color: #2F63CF; }"
        "QCheckBox::indicator:checked { background: #2F63CF; border-color: #2F63CF;"
        " image: url(:/images/check13.svg); }");
}

QPixmap Picture(const QString& name, QSize size) {
    // A function-local static runs the resource registration once, on the first call, before any
    // ":/images" path is read.
    static const bool resourcesReady = (InitSkinResources(), true);
    (void)resourcesReady;
    // Without an application object the ratio is 1. At ratio 2, a 20x20 size gives a 40x40 pixmap
    // that draws as 20x20 logical pixels.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    if (name.isEmpty()) // a skin without a background picture
        return pixmap;
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    // An unknown name gives an invalid renderer, and the transparent pixmap is returned unpainted.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

} // namespace skin
