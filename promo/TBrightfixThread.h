// The system scan's thread: one run beside a disk-wide recovery scan, its results handed to the
// user-interface thread by a queued signal.
#pragma once

#include "promo/SystemScan.h"

#include <QString>
#include <QThread>

#include <atomic>

class TBrightfixThread : public QThread {
    Q_OBJECT
public:
    // `onPoint` (tests) runs on the scan's thread at every test point, before the stop test.
    TBrightfixThread(promo::ScanFolders folders, promo::ResultWording wording,
                     std::function<void(promo::ScanPoint)> onPoint = {});

    // False while the run goes on, true once it has ended (normally or after a stop request).
    bool ScanDone() const { return m_scanDone.load(); }
    // The stop request: read by the run at its test points and inside its file walks. Unlike
    // QThread's interruption flag it stays readable after the thread has ended, so a hand-over
    // still queued when the stop comes is dropped too.
    void RequestStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested.load(); }
    // Set by the caller when its recovery scan has ended (user-interface thread only). The run's
    // results are then late: a hand-over still on its way may set the caution window's lines
    // but never brings the window up.
    void MarkRecoveryScanEnded() { m_recoveryScanEnded = true; }
    bool RecoveryScanEnded() const { return m_recoveryScanEnded; }

signals:
    // The three result lines and whether the caution window is to be shown. Emitted from the
    // scan's thread, so a receiver in the user-interface thread gets it queued; never emitted
    // once a stop was requested.
    void ResultsReady(const QString& line1, const QString& line2, const QString& line3,
                      bool showCautionWindow);

protected:
    void run() override; // Execute

private:
    promo::ScanFolders m_folders;
    promo::ResultWording m_wording;
    std::function<void(promo::ScanPoint)> m_onPoint;
    std::atomic<bool> m_scanDone{false};
    std::atomic<bool> m_stopRequested{false};
    bool m_recoveryScanEnded = false;
};
