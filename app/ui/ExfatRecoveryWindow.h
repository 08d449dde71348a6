// The recovery window of an exFAT drive, opened by Browse and by Find: the whole drive is searched
// once, the tree shows its folders (deleted ones with finds included), and the list the deleted
// files of the folder selected, with preview, restore and wipe as the FAT windows offer them.
#pragma once

#include "app/ui/RecoveryFrame.h"
#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"

#include <optional>

class ExfatRecoveryWindow : public RecoveryFrame {
    Q_OBJECT
public:
    enum ListColumn { kFileColumn, kAttrColumn, kDateColumn, kTimeColumn, kSizeColumn };

    explicit ExfatRecoveryWindow(QWidget* parent = nullptr);

    // Opens the volume of the current drive and searches it from `rootFolder` ("C:\"), with the
    // progress area and Stop; fills the tree and selects the root. False when the volume cannot
    // be read (the message has been shown).
    bool SearchDrive(const QString& rootFolder);
    // Lists the finds of `folder` ("C:\docs\"), letter case ignored.
    void ListFolder(const QString& folder);

    void ViewButtonClick();
    void UndeleteButtonClick();
    void UndeleteItemClick();
    void WipeButtonClick();
    void OptionsButtonClick();

    PictureButton* Button1() const { return TopButtons()[0]; } // Preview
    PictureButton* Button2() const { return TopButtons()[1]; } // Restore
    PictureButton* Button3() const { return TopButtons()[2]; } // Wipe
    PictureButton* Button4() const { return TopButtons()[3]; } // Options

    // The find a row stands for (its index kept in the row, never read back from cell text).
    const exfat::FoundFile* FindOf(const QTreeWidgetItem& row) const;

protected:
    void ResizeForm() override;

private:
    void FillTree();
    // Sort order of two rows by the stored values of their finds.
    int CompareRows(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) const;
    void RestoreRows(const std::vector<RecoveryRow*>& rows, bool single);

    std::optional<exfat::Volume> m_volume;
    QString m_root;
    std::vector<exfat::FoundFile> m_finds;  // every find of the drive
    std::vector<std::string> m_liveFolders; // every live folder path
};
