// System scan runs: started beside the recovery scans, kept until their thread has ended.
#include "app/ui/SystemScanRuns.h"
#include "app/AppState.h"
#include "app/ui/LangText.h"
#include "app/ui/TForm7a.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

// A run outlives the recovery scan while the caution window shows, so the runs are held here
// until their thread ends: destroying a running thread ends the program.
std::vector<SystemScanRun>& Runs() {
    static std::vector<SystemScanRun> runs;
    return runs;
}

void Forget(const std::weak_ptr<TBrightfixThread>& weak) {
    const SystemScanRun ended = weak.lock();
    auto& runs = Runs();
    const auto at = std::find(runs.begin(), runs.end(), ended);
    if (!ended || at == runs.end())
        return;
    (*at)->wait(); // "finished" comes just before the thread really ends
    runs.erase(at);
}

// The caution window, created on first use when start-up did not create it.
TForm7a& CautionWindow() {
    if (!Form7a)
        Form7a = new TForm7a(MainWindow());
    return *Form7a;
}

} // namespace

promo::ResultWording ResultWordingOfLanguageFile() {
    promo::ResultWording wording;
    wording.result1 = Text("Brightfix", "Result1", wording.result1);
    wording.result2 = Text("Brightfix", "Result2", wording.result2);
    wording.result3 = Text("Brightfix", "Result3", wording.result3);
    wording.result4 = Text("Brightfix", "Result4", wording.result4);
    return wording;
}

SystemScanRun StartSystemScan(std::function<void(promo::ScanPoint)> onPoint) {
    auto run = std::make_shared<TBrightfixThread>(
        promo::ScanFolders{WindowsFolder, ProgramFilesFolder, LocalSettingsFolder},
        ResultWordingOfLanguageFile(), std::move(onPoint));
    const std::weak_ptr<TBrightfixThread> weak = run;
    // Both arrive queued on the user-interface thread, the results before "finished".
    QObject::connect(
        run.get(), &TBrightfixThread::ResultsReady, qApp,
        [weak](const QString& line1, const QString& line2, const QString& line3, bool show) {
            const SystemScanRun alive = weak.lock();
            if (alive && !alive->StopRequested())
                CautionWindow().ShowResults(line1, line2, line3,
                                            show && !alive->RecoveryScanEnded());
        },
        Qt::QueuedConnection);
    QObject::connect(
        run.get(), &QThread::finished, qApp, [weak] { Forget(weak); }, Qt::QueuedConnection);
    Runs().push_back(run);
    run->start(QThread::NormalPriority);
    return run;
}

void EndSystemScan(const SystemScanRun& run, CautionAtScanEnd caution) {
    const bool cautionShowing = Form7a && Form7a->isVisible();
    // A run that is done may still have its hand-over queued behind this rule: the rule wins.
    if (run)
        run->MarkRecoveryScanEnded();
    if (run && !run->ScanDone() && !cautionShowing)
        run->RequestStop();
    if (caution == CautionAtScanEnd::Close && cautionShowing)
        Form7a->hide();
}

void StopAllSystemScans() {
    auto& runs = Runs();
    for (const SystemScanRun& run : runs)
        run->RequestStop();
    for (const SystemScanRun& run : runs)
        run->wait();
    runs.clear();
}
