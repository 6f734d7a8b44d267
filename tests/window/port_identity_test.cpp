// SPDX-License-Identifier: GPL-3.0-or-later
// The identity that reconnect compares, on a sysfs tree and registry of the
// test's own: a USB adapter by its serial number and interface wherever it
// is plugged in, other devices by their sysfs path, registered ports by the
// identity their registrant records, stale registrations not at all.
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/support/registration_lock.h"
#include "window/platform/linux/port_registry_linux.h"

class PortIdentityTest : public QObject {
    Q_OBJECT
  private slots:
    void identitiesOfDevicesAndRegistrations();
};

void PortIdentityTest::identitiesOfDevicesAndRegistrations() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    namespace fs = std::filesystem;
    const fs::path root = tmp.path().toStdString();
    const fs::path sys = root / "sys" / "class" / "tty";
    const fs::path devices = root / "sys" / "devices";
    const fs::path dev = root / "dev";
    const fs::path ports = root / "ports";
    for (const fs::path& p : {sys, dev, ports}) {
        fs::create_directories(p);
    }
    auto attribute = [](const fs::path& file, const std::string& value) {
        std::ofstream(file) << value << "\n";
    };
    // A USB device with a serial number, at `usbPort`, whose interface
    // `iface` carries the tty `name` (a usb-serial port below it when
    // `portNumber` is given, as ttyUSB; the interface itself, as ttyACM).
    auto usb = [&](const std::string& usbPort, const char* serial, const std::string& iface,
                   const std::string& name, const char* portNumber) {
        const fs::path device = devices / "usb1" / usbPort;
        fs::create_directories(device);
        attribute(device / "idVendor", "10c4");
        attribute(device / "idProduct", "ea60");
        if (serial != nullptr) {
            attribute(device / "serial", serial);
        }
        const fs::path interface = device / (usbPort + ":1." + iface);
        fs::create_directories(interface);
        attribute(interface / "bInterfaceNumber", "0" + iface);
        fs::path tty = interface;
        if (portNumber != nullptr) {
            tty = interface / name;
            fs::create_directories(tty);
            attribute(tty / "port_number", portNumber);
        }
        fs::create_directories(sys / name);
        fs::create_directory_symlink(tty, sys / name / "device");
    };
    usb("1-2", "A1B2C3", "0", "ttyUSB0", "0");
    usb("1-3", "A1B2C3", "0", "ttyUSB1", "0");  // the same adapter, another USB port
    usb("1-4", "Z9", "1", "ttyACM0", nullptr);
    usb("1-5", nullptr, "0", "ttyUSB2", "0");  // no serial number
    fs::create_directories(devices / "platform" / "serial8250" / "tty" / "ttyS0");
    fs::create_directories(sys / "ttyS0");
    fs::create_directory_symlink(devices / "platform" / "serial8250" / "tty" / "ttyS0",
                                 sys / "ttyS0" / "device");
    std::ofstream{dev / "ttyGS0"}.close();  // a node without sysfs entry
    for (const char* name : {"SIM1", "SIM2", "SIM3"}) {
        fs::create_symlink("/dev/null", ports / name);
    }
    std::ofstream{root / "file"}.close();
    fs::create_symlink(root / "file", ports / "SIM4");  // not a device: refused
    testsupport::RegistrationLock sim1(ports.string(), "SIM1", "dev-one"),
        sim2(ports.string(), "SIM2"), sim3(ports.string(), "SIM3", "dev-three");
    testsupport::RegistrationLock sim4(ports.string(), "SIM4", "dev-four");
    QVERIFY(sim1.Held() && sim2.Held() && sim3.Held() && sim4.Held());
    sim3.Release();  // killed: stale

    const std::string real = fs::canonical(devices).string();
    struct {
        const char* name;
        std::string identity;
    } const cases[] = {
        {"ttyUSB0", "usb:10c4:ea60:A1B2C3:00:0"},
        {"ttyUSB1", "usb:10c4:ea60:A1B2C3:00:0"},
        {"ttyACM0", "usb:10c4:ea60:Z9:01:"},
        {"ttyUSB2", "sysfs:" + real + "/usb1/1-5/1-5:1.0/ttyUSB2"},
        {"ttyS0", "sysfs:" + real + "/platform/serial8250/tty/ttyS0"},
        {"ttyGS0", "dev:ttyGS0"},
        {"SIM1", "reg:dev-one"},
        {"SIM2", "reg-name:SIM2"},
        {"SIM3", ""},
        {"SIM4", ""},
        {"ttyUSB9", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const portevents::TPortIdentity id =
            portlist::PortIdentity(sys.string(), dev.string(), ports.string(), c.name);
        QCOMPARE(id.Value, c.identity);
        // Only what names the device itself may be looked for under another
        // port name.
        const bool device = c.identity.rfind("usb:", 0) == 0 || c.identity.rfind("reg:", 0) == 0;
        QCOMPARE(id.NamesDevice, device);
    }
}

QTEST_MAIN(PortIdentityTest)
#include "port_identity_test.moc"
