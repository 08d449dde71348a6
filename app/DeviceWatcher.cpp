// Device changes from the udev monitor, or from polling /sys/class/block.
#include "app/DeviceWatcher.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

namespace {
// Checks /sys/class/block every 2000 ms, but only when the udev monitor could not be started.
constexpr int kPollIntervalMs = 2000;
constexpr const char* kBlockDeviceFolder = "/sys/class/block";
} // namespace

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {
    // Polling is the fallback: every failure path in StartUdev returns false, and the watcher then
    // compares block-device names on a timer instead.
    if (!StartUdev())
        StartPolling();
}

// The monitor is released before the udev context it came from. The notifier and timer are
// children of this object, so Qt deletes them.
DeviceWatcher::~DeviceWatcher() {
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

bool DeviceWatcher::StartUdev() {
    m_udev = udev_new();
    if (!m_udev)
        return false;
    // The "udev" source delivers events after udev has handled them, filtered below to the block
    // subsystem.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        // On any failure, m_udev and m_monitor stay set until the destructor releases them.
        return false;
    }
    const int descriptor = udev_monitor_get_fd(m_monitor);
    if (descriptor < 0)
        return false;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatcher::ReadUdevEvents);
    return true;
}

void DeviceWatcher::StartPolling() {
    // The names found at start are the baseline, so the first poll signals only a real difference.
    m_lastDevices = QDir(kBlockDeviceFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &DeviceWatcher::PollBlockDevices);
    m_pollTimer->start(kPollIntervalMs);
}

// Several events of one plug-in arrive together; one signal covers them all.
void DeviceWatcher::ReadUdevEvents() {
    bool any = false;
    // Drains every pending device until the monitor returns null, so one burst of events ends in a
    // single changed().
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        udev_device_unref(device);
        any = true;
    }
    if (any)
        emit changed();
}

void DeviceWatcher::PollBlockDevices() {
    const QStringList devices =
        QDir(kBlockDeviceFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // QStringList equality also compares order, so any added, removed or renamed entry counts as a
    // change.
    if (devices == m_lastDevices)
        return;
    m_lastDevices = devices;
    emit changed();
}
