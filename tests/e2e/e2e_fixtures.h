// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the end-to-end tests: a private runtime directory, the
// device simulator as a separate process, the real window on the system's
// own platform, and checks of the simulator's documented streams.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tests/window/window_fixtures.h"
#include "window/frm_main.h"

namespace e2e {

// A fresh directory of mode 0700 set as XDG_RUNTIME_DIR of this process (the
// window's port list and the backend's name resolver read it) and of the
// simulators started while it lives. On destruction the previous value comes
// back and the directory is removed with everything in it.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

    bool IsValid() const { return Valid; }
    QString Path() const { return Dir.path(); }
    // Where a port named `name` is registered.
    QString PortLink(const QString& name) const;

  private:
    QTemporaryDir Dir;
    QByteArray Previous;
    bool HadPrevious = false;
    bool Valid = false;
};

// A port name no other run uses: `role` and this process's id.
QString UniquePortName(const QString& role);

// zcom-sim as a child process. Start() returns once the port is registered.
// The destructor kills the process (SIGKILL) and waits for it when it still
// runs; the process also gets SIGKILL should this test program die first.
class SimProcess {
  public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Runs `zcom-sim --name <name> --print-path --quiet <args>`; true once it
    // printed the pseudo-terminal's path. On failure `error` says why.
    bool Start(const QString& name, const QStringList& args, QString& error);
    // SIGKILL: no clean-up of its own; waits until it is gone.
    void Kill();
    // Sends `signal` (SIGUSR1: the device goes away and comes back, ...).
    void Signal(int signal);
    // SIGTERM and waits: the simulator removes its registration itself.
    void Stop();
    bool Running() const;

    const QString& Name() const { return PortName; }
    const QString& SlavePath() const { return Slave; }

  private:
    std::unique_ptr<QProcess> Process;
    QString PortName;
    QString Slave;
};

// The window rig's options for the real window: the system's platform and
// port list, dialogs answered by the test, auto-clean off so that the receive
// area keeps everything, shown (on the offscreen platform).
WindowRig::Options SystemWindow();

// CRC-32 (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), written here from the stream's documentation.
uint32_t Crc32(std::string_view bytes);

// Line `n` of the simulator's "lines" mode, CR LF included:
// "<n, 8 digits at least> <40 payload characters> *<CRC-32, 8 digits>\r\n".
std::string ExpectedLine(uint64_t n);

// Checks that `bytes` is lines 0, 1, 2, ... of "lines" mode in order, the
// last of them possibly cut short (when `allowPartialEnd`). Sets `lines` to
// the number of whole lines; on a mismatch returns false and says where.
bool CheckLineStream(const std::string& bytes, bool allowPartialEnd, uint64_t& lines, QString& why);

// Byte `i` of the simulator's "binary" mode.
uint8_t ExpectedBinaryByte(uint64_t i);

// Two upper-case digits per byte, each pair followed by one blank: the
// receive area's hexadecimal display of `bytes`, however they were split
// into blocks.
std::string HexDisplay(std::string_view bytes);

// `size` pseudo-random bytes; every byte value occurs in large sizes.
QByteArray RandomBytes(qsizetype size, uint32_t seed);

// The whole content of a file; empty with `ok` false when unreadable.
QByteArray ReadWhole(const QString& path, bool* ok = nullptr);

// Where the first difference of two byte strings is, for failure messages.
QString FirstDifference(std::string_view got, std::string_view want);

}  // namespace e2e
