// The system scan's thread.
#include "promo/TBrightfixThread.h"

// Runs one system scan on the thread, wrapping the stop test so the optional test hook sees each
// point first, and emits the three lines only when the scan ended without a stop and none came at
// hand-over; m_scanDone is false for the length of the run.
TBrightfixThread::TBrightfixThread(promo::ScanFolders folders, promo::ResultWording wording,
                                   std::function<void(promo::ScanPoint)> onPoint)
    : m_folders(std::move(folders)), m_wording(std::move(wording)), m_onPoint(std::move(onPoint)) {}

void TBrightfixThread::run() {
    m_scanDone = false;
    const auto stopRequested = [this](promo::ScanPoint point) {
        if (m_onPoint)
            m_onPoint(point);
        return StopRequested();
    };
    promo::SystemScan scan(m_folders, stopRequested);
    const std::optional<promo::ScanCounts> counts = scan.Run();
    // HandOver is asked here, after SystemScan's last step, so a stop that comes after the
    // temporary folders still drops the results.
    if (counts && !stopRequested(promo::ScanPoint::HandOver)) {
        const promo::ResultLines lines = promo::BuildResultLines(*counts, m_wording);
        emit ResultsReady(QString::fromStdString(lines.line1), QString::fromStdString(lines.line2),
                          QString::fromStdString(lines.line3), counts->ShowsCautionWindow());
    }
    m_scanDone = true;
}
