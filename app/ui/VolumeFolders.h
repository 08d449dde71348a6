// The live folder tree of the current drive in a tree view, read from the volume one folder at a
// time as it is expanded, and the search window's folder picker built on it.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace volumefolders {

// The live subfolder names of a volume folder ("C:\", "C:\docs"), in directory order.
using SubfolderLister = std::function<std::vector<std::string>(const std::string& folder)>;
// The FAT drive's lister.
SubfolderLister FatSubfolders();

// Empties `tree` and gives it the drive root (`rootFolder` "C:\") as its one top item, expanded.
// The tree reads the subfolders of an item with `subfolders` when it is first expanded (the
// lister of the tree's first root stays).
QTreeWidgetItem* SetRoot(QTreeWidget* tree, const QString& rootFolder,
                         const SubfolderLister& subfolders = FatSubfolders());
// The volume path of an item: "C:\" for the root, "C:\docs\old" below it.
QString PathOf(const QTreeWidgetItem* item);
// Expands the tree along `path` and makes the deepest folder of it found current.
void SelectPath(QTreeWidget* tree, const QString& path);

} // namespace volumefolders

// The picker of the folder to search in: the live folders of the drive below `rootFolder`, with
// `currentFolder` preselected. The chosen folder, or `currentFolder` when cancelled.
QString
PickSearchFolder(QWidget* owner, const QString& title, const QString& rootFolder,
                 const QString& currentFolder,
                 const volumefolders::SubfolderLister& subfolders = volumefolders::FatSubfolders());
