// The disk-wide search window of a FAT drive: a start folder and a mask, the folders with finds,
// and the finds of the folder selected among them.
#pragma once

#include "app/ui/FatRecoveryWindow.h"
#include "app/ui/SearchInputs.h"

#include <memory>

class QLineEdit;
class QMenu;
class QTreeWidgetItem;
class TreeWidgetSink;

class TForm2bFAT : public FatRecoveryWindow {
    Q_OBJECT
public:
    explicit TForm2bFAT(QWidget* parent = nullptr);
    ~TForm2bFAT() override;

    // Each showing: empty tree and list, the start folder the drive's root ("C:\"), not busy.
    void ShowForm(const QString& rootFolder);

    void FolderButtonClick() { m_inputs->FolderButtonClick(); }
    void MaskButtonClick() { m_inputs->MaskButtonClick(); }
    void FindButtonClick();
    void UndeleteButtonClick();
    void WipeButtonClick();

    // The result-store section of the folder selected in the tree ("C:\docs\"), empty before.
    const QString& CurrentFolder() const { return m_currentFolder; }
    QLineEdit* FolderEdit() const { return m_inputs->FolderEdit(); }
    QLineEdit* FindEdit() const { return m_inputs->FindEdit(); }
    QMenu* PopupMenu2() const { return m_inputs->PopupMenu2(); }
    PictureButton* FolderButton() const { return m_inputs->FolderButton(); }
    PictureButton* MaskButton() const { return m_inputs->MaskButton(); }
    PictureButton* Button1() const { return TopButtons()[0]; } // Find
    PictureButton* Button2() const { return TopButtons()[1]; } // Preview
    PictureButton* Button3() const { return TopButtons()[2]; } // Restore
    PictureButton* Button4() const { return TopButtons()[3]; } // Wipe

protected:
    std::optional<ParsedRecord> RecordOf(const RecoveryRow& row) const override;
    std::string ListedFolder() const override;
    void ResizeForm() override;

private:
    void DListChange();
    // Lists the finds of the folder of `item` (whatever is current) and makes it the current
    // folder.
    void ListFolder(QTreeWidgetItem* item);

    std::unique_ptr<SearchInputs> m_inputs;
    TreeWidgetSink* m_tree = nullptr;
    QString m_currentFolder;
};

extern QPointer<TForm2bFAT> Form2bFAT;
