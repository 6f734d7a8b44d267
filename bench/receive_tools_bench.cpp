// SPDX-License-Identifier: GPL-3.0-or-later
// The receive tools: the frames view fed 100 MiB in 16-byte frames, a change
// of encoding on a 100 MiB receive area, the continuous log at full rate
// against a plain write() loop, and search over 100 MB.
//
// Frames: the window (offscreen, fake-free: the system platform, port
// closed) with frames on gets 16-byte blocks through its component's timed
// and specified receive events, 30 ms of block time apart (so that each is
// a frame), in slices of 5 ms per pass of the event loop as the Qt
// notification window hands out a backlog. A pty at full rate has no
// silences, so frames of 16 bytes can only be made this way. Figures: the
// lateness p99 of a 10 ms timer on the GUI thread, the frame store's memory
// (chunks and index) and the process's peak resident growth per byte, the
// time of the last MiB over the first, and every byte checked in the store.
//
// Encoding: 100 MiB of text in Memo1, then SetTextEncoding("GB18030") and a
// repaint; the time until the area has painted in the new encoding.
//
// Log: 100 MiB in 2048-byte blocks through TReceiveLog (raw) with a flush a
// second, against write() of 2048-byte blocks to a file in the same folder;
// the log is compared with the bytes.
//
// Search: FindInPieces over the 100 MiB area for a needle that is not there
// (its first byte frequent), time of one full pass.
//
// Environment: ZCOM_BENCH_MB (MiB, default 100), ZCOM_BENCH_REPS (default 3).
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "serial/platform/platform.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/extension/receive_log.h"
#include "window/extension/receive_tools.h"
#include "window/find_bytes.h"
#include "window/frm_main.h"
#include "window/receive_area.h"

using bench::Fmt;
using bench::Met;
using bench::Now;
using bench::Row;

namespace {

uint8_t PatternByte(uint64_t i) {
    return static_cast<uint8_t>((i * 2654435761u) >> 13);
}

struct FramesResult {
    double p99 = 0, storePerByte = 0, rssPerByte = 0, growth = 0;
    bool intact = false;
};

FramesResult RunFrames(uint64_t total) {
    bench::QuietDialogs dialogs("receive-tools");
    TFrmMain w(plat::SystemPlatform(), dialogs, [](std::vector<std::string>&) { return true; });
    AttachExtensionPanel(w);
    w.show();
    auto* tools = ExtensionPanelOf(w)->ReceivePage->findChild<ext::TReceiveTools*>();
    tools->ExtFrames->setChecked(true);
    w.cbAutoClean->setChecked(true);
    QCoreApplication::processEvents();

    std::vector<double> late;
    double last = Now();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = Now();
        late.push_back(std::max(0.0, (now - last) * 1000 - 10));
        last = now;
    });
    const size_t base = bench::StatusBytes("VmRSS:");
    bench::ResetPeakRss();
    uint64_t fed = 0;
    int64_t t = 1767225600000;
    uint8_t block[16];
    std::vector<double> mbTime;
    double mbStart = Now();
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const double sliceEnd = Now() + 0.005;
        while (fed < total && Now() < sliceEnd) {
            for (int k = 0; k < 64 && fed < total; ++k) {
                for (int i = 0; i < 16; ++i) {
                    block[i] = PatternByte(fed + i);
                }
                t += 30;
                w.Comm1ReceiveDataTimed(w.Comm1.get(), block, 16, t);
                w.Comm1ReceiveData(w.Comm1.get(), block, 16);
                fed += 16;
                if (fed % (1 << 20) == 0) {
                    const double now = Now();
                    mbTime.push_back(now - mbStart);
                    mbStart = now;
                }
            }
        }
        if (fed >= total) {
            QCoreApplication::quit();
        }
    });
    last = Now();
    probe.start();
    feeder.start();
    QCoreApplication::exec();
    probe.stop();
    feeder.stop();
    FramesResult r;
    r.p99 = bench::Percentile(late, 99);
    const frames::FrameStore& s = tools->Frames->Store();
    r.storePerByte = static_cast<double>(s.MemoryUsage()) / total;
    r.rssPerByte = static_cast<double>(bench::StatusBytes("VmHWM:") -
                                       std::min(base, bench::StatusBytes("VmHWM:"))) /
                   total;
    r.growth = mbTime.size() >= 2 ? mbTime.back() / mbTime.front() : 0;
    r.intact = s.Count() == total / 16 && s.End() - s.Begin() == total;
    for (uint64_t p = s.Begin(); r.intact && p < s.End();) {
        uint64_t n;
        const uint8_t* q = s.Span(p, n);
        for (uint64_t i = 0; i < n; ++i) {
            if (q[i] != PatternByte(p + i)) {
                r.intact = false;
                break;
            }
        }
        p += n;
    }
    return r;
}

std::string TextOf(uint64_t total) {
    std::string text;
    text.reserve(total);
    const char* line = "\xC4\xE3\xBA\xC3 GBK text, line of a 100 MiB area 0123456789\r\n";
    const size_t n = std::strlen(line);
    while (text.size() + n <= total) {
        text.append(line, n);
    }
    text.append(total - text.size(), 'x');
    return text;
}

double RunEncodingChange(const std::string& text) {
    bench::QuietDialogs dialogs("receive-tools");
    TFrmMain w(plat::SystemPlatform(), dialogs, [](std::vector<std::string>&) { return true; });
    AttachExtensionPanel(w);
    w.show();
    w.Memo1->Append(text.data(), text.size());
    w.Memo1->ScrollToEnd();
    QCoreApplication::processEvents();
    while (w.Memo1->IsRewrapping()) {
        QCoreApplication::processEvents();
    }
    w.Memo1->viewport()->repaint();
    const uint64_t before = w.Memo1->LastPaint().changeCount;
    (void)before;
    const double t0 = Now();
    QString error;
    w.SetTextEncoding(QStringLiteral("GB18030"), error);
    QCoreApplication::processEvents();
    w.Memo1->viewport()->repaint();
    const double t1 = Now();
    if (!w.Memo1->LineText(static_cast<int>(w.Memo1->TopLine())).contains(QStringLiteral(u"你好")))
        return -1;
    return (t1 - t0) * 1000;
}

struct LogResult {
    double logSeconds = 0, writeSeconds = 0;
    bool intact = false;
};

LogResult RunLog(const std::string& bytes) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/rt-bench-XXXXXX"));
    LogResult r;
    const QString logPath = dir.filePath(QStringLiteral("a.bin"));
    {
        TReceiveLog log;
        QString error;
        log.Start(logPath, TReceiveLog::Format::Raw, false, error);
        const double t0 = Now();
        double lastFlush = t0;
        for (size_t at = 0; at < bytes.size(); at += 2048) {
            const size_t n = std::min<size_t>(2048, bytes.size() - at);
            log.Add(false, reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, 0, true, false,
                    error);
            const double now = Now();
            if (now - lastFlush > 1.0) {
                log.Flush(error);
                lastFlush = now;
            }
        }
        log.Stop(error);
        r.logSeconds = Now() - t0;
    }
    const std::string plain = dir.filePath(QStringLiteral("b.bin")).toStdString();
    const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double t0 = Now();
    for (size_t at = 0; at < bytes.size(); at += 2048) {
        const size_t n = std::min<size_t>(2048, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n))
            break;
    }
    ::close(fd);
    r.writeSeconds = Now() - t0;
    QFile f(logPath);
    r.intact = f.open(QIODevice::ReadOnly) && f.readAll() == QByteArray::fromStdString(bytes);
    return r;
}

double RunSearch(const std::string& text) {
    TReceiveArea area(nullptr);
    area.Append(text.data(), text.size());
    const double t0 = Now();
    const int64_t at = FindInPieces(area.Pieces(), "line of a 100 MiB area 0123456789!", 0, false);
    const double t1 = Now();
    return at < 0 ? (t1 - t0) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const uint64_t mib = bench::EnvU64("ZCOM_BENCH_MB", 100);
    const uint64_t total = mib << 20;
    const int reps = static_cast<int>(bench::EnvU64("ZCOM_BENCH_REPS", 3));
    const std::string size = std::to_string(mib) + " MiB";

    std::vector<double> p99, store, rss, growth;
    bool intact = true;
    for (int i = 0; i < reps; ++i) {
        const FramesResult r = RunFrames(total);
        std::fprintf(stderr, "frames: p99 %.1f ms, store %.2f B/B, rss %.2f B/B, growth %.2f, %s\n",
                     r.p99, r.storePerByte, r.rssPerByte, r.growth, r.intact ? "intact" : "BROKEN");
        p99.push_back(r.p99);
        store.push_back(r.storePerByte);
        rss.push_back(r.rssPerByte);
        growth.push_back(r.growth);
        intact = intact && r.intact;
    }
    const std::string text = TextOf(total);
    std::vector<double> enc, logRatio, search;
    bool logIntact = true;
    for (int i = 0; i < reps; ++i) {
        enc.push_back(RunEncodingChange(text));
        const LogResult l = RunLog(text);
        logRatio.push_back(l.writeSeconds / l.logSeconds);
        logIntact = logIntact && l.intact;
        search.push_back(RunSearch(text));
        std::fprintf(stderr, "encoding %.1f ms, log %.3f s vs write %.3f s, search %.3f s\n",
                     enc.back(), l.logSeconds, l.writeSeconds, search.back());
    }
    const double p = bench::Median(p99);
    const double g = bench::Median(growth);
    const double m = bench::Median(store);
    // Later runs in this process reuse the memory the first one freed: the
    // first run's peak is the figure.
    const double r = rss.front();
    Row("12a", "frames view fed " + size + " in 16-byte frames", "timer delay p99, ms", "<= 50",
        Fmt(p), Met(p <= 50));
    Row("12b", "frames view fed " + size + " in 16-byte frames",
        "memory per byte (store / peak RSS growth, first run)", "<= 4",
        Fmt(m, 2) + " / " + Fmt(r, 2), Met(m <= 4 && r <= 4));
    Row("12c", "frames view fed " + size + " in 16-byte frames", "last MiB / first MiB", "<= 1.5",
        Fmt(g, 2), Met(g <= 1.5));
    Row("12d", "frames view fed " + size + " in 16-byte frames, every byte checked",
        "bytes lost or changed", "none", intact ? "none" : "SOME", Met(intact));
    const double e = bench::Median(enc);
    Row("12e", "encoding change on a " + size + " area, to the new paint", "ms", "<= 100", Fmt(e),
        Met(e >= 0 && e <= 100));
    const double lr = bench::Median(logRatio);
    Row("12f", "raw log of " + size + " vs a write() loop, log compared", "write() time / log time",
        ">= 0.5", Fmt(lr, 2) + (logIntact ? "" : " (log differs)"), Met(lr >= 0.5 && logIntact));
    const double s = bench::Median(search);
    Row("12g", "search " + size + " of the receive area, no match", "s", "< 1", Fmt(s, 3),
        Met(s >= 0 && s < 1));
    return 0;
}
