// Clickable labels and pictures of the skinned windows: links that open an address through the
// shell, and pictures that act like buttons.
#pragma once

#include <QFont>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QWidget;

// The address a link label shows: the link without its scheme and trailing slash.
QString ShownAddress(const std::string& link);

// Runs `action` on a left click (press and release inside `widget`), and on Space or Enter when
// the keyboard focus, which Tab gives it, is on `widget`. A press in the drag band of a skinned
// window moves the window and is never a click.
void OnClick(QWidget* widget, std::function<void()> action);

// The font of a link label: underlined Verdana; links are drawn in skin::kLinkText.
QFont LinkFont(int pixelSize, bool bold);

// Makes `label` open `link` through the shell on a click; its text becomes its accessible name.
// A link the desktop refuses is not reported, and the window stays as it is.
void MakeLink(QLabel* label, const std::string& link);
