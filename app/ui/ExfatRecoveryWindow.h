// The recovery window of an exFAT drive, opened by Browse (the whole drive searched at once) and by
// Find (a start folder and a mask first): the tree shows the folders searched (deleted ones with
// finds included), and the list the deleted files of the folder selected, with preview, restore
// and wipe as the FAT windows offer them.
#pragma once

#include "app/ui/RecoveryFrame.h"
#include "app/ui/SearchInputs.h"
#include "exfat/ExfatFind.h"
#include "exfat/ExfatVolume.h"

#include <memory>
#include <optional>

class ExfatRecoveryWindow : public RecoveryFrame {
    Q_OBJECT
public:
    enum ListColumn {
        kFileColumn,
        kAttrColumn,
        kDateColumn,
        kTimeColumn,
        kSizeColumn,
        kStateColumn
    };

    // Browse searches the whole drive at once; Find, as FAT's search window, waits for a start
    // folder and a mask and runs the system scan beside its search.
    enum class Mode { Browse, Find };

    explicit ExfatRecoveryWindow(QWidget* parent = nullptr, Mode mode = Mode::Browse);

    // Opens the volume of the current drive and searches it from `rootFolder` ("C:\"), with the
    // progress area and Stop; fills the tree and selects the root. False when the volume cannot
    // be read (the message has been shown).
    bool SearchDrive(const QString& rootFolder);
    // Find: each showing starts empty, the start folder the drive's root ("C:\").
    void ShowForm(const QString& rootFolder);
    // Find: searches the start folder for the mask; a search that cannot start (FAT's checks and
    // texts) says why and changes nothing.
    void FindButtonClick();
    // Lists the finds of `folder` ("C:\docs\"), letter case ignored.
    void ListFolder(const QString& folder);

    void ViewButtonClick();
    void UndeleteButtonClick();
    void UndeleteItemClick();
    void WipeButtonClick();
    void OptionsButtonClick();

    // Find's first button is Find, Browse's last is Options.
    PictureButton* PreviewButton() const { return TopButtons()[IsFind() ? 1 : 0]; }
    PictureButton* RestoreButton() const { return TopButtons()[IsFind() ? 2 : 1]; }
    PictureButton* WipeButton() const { return TopButtons()[IsFind() ? 3 : 2]; }
    // Find's start folder and mask; null in Browse.
    SearchInputs* Inputs() const { return m_inputs.get(); }

    // The find a row stands for (its index kept in the row, never read back from cell text).
    const exfat::FoundFile* FindOf(const QTreeWidgetItem& row) const;

protected:
    void ResizeForm() override;

private:
    bool IsFind() const { return m_mode == Mode::Find; }
    // Searches `start` for `mask` (the volume opened again), with the system scan beside it when
    // asked (Find, as FAT's disk-wide search); fills the tree and lists the root.
    bool Search(const QString& start, const QString& mask, bool withSystemScan);
    SearchStatus CheckSearch(const QString& folder, const QString& mask) const;
    void FillTree();
    // A volume cut short is told once per drive; folders read with gaps after each search.
    static void ShowDamage(const exfat::VolumeDamage& damage);
    // Sort order of two rows by the stored values of their finds.
    int CompareRows(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column) const;
    void RestoreRows(const std::vector<RecoveryRow*>& rows, bool single);

    Mode m_mode;
    std::unique_ptr<SearchInputs> m_inputs;
    std::optional<exfat::Volume> m_volume;
    QString m_root;
    QString m_start; // the last search's start folder and mask, searched again after a wipe
    QString m_mask;
    std::vector<exfat::FoundFile> m_finds;  // every find of the drive
    std::vector<Verdict> m_verdicts;        // m_finds' verdicts, in the same order; empty on Stop
    std::vector<std::string> m_liveFolders; // every live folder path
};
