// The live folder tree of the current drive in a tree view, read from the volume one folder at a
// time as it is expanded, and the search window's folder picker built on it.
#pragma once

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace volumefolders {

// Empties `tree` and gives it the drive root (`rootFolder` "C:\") as its one top item, expanded.
// The tree reads the subfolders of an item when it is first expanded.
QTreeWidgetItem* SetRoot(QTreeWidget* tree, const QString& rootFolder);
// The volume path of an item: "C:\" for the root, "C:\docs\old" below it.
QString PathOf(const QTreeWidgetItem* item);
// Expands the tree along `path` and makes the deepest folder of it found current.
void SelectPath(QTreeWidget* tree, const QString& path);

} // namespace volumefolders

// The picker of the folder to search in: the live folders of the drive below `rootFolder`, with
// `currentFolder` preselected. The chosen folder, or `currentFolder` when cancelled.
QString PickSearchFolder(QWidget* owner, const QString& title, const QString& rootFolder,
                         const QString& currentFolder);
