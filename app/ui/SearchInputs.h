// The start folder and mask of a disk-wide search, in the top panel of a recovery window: a
// read-only folder line with its picker, the mask line with its menu of preset masks.
#pragma once

#include "app/ui/VolumeFolders.h"

#include <vector>

class PictureButton;
class QLineEdit;
class QMenu;
class QWidget;
class RecoveryFrame;
enum class SearchStatus;

class SearchInputs {
public:
    // Built into `window`'s top panel, left of its picture buttons; the picker lists the folders
    // `subfolders` gives.
    SearchInputs(RecoveryFrame& window, volumefolders::SubfolderLister subfolders);

    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QLineEdit* FindEdit() const { return m_findEdit; }
    PictureButton* FolderButton() const { return m_folderButton; }
    PictureButton* MaskButton() const { return m_maskButton; }
    QMenu* PopupMenu2() const { return m_popupMenu2; }

    // Each showing: the start folder is the drive's root ("C:\").
    void Reset(const QString& rootFolder);
    // The picker of the folder to search in, below the current drive's root (unless busy).
    void FolderButtonClick();
    // The preset masks under the mask button (unless busy).
    void MaskButtonClick();

    // The window's picture buttons and these inputs' buttons, which wait while a search runs;
    // the inputs a search disables.
    std::vector<PictureButton*> WaitButtons() const;
    std::vector<QWidget*> Inputs() const;

private:
    RecoveryFrame& m_window;
    volumefolders::SubfolderLister m_subfolders;
    QLineEdit* m_folderEdit = nullptr;
    QLineEdit* m_findEdit = nullptr;
    PictureButton* m_folderButton = nullptr;
    PictureButton* m_maskButton = nullptr;
    QMenu* m_popupMenu2 = nullptr;
};

// The message of a search that could not start (mask empty or unusable, boot sector unreadable,
// folder not found).
void ShowSearchRefusal(SearchStatus status);
