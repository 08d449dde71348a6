// The folder-browse window of a FAT drive: the drive's live folders, and the deleted entries of
// the folder selected among them.
#pragma once

#include "app/ui/FatRecoveryWindow.h"

class TForm2aFAT : public FatRecoveryWindow {
    Q_OBJECT
public:
    explicit TForm2aFAT(QWidget* parent = nullptr);

    // Before each showing: the tree starts again at the drive root ("C:\"), current, and the list
    // shows the root's deleted entries (never rows of the drive shown before).
    void SetRoot(const QString& rootFolder);
    // Each showing: empty results line, no progress area, not busy.
    void ActivateForm();

    // Lists the deleted entries of the live folder `path` ("C:\docs").
    void BrowseDir(const QString& path);

    void UndeleteButtonClick();
    void WipeButtonClick();
    void OptionsButtonClick();

    PictureButton* Button1() const { return TopButtons()[0]; } // Preview
    PictureButton* Button2() const { return TopButtons()[1]; } // Restore
    PictureButton* Button3() const { return TopButtons()[2]; } // Wipe
    PictureButton* Button4() const { return TopButtons()[3]; } // Options

protected:
    std::optional<ParsedRecord> RecordOf(const RecoveryRow& row) const override;
    std::string ListedFolder() const override;
    void ResizeForm() override;

private:
    void DListChange();

    std::string m_listedFolder;
};

extern QPointer<TForm2aFAT> Form2aFAT;
