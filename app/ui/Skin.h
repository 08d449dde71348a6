// The look shared by every window: fonts, colours and the SVG pictures of the skin.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace skin {

// The three type faces the windows are laid out with; each falls back to a metric-compatible
// free font when the original is not installed.
enum class Face { Verdana, Arial, ArialBlack };

// A font of `face` with characters `pixelSize` pixels high (never scaled with the system font).
QFont Font(Face face, int pixelSize, bool bold = false);

// The title font of a skinned window: bold 16-pixel Verdana.
QFont TitleFont();

// Renders the picture `name` (a file of the built-in images, without ".svg") at `size`,
// sharp on high-density screens. An empty or unknown name gives an empty pixmap of that size.
QPixmap Picture(const QString& name, QSize size);

// Style sheet of the skin's check boxes (a rounded box, filled with a tick when checked).
QString CheckBoxStyle();

// Point sizes of the layout on a 96-dpi screen, as pixel sizes (pixels do not grow with the
// screen's density, so the layout keeps its proportions).
inline constexpr int kSevenPointPixels = 9;
inline constexpr int kEightPointPixels = 11;
inline constexpr int kTenPointPixels = 13;

// Gives `widget`'s font the pixel size `pixels`, keeping the rest of the font.
void SetFontPixels(QWidget* widget, int pixels);

inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kMainBackground{0xDA, 0xE4, 0xFD};
inline const QColor kActionText{0x39, 0x6C, 0x81};
inline const QColor kTitleText{0xFF, 0xFF, 0xFF};
inline const QColor kBodyText{0x1E, 0x2F, 0x5C};
inline const QColor kLinkText{0x1A, 0x4F, 0xD6};

} // namespace skin
