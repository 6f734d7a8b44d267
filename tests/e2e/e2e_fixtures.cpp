// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/e2e/e2e_fixtures.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "serial/platform/platform.h"
#include "window/receive_area.h"

namespace e2e {

// ---------------------------------------------------------------------------
// Runtime directory

RuntimeDir::RuntimeDir() {
    // The old value is copied before the variable is overwritten, since getenv's pointer need not
    // survive that. HadPrevious tells a variable set to nothing from one that was not set.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        HadPrevious = true;
        Previous = old;
    }
    // Returning early leaves Valid false and the environment untouched; the destructor then merely
    // writes back what is already there.
    if (!Dir.isValid()) {
        return;
    }
    const QByteArray path = QFile::encodeName(Dir.path());
    if (::chmod(path.constData(), 0700) != 0) {
        return;
    }
    Valid = qputenv("XDG_RUNTIME_DIR", path);
}

// The body runs before Dir is destroyed, so the variable no longer names the directory when it is
// removed.
RuntimeDir::~RuntimeDir() {
    if (HadPrevious) {
        qputenv("XDG_RUNTIME_DIR", Previous);
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
}

QString RuntimeDir::PortLink(const QString& name) const {
    return Dir.path() + QStringLiteral("/zcom/ports/") + name;
}

// Two calls with the same role in one process give the same name, so ports open together need
// different roles.
QString UniquePortName(const QString& role) {
    return QStringLiteral("E2E-%1-%2").arg(role).arg(::getpid());
}

// ---------------------------------------------------------------------------
// The simulator process

SimProcess::~SimProcess() {
    Kill();
}

bool SimProcess::Start(const QString& name, const QStringList& args, QString& error) {
    Kill();
    PortName = name;
    Slave.clear();
    Process = std::make_unique<QProcess>();
    Process->setProgram(QStringLiteral(ZCOM_SIM_PATH));
    Process->setArguments(QStringList{QStringLiteral("--name"), name,
                                      QStringLiteral("--print-path"), QStringLiteral("--quiet")} +
                          args);
    // Its errors go to the test's own output; standard output carries the path.
    Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken at this moment, so a RuntimeDir must already exist for the simulator to register its
    // port there.
    Process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Runs in the child between fork and exec, and the setting survives the exec. Linux ties it to
    // the thread that started the child, so that thread must outlive the simulator.
    Process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    Process->start(QIODevice::ReadOnly);
    if (!Process->waitForStarted(kPatienceMs)) {
        error = QStringLiteral("zcom-sim did not start: ") + Process->errorString();
        return false;
    }
    QDeadlineTimer deadline(kPatienceMs);
    // Waits for a whole line, so a path that arrived in part is not taken. A line already there
    // counts even if the process has since exited.
    while (!Process->canReadLine()) {
        if (Process->state() != QProcess::Running || deadline.hasExpired()) {
            error =
                QStringLiteral("zcom-sim printed no path (exit code %1)").arg(Process->exitCode());
            return false;
        }
        // Short waits let the loop look at the process state and the deadline again.
        Process->waitForReadyRead(200);
    }
    Slave = QString::fromLocal8Bit(Process->readLine()).trimmed();
    if (Slave.isEmpty()) {
        error = QStringLiteral("zcom-sim printed an empty path");
        return false;
    }
    return true;
}

void SimProcess::Kill() {
    // Also covers a process still starting, which Running() does not. PortName and Slave keep
    // their values afterwards.
    if (Process && Process->state() != QProcess::NotRunning) {
        Process->kill();
        Process->waitForFinished(kPatienceMs);
    }
}

void SimProcess::Signal(int signal) {
    // Without a running process processId() is 0, and kill() with 0 would signal the test's own
    // process group.
    if (Running()) {
        ::kill(static_cast<pid_t>(Process->processId()), signal);
    }
}

void SimProcess::Stop() {
    if (Running()) {
        Process->terminate();
        Process->waitForFinished(kPatienceMs);
    }
}

bool SimProcess::Running() const {
    return Process && Process->state() == QProcess::Running;
}

// ---------------------------------------------------------------------------
// The window

WindowRig::Options SystemWindow() {
    WindowRig::Options o;
    o.platform = &plat::SystemPlatform();
    o.show = true;
    o.autoClean = false;
    return o;
}

// ---------------------------------------------------------------------------
// The simulator's streams

uint32_t Crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string ExpectedLine(uint64_t n) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string line = std::to_string(n);
    if (line.size() < 8) {
        line.insert(0, 8 - line.size(), '0');
    }
    line += ' ';
    for (uint64_t j = 0; j < 40; ++j) {
        line += kAlphabet[(n + j) % kAlphabet.size()];
    }
    line += ' ';
    char check[16];
    // The checksum covers the number, the payload and both blanks, but not the asterisk. Text and
    // terminating NUL need 12 of the 16 bytes.
    std::snprintf(check, sizeof check, "*%08X\r\n", static_cast<unsigned>(Crc32(line)));
    line += check;
    return line;
}

bool CheckLineStream(const std::string& bytes, bool allowPartialEnd, uint64_t& lines,
                     QString& why) {
    lines = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const std::string want = ExpectedLine(lines);
        // substr stops at the end of the input, so only the last piece can be shorter than the
        // expected line.
        const std::string_view got = std::string_view(bytes).substr(pos, want.size());
        if (got.size() < want.size()) {
            // A cut line must still be a prefix of the expected one and is not counted: 130 good
            // bytes are two lines of 61 and 8 bytes over, so `lines` is 2.
            if (allowPartialEnd && want.compare(0, got.size(), got) == 0) {
                return true;
            }
            why = QStringLiteral("line %1 (at byte %2) is cut short or wrong: %3")
                      .arg(lines)
                      .arg(pos)
                      .arg(FirstDifference(got, want));
            return false;
        }
        if (got != want) {
            why = QStringLiteral("line %1 (at byte %2) differs: %3")
                      .arg(lines)
                      .arg(pos)
                      .arg(FirstDifference(got, want));
            return false;
        }
        pos += want.size();
        ++lines;
    }
    // Empty input also ends here, with `lines` 0, so callers that need data must check the count.
    return true;
}

uint8_t ExpectedBinaryByte(uint64_t i) {
    uint32_t h = static_cast<uint32_t>(i >> 8);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    // 167 is odd, so each block of 256 holds every byte value once, shifted by the block's hash h.
    // In block 0 h is 0, and the bytes begin 0, 167, 78 (334 - 256).
    return static_cast<uint8_t>(167u * static_cast<uint32_t>(i & 0xFF) + h);
}

std::string HexDisplay(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    // The unsigned type keeps bytes from 80h up from becoming negative indices.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

QByteArray RandomBytes(qsizetype size, uint32_t seed) {
    QByteArray out(size, Qt::Uninitialized);
    // Xorshift never leaves a state of zero; the added 1 makes seed 0 start from 1. Equal seeds
    // repeat the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

QByteArray ReadWhole(const QString& path, bool* ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ok != nullptr) {
            *ok = false;
        }
        return {};
    }
    if (ok != nullptr) {
        *ok = true;
    }
    return file.readAll();
}

QString FirstDifference(std::string_view got, std::string_view want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        ++i;
    }
    auto show = [i](std::string_view s) {
        // Shows up to 16 bytes before the difference and 48 in all: for i = 100, bytes 84 to 131.
        // Since i never exceeds either length, the start stays inside both strings.
        const size_t from = i >= 16 ? i - 16 : 0;
        return QString::fromLatin1(QByteArray(s.data() + from, static_cast<qsizetype>(std::min(
                                                                   s.size() - from, size_t{48})))
                                       .toPercentEncoding(" *"));
    };
    // Both excerpts go into one arg() call because their percent encoding can look like a
    // placeholder: "[" becomes %5B, whose %5 a second call would replace.
    return QStringLiteral(
               "%1 bytes against %2 expected, first difference at %3: got \"%4\", "
               "want \"%5\"")
        .arg(got.size())
        .arg(want.size())
        .arg(i)
        .arg(show(got), show(want));
}

}  // namespace e2e
