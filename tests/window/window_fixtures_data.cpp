// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/window_fixtures_data.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "tests/support/count_wait.h"

// Moves bytes between a test and the rig's window and prepares the data for it. Blocks go in
// straight through the window's receive handler, and what the window sent is read back from the
// fake platform's records. WaitTransmitted polls that record through WaitCount, which keeps the
// event loop turning meanwhile. The remaining helpers make files, repeatable byte patterns and a
// receive area outside the main window.
bool OpenPort(WindowRig& rig) {
    if (!rig.IsOpen()) {
        rig.W().btnSwitchClick();
    }
    return rig.IsOpen();
}

void Deliver(TFrmMain& w, const QByteArray& block) {
    // The handler takes a 16-bit length, so a block must not exceed 65535 bytes; 65536 would
    // arrive as length 0.
    w.Comm1ReceiveData(w.Comm1.get(), reinterpret_cast<const uint8_t*>(block.constData()),
                       static_cast<uint16_t>(block.size()));
}

QByteArray Transmitted(WindowRig& rig, const std::string& device) {
    const std::vector<uint8_t> bytes = rig.Platform.Transmitted(device);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

bool WaitCount(const std::function<int64_t()>& count, int64_t want) {
    std::string why;
    if (testsupport::WaitForCount(
            count, static_cast<uint64_t>(want), [] { QTest::qWait(2); },
            std::chrono::milliseconds(kPatienceMs), testsupport::kStallPatience, &why)) {
        return true;
    }
    qWarning("waiting for a byte count: %s", why.c_str());
    return false;
}

bool WaitTransmitted(WindowRig& rig, qsizetype count, const std::string& device) {
    return WaitCount([&] { return static_cast<int64_t>(Transmitted(rig, device).size()); }, count);
}

std::vector<size_t> WriteSizes(WindowRig& rig) {
    std::vector<size_t> sizes;
    for (const fake::Call& call : rig.Platform.CallsNamed("WriteFile")) {
        sizes.push_back(call.data.size());
    }
    return sizes;
}

QString MakeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as a failure just as a failed open does, and both return a null path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

QByteArray ReadWhole(const QString& path, bool* ok) {
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok) {
        *ok = opened;
    }
    return opened ? f.readAll() : QByteArray();
}

QByteArray Pattern(qsizetype n, uint32_t seed) {
    QByteArray out(n, '\0');
    uint32_t x = seed;
    for (qsizetype i = 0; i < n; ++i) {
        // The arithmetic wraps at 32 bits, so a seed gives the same bytes on every machine. The
        // top byte is used because the low bits of such a generator repeat quickly. With seed 1
        // the first x is 1015568748, whose top byte is 3C.
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<char>((x >> 24) ^ static_cast<uint32_t>(i));
    }
    return out;
}

Area ShownArea(int width, int height, size_t chunkBytes) {
    Area r;
    r.host = std::make_unique<QWidget>();
    r.host->resize(900, 700);
    // The host owns the area as its parent; the pointer in Area is only a view and dies with the
    // host.
    r.a = new TReceiveArea(r.host.get(), chunkBytes);
    r.a->setGeometry(0, 0, width, height);
    r.host->show();
    if (!QTest::qWaitForWindowExposed(r.host.get())) {
        r.a = nullptr;
    }
    return r;
}
