// Live folder trees of the current drive.
#include "app/ui/VolumeFolders.h"
#include "app/ui/Skin.h"
#include "app/ui/SkinnedWindow.h"
#include "fat/FatFolders.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace volumefolders {
namespace {

// Both values live in column 0 of each item: the volume path under UserRole, and under UserRole +
// 1 whether its subfolders were already read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

QTreeWidgetItem* NewFolderItem(const QString& text, const QString& path, const char* picture) {
    auto* item = new QTreeWidgetItem({text});
    item->setData(0, kPathRole, path);
    item->setIcon(0, QIcon(skin::Picture(picture, {16, 16})));
    // Each new item shows an expand arrow before its children are known, so the user can expand it
    // and trigger the first read.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// A lazy read of one level. The loaded flag is set before the lister runs, so any later expansion
// of the same item returns at once and never adds the children twice.
void LoadSubfolders(QTreeWidgetItem* item, const SubfolderLister& subfolders) {
    if (item->data(0, kLoadedRole).toBool())
        return;
    item->setData(0, kLoadedRole, true);
    const QString path = PathOf(item);
    // The root path "C:\" already ends in a backslash, so its child becomes "C:\docs". "C:\docs"
    // gains one, so its child becomes "C:\docs\old".
    const QString prefix = path.endsWith('\\') ? path : path + "\\";
    for (const std::string& name : subfolders(path.toStdString())) {
        const QString text = QString::fromStdString(name);
        item->addChild(NewFolderItem(text, prefix + text, "folder16"));
    }
    // Once the level has been read, the arrow disappears if the folder turned out to have no
    // subfolders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

} // namespace

SubfolderLister FatSubfolders() {
    // Adapts ListSubfolders to the lister signature, keeping only the names of its result.
    return [](const std::string& folder) { return ListSubfolders(folder).names; };
}

QTreeWidgetItem* SetRoot(QTreeWidget* tree, const QString& rootFolder,
                         const SubfolderLister& subfolders) {
    // The dynamic property marks a tree that is already connected, so repeated SetRoot calls never
    // stack handlers. The lambda holds its own copy of the first lister, and later listers are
    // used only for the root's first level.
    if (!tree->property("lazyFolders").toBool()) {
        tree->setProperty("lazyFolders", true);
        QObject::connect(tree, &QTreeWidget::itemExpanded, tree,
                         [subfolders](QTreeWidgetItem* item) { LoadSubfolders(item, subfolders); });
    }
    tree->clear();
    // "C:\" and "C:" both give the item text "C:" and the path "C:\".
    QString drive = rootFolder;
    if (drive.endsWith('\\'))
        drive.chop(1);
    QTreeWidgetItem* root = NewFolderItem(drive, drive + "\\", "drive-disk");
    tree->addTopLevelItem(root);
    // The root is read before it is expanded. setExpanded then emits itemExpanded, and the handler
    // returns early because of the loaded flag.
    LoadSubfolders(root, subfolders);
    root->setExpanded(true);
    return root;
}

QString PathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString() : QString();
}

// "C:\docs\old" becomes the components docs and old once the drive part before the first backslash
// is dropped. Expanding each item first reads its children through the itemExpanded handler, so
// they can be matched without regard to case. The first component that is not found ends the walk.
// An empty path or "C:\" leaves the root current.
void SelectPath(QTreeWidget* tree, const QString& path) {
    QTreeWidgetItem* item = tree->topLevelItem(0);
    if (!item)
        return;
    const QStringList components = path.section('\\', 1).split('\\', Qt::SkipEmptyParts);
    for (const QString& component : components) {
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0).compare(component, Qt::CaseInsensitive) == 0)
                next = item->child(i);
        }
        if (!next)
            break;
        item = next;
    }
    tree->setCurrentItem(item);
}

} // namespace volumefolders

QString PickSearchFolder(QWidget* owner, const QString& title, const QString& rootFolder,
                         const QString& currentFolder,
                         const volumefolders::SubfolderLister& subfolders) {
    // A local dialog. The layout, tree and buttons are parented to it and are destroyed with it
    // when the function returns.
    QDialog dialog(owner);
    dialog.setObjectName("SearchFolderPicker");
    dialog.setWindowTitle(title);
    dialog.resize(320, 380);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tree = new QTreeWidget(&dialog);
    tree->setObjectName("FolderTree");
    tree->setHeaderHidden(true);
    tree->setAccessibleName(title);
    layout->addWidget(tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts with the double-clicked folder as the current item.
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    volumefolders::SetRoot(tree, rootFolder, subfolders);
    volumefolders::SelectPath(tree, currentFolder);
    // Cancelling, or accepting with no current item, returns `currentFolder` unchanged, so callers
    // never get an empty path from this branch.
    if (RunModal(dialog) != QDialog::Accepted || !tree->currentItem())
        return currentFolder;
    return volumefolders::PathOf(tree->currentItem());
}
