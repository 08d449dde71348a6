// The shape shared by the framed, resizable recovery windows: a top panel with the logo and
// picture buttons, a folder tree and a checkable file list side by side, a results line, and a
// progress area with Stop that shows while the window is busy.
#pragma once

#include "app/ui/SkinnedWindow.h"
#include "volume/DriveStamp.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"
#include "volume/RestoreOutcome.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QTreeWidget;

// How two rows of the file list compare for sorting by `column`: negative, 0 or positive.
using RowComparison =
    std::function<int(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column)>;

// A row of the file list: its cells, its check box, the record it keeps through sorting and the
// drive it was listed from.
class RecoveryRow : public QTreeWidgetItem {
public:
    RecoveryRow(const QStringList& cells, const RowComparison* comparison,
                std::shared_ptr<const DriveStamp> drive);
    const DriveStamp& Drive() const { return *m_drive; }
    QString Record() const;
    void SetRecord(const QString& record);
    bool IsChecked() const { return checkState(0) == Qt::Checked; }
    void SetChecked(bool checked) { setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); }
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    const RowComparison* m_comparison;
    std::shared_ptr<const DriveStamp> m_drive; // shared by the rows of one listing
};

class RecoveryFrame : public QDialog {
    Q_OBJECT
public:
    struct Column {
        QString caption;
        int width = -1; // -1: the list's default width
        Qt::Alignment alignment = Qt::AlignLeft;
        // Texts of the column's form (dates, times) that must show whole.
        QStringList samples;
    };

    // `formName` names the window; the caption is the program's name.
    RecoveryFrame(QWidget* parent, const QString& formName, QSize clientSize, QSize minimumSize);

    // The controls, named as the windows name them.
    QFrame* TopPanel() const { return m_topPanel; }
    QTreeWidget* DList() const { return m_dList; }
    QSplitter* Splitter1() const { return m_splitter; }
    QTreeWidget* FList() const { return m_fList; }
    QFrame* ResultsPanel() const { return m_resultsPanel; }
    QLabel* InfoLabel() const { return m_infoLabel; }
    QLabel* SelectLabel() const { return m_selectLabel; }
    QLabel* DeselectLabel() const { return m_deselectLabel; }
    QFrame* BottomPanel() const { return m_bottomPanel; }
    QLabel* ProgressLabel() const { return m_progressLabel; }
    QProgressBar* ProgressBar() const { return m_progressBar; }
    PictureButton* StopButton() const { return m_stopButton; }
    QMenu* PopupMenu1() const { return m_popupMenu; }
    const std::vector<PictureButton*>& TopButtons() const { return m_topButtons; }
    // The hover rule of the top panel, for pictures a window adds there itself.
    Skin& TopSkin() const { return *m_topSkin; }

    // Texts the recovery windows share: "Deleted file(s) found" and the count; "File" k / n,
    // the progress of a batch; the counts of a batch restore (restored, only in part, not).
    static QString FoundText(std::int64_t count);
    static QString FileCountText(std::uint64_t done, std::uint64_t total);
    static QString RestoreSummaryText(const RestoreTally& tally);
    // The information box with the text of `key` in `section` of the language file.
    static void ShowText(const char* section, const char* key, const char* fallback);
    // The text of `key` in the "File" section, said once per drive (the current one): a volume
    // cut short is told on the first search or listing of it, not on each.
    static void ShowCutShortOnce(const char* key, const char* fallback);
    // "This drive is damaged: its data area lies past the end of the device (cut short?) !",
    // once per drive.
    static void ShowDataPastEndOnce();
    // "Operation is impossible!"
    static QString ImpossibleText();
    // True when every row of `rows` was listed from the current drive; otherwise says so.
    static bool OfThisDrive(const std::vector<RecoveryRow*>& rows);
    // Why a file was not restored, with the system's reason where there is one.
    static QString FailureText(const RestoreOutcome& outcome);
    // "name: why" for a file with a problem (HasProblem), in the user's language.
    static QString ProblemLine(const QString& name, const RestoreOutcome& outcome);
    // "The part restored was kept as "name (partial).ext"", the file a Stop left.
    static QString PartialKeptText(const RestoreOutcome& outcome);
    // After a restore of several files: the counts (and "Interrupted by user !" after a Stop) in
    // the information box; when any file had a problem, the box names a few of them ("and k
    // more") and offers "Show all", which opens the information viewer naming each such file
    // with why. `names[i]` is the name of the file of `outcomes[i]`.
    static void ShowRestoreSummary(const std::vector<std::optional<RestoreOutcome>>& outcomes,
                                   const QStringList& names);
    // The folder for restored files (`SaveDir`) may be used for the current drive: otherwise the
    // information box names the folder and why it cannot be used, then the options window opens.
    static bool SaveFolderUsable();
    // The options window, and a preview text with its summary in the information viewer (each
    // made on first use when start-up did not make it).
    static void ShowOptions();
    static void ShowInViewer(const QString& summary, const QString& text);

    // --- Building the window (from the constructor of the window) ---
    // `LogoImage` (square picture of `imageSize` at x 8) and `LogoLabel` at x `labelLeft`.
    void AddLogo(int imageSize, int labelLeft);
    // A picture button of the top panel, 80×80 at x `left`: faces "tool-<faces>-a/b", the caption
    // under the picture. Its hover is suppressed while busy.
    PictureButton* AddTopButton(const QString& name, int left, const QString& faces,
                                const QString& caption);
    // A column is at least as wide as its caption and its samples, whatever width it is given:
    // captions and the system's date and time formats differ in length between languages.
    void SetColumns(const std::vector<Column>& columns);
    // The narrowest width of `column` that shows its caption and samples whole.
    int ColumnMinimum(int column) const;
    // Column clicks sort the list ascending with `comparison` (unless busy or empty). Without
    // one the list is not sortable.
    void SetRowComparison(RowComparison comparison);
    // The "Select all" and "Deselect all" labels at the right of the results line.
    void AddSelectLabels(const QString& selectText, const QString& deselectText);
    QAction* AddMenuItem(const QString& name, const QString& text, std::function<void()> action);
    void AddMenuSeparator();
    // Initial width of the tree.
    void SetTreeWidth(int treeWidth);
    // The full path of the folder whose finds the list shows, above the tree and the list (read
    // only; a path too long for the window shows its end and scrolls).
    QLineEdit* PathEdit() const { return m_pathEdit; }
    void ShowFolderPath(const QString& path);
    // The tree (`DList`) is at least 170 wide and leaves the list at least 400 of the window.
    static constexpr int kMinTreeWidth = 170;
    static constexpr int kMinListShare = 400;
    // The File column never gives way below this (its design width): names stay readable, and
    // the list scrolls sideways to the columns after it when the window is narrow.
    static constexpr int kReadableFileColumn = 185;
    // The File column (the first) takes the list's width that the other columns and `margin`
    // leave, but never less than kReadableFileColumn.
    void GiveFileColumnTheRest(int margin);

    // --- The list ---
    // Adds a row stamped with the drive current when the list was last cleared.
    RecoveryRow* AddRow(const QStringList& cells, const QIcon& icon, const QString& record = {});
    RecoveryRow* Row(int index) const;
    int RowCount() const;
    // The selected row, null when none.
    RecoveryRow* SelectedRow() const;
    int CheckedCount() const;
    // The ticked rows, in list order.
    std::vector<RecoveryRow*> CheckedRows() const;
    // Empties the list; the rows added next are stamped with the drive current now.
    void ClearRows();
    // Select all / Deselect all: unless busy or the list is empty, ticks or unticks every row
    // under the busy flag, in one update of the list (a view told of each row apart, and the
    // accessibility layer with it, takes a minute for 30 000 rows).
    void SelectItemClick();
    void DeselectItemClick();
    void SortBy(int column);

    // --- The State column: whether each find's data is still there ---
    static Column StateColumn(int width);
    // Shows `verdict` in `column` of `row`: an icon and a short text, and for a partly overwritten
    // file a tooltip naming its intact part in bytes. The verdict stays in the row for sorting
    // and restoring.
    static void SetStateCell(RecoveryRow& row, int column, const Verdict& verdict,
                             std::uint64_t bytesPerCluster, std::uint64_t sizeBytes);
    // The verdict a row's `column` shows (without its intact parts); empty when none was set.
    static std::optional<Verdict> VerdictOfRow(const QTreeWidgetItem& row, int column);
    // Sort order of two rows by their State cells (CompareVerdicts).
    static int CompareStates(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column);
    // The reason of a file restored with problems: overwritten clusters, an untrusted FAT, a state
    // the drive cannot tell, or parts unreadable or missing.
    static QString ProblemsText(const RestoreProblems& problems);
    // When the options ask for it, writes the restore report beside the restored files
    // (`SaveDir`): one line per started file (`sources[i]` its path on the volume) and the
    // totals; a report that cannot be written is said so.
    void WriteReportIfAsked(const std::vector<std::string>& sources,
                            const std::vector<std::optional<RestoreOutcome>>& outcomes,
                            const std::vector<std::optional<Verdict>>& verdicts);

    // --- Busy state ---
    bool Busy() const { return m_busy; }
    void SetBusy(bool busy);
    // Shows or hides the progress area; the gauge starts at 0.
    void ShowProgressArea(bool visible);
    // Progress label text, shortened with an ellipsis to fit.
    void SetProgressText(const QString& text);
    // Gauge position 0 … 100, repainted only when it changes.
    void SetGauge(int percent);
    // The controls a long task (search, restore, wipe) holds still: `waitButtons` show the
    // hourglass, `inputs` are disabled.
    void SetScanControls(std::vector<PictureButton*> waitButtons, std::vector<QWidget*> inputs);
    // Enters the busy state for a long task: "Please wait...", the progress area shown, the
    // results line empty, the scan controls held still.
    void StartScan();
    // Leaves it: the gauge full, the progress area hidden, the scan controls given back.
    void StopScan();
    // Hourglass (or hand again) over the pictures and captions of `buttons`.
    void SetWaitCursor(const std::vector<PictureButton*>& buttons, bool waiting);
    // Lets the event loop run once, now.
    void PumpEvents();
    // Hooks for an engine loop: each step lets the event loop run at least every 20 ms and goes
    // on while the window is busy; progress moves the gauge (and the label when one is given).
    StepHooks Hooks();
    // How often Hooks() lets the event loop run (10 ms; tests that stop at a chosen step use 0).
    static void SetEventPumpInterval(int milliseconds);
    // Stop: asks "Terminate process ?"; any answer but No clears the busy flag.
    void StopButtonClick();

    // Centred on the desktop, modal; returns when the window closes.
    int ShowModal();
    // While busy the window refuses to close.
    void reject() override;

protected:
    // The list was resized: a window gives its columns their widths here.
    virtual void ResizeForm() {}
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Scrolls the tree sideways, when its current item lies outside the view, so the item's
    // picture and name show (a folder 30 levels deep lies far to the right).
    void ShowCurrentFolderItem();
    void BuildTopPanel();
    void BuildBody();
    void BuildResultsPanel();
    void BuildBottomPanel();
    void PlaceSelectLabels();
    void ColumnClicked(int column);
    void SetAllChecked(bool checked);
    int WidthToShow(int column, const QStringList& samples) const;

    QFrame* m_topPanel = nullptr;
    Skin* m_topSkin = nullptr;
    QTreeWidget* m_dList = nullptr;
    QSplitter* m_splitter = nullptr;
    QTreeWidget* m_fList = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QFrame* m_resultsPanel = nullptr;
    QLabel* m_infoLabel = nullptr;
    QLabel* m_selectLabel = nullptr;
    QLabel* m_deselectLabel = nullptr;
    QFrame* m_bottomPanel = nullptr;
    Skin* m_bottomSkin = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    PictureButton* m_stopButton = nullptr;
    QMenu* m_popupMenu = nullptr;
    std::vector<PictureButton*> m_topButtons;
    std::vector<PictureButton*> m_scanWaitButtons;
    std::vector<QWidget*> m_scanInputs;
    RowComparison m_comparison;
    std::shared_ptr<const DriveStamp> m_listingDrive = std::make_shared<DriveStamp>();
    std::vector<Qt::Alignment> m_columnAlignments;
    std::vector<int> m_columnMinimums;
    bool m_busy = false;
    QElapsedTimer m_sinceEvents;
};
