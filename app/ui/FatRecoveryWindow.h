// What the two FAT recovery windows share: the list of found files with its columns, preview,
// restore of the selected row or of the ticked rows, and the messages of each outcome.
#pragma once

#include "app/ui/RecoveryFrame.h"
#include "fat/FatRestore.h"
#include "fat/FatWipe.h"
#include "fat/FoundRecord.h"

#include <optional>

class FatRecoveryWindow : public RecoveryFrame {
    Q_OBJECT
public:
    // The list columns, in order.
    enum ListColumn {
        kFileColumn,
        kAttrColumn,
        kDateColumn,
        kTimeColumn,
        kSizeColumn,
        kStateColumn
    };

    // Preview of the selected row in the information viewer.
    void ViewButtonClick();
    // Restore of the selected row (menu item Restore).
    void UndeleteItemClick();

protected:
    using RecoveryFrame::RecoveryFrame;

    // The record of a row: the browse window keeps it in the row, the search window looks it up
    // in the result store.
    virtual std::optional<ParsedRecord> RecordOf(const RecoveryRow& row) const = 0;
    // The volume folder the list shows ("C:\docs\"), for the restore report.
    virtual std::string ListedFolder() const = 0;

    // The list columns with their captions; `widths` File, Attr, Date, Time, Size, State.
    void SetFileColumns(const std::array<int, 6>& widths);
    // Adds a row for a find: caption, attribute text, date, time, size and its verdict (an empty
    // State cell without one); icon by its type.
    RecoveryRow* AddFindRow(const QString& name, const QString& attr, const QString& date,
                            const QString& time, std::uint32_t size, const QString& extension,
                            const std::optional<Verdict>& verdict, const QString& record = {});

    // Restores `rows` (in list order) under the busy state and reports the outcome; with
    // `single` the messages of a one-row restore. Opens the folder for restored files after.
    void RestoreRows(const std::vector<RecoveryRow*>& rows, bool single);
    // The restore job of the row at `rowIndex`, into the folder for restored files.
    FatRestoreJob JobOf(const RecoveryRow& row, int rowIndex) const;
    // The messages of damage met by a listing or search; a volume cut short is told once per
    // drive.
    static void ShowDamage(const FatVolumeDamage& damage);

    static QString AttrOf(const RecoveryRow& row);
    static std::uint32_t SizeOf(const RecoveryRow& row);
    // The message of a wipe that wrote nothing or not all (mounted, write failed, stopped
    // part-way); false for the other outcomes, which show none.
    static bool ShowWipeFailure(WipeStatus status);
};
