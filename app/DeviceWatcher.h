// Tells the main window when block devices come or go (udev; a poll of the block-device list
// where udev cannot be reached).
#pragma once

#include <QObject>
#include <QStringList>

struct udev;
struct udev_monitor;
class QSocketNotifier;
class QTimer;

class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatcher(QObject* parent = nullptr);
    ~DeviceWatcher() override;

signals:
    // A block device was added, removed or changed (a medium inserted or ejected).
    void changed();

private:
    bool StartUdev();
    void StartPolling();
    void ReadUdevEvents();
    void PollBlockDevices();

    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pollTimer = nullptr;
    QStringList m_lastDevices;
};
