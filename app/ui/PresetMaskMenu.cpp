/*
 * Builds a popup menu with one item per entry of kPresetMasks, each captioned from the language
 * file; choosing an item overwrites the given mask field with that entry's mask.
 */
#include "app/ui/PresetMaskMenu.h"
#include "app/ui/LangText.h"
#include "volume/PresetMasks.h"

#include <QLineEdit>
#include <QMenu>

QMenu* MakePresetMaskMenu(QWidget* parent, const QString& menuName, const QString& itemPrefix,
                          QLineEdit* maskField) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(menuName);
    int number = 1;
    for (const PresetMask& preset : kPresetMasks) {
        QAction* item = menu->addAction(LangText("File", preset.key, preset.caption));
        // The number is zero-padded to two digits, so the first item is named `itemPrefix`
        // followed by 01.
        item->setObjectName(itemPrefix + QStringLiteral("%1").arg(number++, 2, 10, QChar('0')));
        const QString mask = QString::fromLatin1(preset.mask);
        QObject::connect(item, &QAction::triggered, maskField,
                         [maskField, mask] { maskField->setText(mask); });
    }
    return menu;
}
