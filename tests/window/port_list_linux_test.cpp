// The port list on Linux: tty devices with a serial driver from the tty
// class, then the virtual ports (links to their devices) of zcom-sim.
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/registration_lock.h"
#include "window/platform/linux/port_registry_linux.h"

class PortListLinuxTest : public QObject {
    Q_OBJECT
  private slots:
    void devicesAndVirtualPorts();
};

void PortListLinuxTest::devicesAndVirtualPorts() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    namespace fs = std::filesystem;
    const fs::path root = tmp.path().toStdString();
    const fs::path sys = root / "sys";
    const fs::path dev = root / "dev";
    const fs::path ports = root / "ports";
    fs::create_directories(root / "drivers" / "serial");
    fs::create_directories(dev);
    fs::create_directories(ports);
    auto entry = [&](const std::string& name, bool device, bool driver, const char* type) {
        fs::create_directories(sys / name);
        if (device) {
            fs::create_directories(sys / name / "device");
            if (driver) {
                fs::create_directory_symlink(root / "drivers" / "serial",
                                             sys / name / "device" / "driver");
            }
        }
        if (type != nullptr) {
            std::ofstream(sys / name / "type") << type << "\n";
        }
    };
    entry("tty0", false, false, nullptr);  // a virtual terminal
    entry("ptmx", false, false, nullptr);
    entry("ttyACM0", true, false, nullptr);  // device without a driver
    entry("ttyUSB0", true, true, nullptr);   // a USB adapter
    entry("ttyS0", true, true, "4");         // a real 16550A
    entry("ttyS1", true, true, "0");         // a placeholder line
    entry("ttyS2", true, true, nullptr);     // no type, and no device to ask
    const fs::path target = "/dev/null";
    fs::create_symlink(target, ports / "SIM1");
    fs::create_symlink(root / "missing", ports / "SIM2");  // its device is gone
    fs::create_symlink(target, ports / "ttyUSB0");         // the same name again
    fs::create_symlink(target, ports / "SIM3");            // its registrant was killed
    fs::create_symlink(target, ports / "SIM4");            // nobody ever held its lock
    std::ofstream{ports / "notes.txt"}.close();            // not a link
    testsupport::RegistrationLock sim1(ports.string(), "SIM1"), sim2(ports.string(), "SIM2"),
        usb(ports.string(), "ttyUSB0"), sim3(ports.string(), "SIM3");
    QVERIFY(sim1.Held() && sim2.Held() && usb.Held() && sim3.Held());
    sim3.Release();

    std::vector<std::string> names = {"untouched"};
    QVERIFY(portlist::ReadPortNames(sys.string(), dev.string(), ports.string(), names));
    QCOMPARE(names, (std::vector<std::string>{"ttyS0", "ttyUSB0", "SIM1"}));

    // Without the virtual-port directory: the devices alone.
    QVERIFY(portlist::ReadPortNames(sys.string(), dev.string(), (root / "none").string(), names));
    QCOMPARE(names, (std::vector<std::string>{"ttyS0", "ttyUSB0"}));

    // An unreadable tty class: a failure, the names untouched.
    names = {"untouched"};
    QVERIFY(
        !portlist::ReadPortNames((root / "nosys").string(), dev.string(), ports.string(), names));
    QCOMPARE(names, std::vector<std::string>{"untouched"});
}

QTEST_MAIN(PortListLinuxTest)
#include "port_list_linux_test.moc"
