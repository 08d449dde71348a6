// The system scan runs started by the disk-wide recovery scans, their hand-over to the caution
// window, the end-of-scan rule and the stop at shutdown.
#pragma once

#include "promo/TBrightfixThread.h"

#include <memory>

// One run; the recovery window that started it keeps the handle to read ScanDone() and to end it.
using SystemScanRun = std::shared_ptr<TBrightfixThread>;

// Starts a run at once, at normal priority, with this program's folders and the result texts of
// the language file. Its results reach the caution window on the user-interface thread.
// `onPoint` (tests) runs on the scan's thread at each of its test points.
SystemScanRun StartSystemScan(std::function<void(promo::ScanPoint)> onPoint = {});

// What the recovery scan does with a showing caution window when it ends.
enum class CautionAtScanEnd {
    LeaveOpen, // the FAT disk-wide search
    Close,     // the NTFS scan, before it opens its results window
};

// The end-of-scan rule, for a recovery scan that ended normally or by the user's stop: a run not
// yet done while the caution window is hidden is asked to stop (it hands nothing over); then,
// with Close, a showing caution window is hidden. From then on the run's hand-over, even one
// already on its way, never brings the caution window up. A null run is allowed.
void EndSystemScan(const SystemScanRun& run, CautionAtScanEnd caution);

// The result texts of the open language file (English defaults).
promo::ResultWording ResultWordingOfLanguageFile();

// Shutdown: every run still going is asked to stop and waited for; nothing is handed over.
void StopAllSystemScans();
