// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/reliability/window_rig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "window/receive_area.h"

namespace rel {

// Support for the window reliability tests: settles Qt's global thread pool before threads are
// counted, copies out received bytes, and builds text and files to send.
void EndIdlePoolThreads() {
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    QThreadPool::globalInstance()->waitForDone();
}

std::string AreaBytes(TFrmMain& w) {
    return std::string(w.Memo1->Bytes());
}

QByteArray TextLines(size_t n, uint64_t seed) {
    QByteArray out(static_cast<qsizetype>(n), ' ');
    const Stream s(seed);
    for (size_t i = 0; i < n; ++i) {
        const size_t col = i % 64;
        char c;
        if (col == 62) {
            c = '\r';
        } else if (col == 63) {
            c = '\n';
        } else {
            // 0x21 plus 0 to 93 gives '!' to '~', so no space or line end falls inside a line.
            c = static_cast<char>(0x21 + s.At(i) % 94);
        }
        out[static_cast<qsizetype>(i)] = c;
    }
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure, not just a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace rel
