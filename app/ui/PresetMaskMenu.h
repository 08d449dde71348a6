// The menu of the twelve preset masks that both search windows offer beside their mask field.
#pragma once

#include <QString>

class QLineEdit;
class QMenu;
class QWidget;

// A menu `menuName` whose items (named `itemPrefix` 01 … 12, captions from the language file)
// write their mask into `maskField`.
QMenu* MakePresetMaskMenu(QWidget* parent, const QString& menuName, const QString& itemPrefix,
                          QLineEdit* maskField);
