// The NTFS results window TForm2bNTFS: the folder tree the scan grew, the deleted files of the
// chosen folder, and restore, wipe, preview and find by name.
#pragma once

#include "app/ui/RecoveryFrame.h"
#include "ntfs/NtfsFoundFiles.h"
#include "volume/FolderTree.h"
#include "volume/RestoreOutcome.h"

#include <QIcon>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;

class TForm2bNTFS : public RecoveryFrame {
    Q_OBJECT
public:
    // Shows `tree`, the folders the scan filed its finds under.
    explicit TForm2bNTFS(const FolderTree& tree, QWidget* parent = nullptr);

    QLineEdit* FindEdit() const { return m_findEdit; }
    PictureButton* PreviewButton() const { return m_button1; }
    PictureButton* RestoreButton() const { return m_button2; }
    PictureButton* WipeButton() const { return m_button3; }
    PictureButton* OptionsButton() const { return m_button4; }
    PictureButton* FindButton() const { return m_findButton; }
    const std::string& CurrentFolder() const { return m_currentFolder; }
    // The tree node of a section path ("C:\a\"), null when there is none.
    QTreeWidgetItem* FolderItem(const std::string& section) const;

    // Lists the finds of the folder of `node` (`fromFind`: called by Find, which holds Busy).
    void DListChange(QTreeWidgetItem* node, bool fromFind = false);
    void FindButtonClick();
    void UndeleteButtonClick();
    void WipeButtonClick();
    void ViewButtonClick();
    void OptionsButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void ResizeForm() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildTree(const FolderTree& tree);
    // The picture of a file type ("" for a name without extension: none).
    // The listed file of a row.
    const NtfsListedFile* FileOf(const QTreeWidgetItem& row) const;
    // The result-store section of a tree node: "C:\a\".
    static std::string SectionOf(const QTreeWidgetItem* node);

    QLineEdit* m_findEdit = nullptr;
    PictureButton* m_button1 = nullptr;
    PictureButton* m_button2 = nullptr;
    PictureButton* m_button3 = nullptr;
    PictureButton* m_button4 = nullptr;
    PictureButton* m_findButton = nullptr;
    QWidget* m_findArea = nullptr;
    const FolderTree& m_tree;
    std::vector<QTreeWidgetItem*> m_items; // by node of `m_tree`
    std::vector<NtfsListedFile> m_files;   // the rows' files; a row keeps its index
    std::string m_currentFolder;
    NtfsNameFinder m_finder;
};
