// SPDX-License-Identifier: GPL-3.0-or-later
// The port list on Linux: tty devices with a serial driver from the tty
// class, then the virtual ports (links to their devices) of zcom-sim.
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/registration_lock.h"
#include "window/platform/linux/port_registry_linux.h"
#include "window/platform/port_registry.h"

class PortListLinuxTest : public QObject {
    Q_OBJECT
  private slots:
    void devicesAndVirtualPorts();
    void refusedFolderIsNotedOnce();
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

// A ports folder that others can write to: its ports are not listed, the
// system's list says why, and stderr hears it once however often it is read.
void PortListLinuxTest::refusedFolderIsNotedOnce() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    namespace fs = std::filesystem;
    const fs::path ports = fs::path(tmp.path().toStdString()) / "zcom" / "ports";
    fs::create_directories(ports);
    fs::permissions(ports.parent_path(), fs::perms::all);
    fs::create_symlink("/dev/null", ports / "SIM1");
    testsupport::RegistrationLock sim1(ports.string(), "SIM1");
    QVERIFY(sim1.Held());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit());

    const std::string errFile = tmp.filePath(QStringLiteral("stderr")).toStdString();
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    const int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(savedErr >= 0 && errFd >= 0);
    ::dup2(errFd, 2);
    ::close(errFd);
    std::vector<std::string> first;
    std::vector<std::string> second;
    const bool read = ReadSerialPortNames(first) && ReadSerialPortNames(second);
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    qputenv("XDG_RUNTIME_DIR", saved);
    QVERIFY(read);

    QVERIFY(std::find(first.begin(), first.end(), "SIM1") == first.end());
    QCOMPARE(second, first);
    const std::string note = SerialPortListNote();
    QCOMPARE(note, "virtual ports not listed: " + ports.parent_path().string() +
                       " is not a directory of yours that only you can write to: group or "
                       "others can write to it");
    std::ifstream in(errFile);
    const std::string printed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    QCOMPARE(printed, "zcom: " + note + "\n");
}

QTEST_MAIN(PortListLinuxTest)
#include "port_list_linux_test.moc"
