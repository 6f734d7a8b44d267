// SPDX-License-Identifier: GPL-3.0-or-later
// Port change events on Windows: WM_DEVICECHANGE, which the system sends to
// every top-level window when devices come and go, seen through the
// application's native event filter; and a change notification on the
// SERIALCOMM registry key, where the serial drivers list their ports.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QWinEventNotifier>
#include <functional>
#include <memory>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> first: <dbt.h> uses its types.
#include <dbt.h>

#include "window/platform/port_events.h"

namespace portevents {
namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class WinPortEvents final : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit WinPortEvents(std::function<void()> changed) : changed_(std::move(changed)) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installNativeEventFilter(this);
            filtering_ = true;
        }
        // The key may not exist until the first serial driver loads: then
        // only the device messages tell.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_NOTIFY, &key_) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (event_ == nullptr || !Arm()) {
            return;
        }
        notifier_ = new QWinEventNotifier(event_, this);
        QObject::connect(notifier_, &QWinEventNotifier::activated, this, [this] {
            // A notification fires once: ask for the next before reading.
            Arm();
            changed_();
        });
    }

    ~WinPortEvents() override {
        if (filtering_ && QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
        delete notifier_;
        notifier_ = nullptr;
        if (key_ != nullptr) {
            RegCloseKey(key_);  // also ends a pending notification
        }
        if (event_ != nullptr) {
            CloseHandle(event_);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG" || message == nullptr) {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DEVICECHANGE &&
            (msg->wParam == DBT_DEVNODES_CHANGED || msg->wParam == DBT_DEVICEARRIVAL ||
             msg->wParam == DBT_DEVICEREMOVECOMPLETE)) {
            changed_();
        }
        return false;  // the window's own handling goes on
    }

  private:
    bool Arm() {
        return RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE) ==
               ERROR_SUCCESS;
    }

    std::function<void()> changed_;
    bool filtering_ = false;
    HKEY key_ = nullptr;
    HANDLE event_ = nullptr;
    QWinEventNotifier* notifier_ = nullptr;
};

}  // namespace

std::unique_ptr<QObject> Watch(std::function<void()> changed) {
    return std::make_unique<WinPortEvents>(std::move(changed));
}

TPortIdentity PortIdentity(const std::string& name) {
    // The value whose data is the port's name: the driver's device object
    // (\Device\Serial0, \Device\VCP0, ...), the same for the same device.
    HKEY key = nullptr;
    if (name.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    TPortIdentity identity;
    for (DWORD index = 0;; ++index) {
        char value[256];
        BYTE data[256];
        DWORD valueSize = sizeof value;
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, value, &valueSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) {
            continue;
        }
        std::string port(reinterpret_cast<const char*>(data), dataSize);
        port = port.substr(0, port.find('\0'));
        if (port == name) {
            identity = TPortIdentity::Of(TPortIdentity::TKind::SerialComm,
                                         "serialcomm:" + std::string(value, valueSize));
            break;
        }
    }
    RegCloseKey(key);
    return identity;
}

}  // namespace portevents
