// The shape shared by the framed, resizable recovery windows: a top panel with the logo and
// picture buttons, a folder tree and a checkable file list side by side, a results line, and a
// progress area with Stop that shows while the window is busy.
#pragma once

#include "app/ui/SkinnedWindow.h"
#include "volume/Recoverability.h"
#include "volume/Responsiveness.h"
#include "volume/RestoreOutcome.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTreeWidgetItem>

#include <functional>
#include <vector>

class QFrame;
class QMenu;
class QProgressBar;
class QSplitter;
class QTreeWidget;

// How two rows of the file list compare for sorting by `column`: negative, 0 or positive.
using RowComparison =
    std::function<int(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column)>;

// A row of the file list: its cells, its check box and the record it keeps through sorting.
class RecoveryRow : public QTreeWidgetItem {
public:
    RecoveryRow(const QStringList& cells, const RowComparison* comparison);
    QString Record() const;
    void SetRecord(const QString& record);
    bool IsChecked() const { return checkState(0) == Qt::Checked; }
    void SetChecked(bool checked) { setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); }
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    const RowComparison* m_comparison;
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
    // The tree (`DList`) is at least 170 wide and leaves the list at least 400 of the window.
    static constexpr int kMinTreeWidth = 170;
    static constexpr int kMinListShare = 400;

    // --- The list ---
    RecoveryRow* AddRow(const QStringList& cells, const QIcon& icon, const QString& record = {});
    RecoveryRow* Row(int index) const;
    int RowCount() const;
    // The selected row, null when none.
    RecoveryRow* SelectedRow() const;
    int CheckedCount() const;
    // The ticked rows, in list order.
    std::vector<RecoveryRow*> CheckedRows() const;
    void ClearRows();
    // Select all / Deselect all: unless busy or the list is empty, ticks or unticks every row
    // under the busy flag.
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
    // "The file was restored with problems: k of n clusters overwritten !"
    static QString OverwrittenText(const RestoreProblems& problems);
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
    void BuildTopPanel();
    void BuildBody();
    void BuildResultsPanel();
    void BuildBottomPanel();
    void PlaceSelectLabels();
    void ColumnClicked(int column);
    int WidthToShow(int column, const QStringList& samples) const;

    QFrame* m_topPanel = nullptr;
    Skin* m_topSkin = nullptr;
    QTreeWidget* m_dList = nullptr;
    QSplitter* m_splitter = nullptr;
    QTreeWidget* m_fList = nullptr;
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
    RowComparison m_comparison;
    std::vector<Qt::Alignment> m_columnAlignments;
    std::vector<int> m_columnMinimums;
    bool m_busy = false;
    QElapsedTimer m_sinceEvents;
};
