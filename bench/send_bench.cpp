// SPDX-License-Identifier: GPL-3.0-or-later
// The extension panel's send tools in the real window on Qt's offscreen
// platform.
//
//   preview   a 1 MiB send area (text lines, and the same as hex digits),
//             CRC-32 and CR LF on: the time from a key press in the area
//             until the preview shows the new bytes, over 30 keystrokes
//             (median and the slowest).
//   raw       a raw file send of ZCOM_BENCH_RAW_MB MiB (default 64; 1024 for
//             the 1 GiB run) through a pseudo-terminal whose other end
//             echoes every byte back: rate, every byte sent and echoed
//             exactly, peak memory above the size before the send, a 10 ms
//             GUI timer's lateness p99. Then a second send of the same file
//             is cancelled after 1 s: the time from the cancel until the
//             line falls quiet, and whether the Tx count equals the bytes
//             that reached the line.
//   sequence  two command-list entries with 1 ms delays, repeating, for
//             ZCOM_BENCH_SEQ_S seconds (default 10; 600 for the 10-minute
//             run): sends per second and resident memory growth.
//
// Each runs in a child process of its own (so that its peak memory is its
// own); the driver prints the table rows.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "serial/platform/platform.h"
#include "window/dialogs.h"
#include "window/extension/command_tools.h"
#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"
#include "window/frm_main.h"

namespace {

using bench::Now;
using bench::Result;

constexpr uint64_t kMiB = 1 << 20;

// Handling one event can post others, so several passes are made. The count is fixed: nothing here
// waits for a timer that is not yet due.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// Needs AttachExtensionPanel(w) to have run first, since the panel and the cast result are
// dereferenced directly.
TSendTools& ToolsOf(TFrmMain& w) {
    return *qobject_cast<TSendTools*>(ExtensionPanelOf(w)->SendPage);
}

// Types into the real send area and waits for the preview widget to change. The port list is
// emptied, as no line is needed. FrmMain points at the local window, so it must be cleared before
// the function returns and the window is destroyed.
int RunPreview() {
    bench::QuietDialogs dialogs("send");
    TFrmMain w(plat::SystemPlatform(), dialogs, [](std::vector<std::string>& names) {
        names.clear();
        return true;
    });
    AttachExtensionPanel(w);
    FrmMain = &w;
    w.show();
    w.btnExtension->click();
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->SendPage);
    Settle();
    TSendTools& t = ToolsOf(w);
    t.cbChecksum->setCurrentIndex(static_cast<int>(TChecksum::Crc32));
    t.cbLineEnding->setCurrentIndex(static_cast<int>(TLineEnding::CRLF));
    int updates = 0;
    // The counter is how the timing loop learns that the preview was rewritten, without looking at
    // its contents.
    QObject::connect(t.edPreview, &QPlainTextEdit::textChanged, [&] { ++updates; });

    for (const bool hex : {false, true}) {
        QString text;
        while (text.size() < static_cast<qsizetype>(kMiB)) {
            const int n = static_cast<int>(text.size() / 64);
            QString line =
                hex ? QStringLiteral("%1 ").arg(n % 256, 2, 16, QLatin1Char('0')).repeated(21)
                    : QStringLiteral("line %1 ").arg(n, 8, 10, QLatin1Char('0'));
            while (line.size() < 63) {
                line += QLatin1Char(static_cast<char>('a' + line.size() % 26));
            }
            text += line.left(63) + QLatin1Char('\n');
        }
        w.cbsendHex->setChecked(hex);
        w.Memo2->setPlainText(text);
        w.Memo2->setFocus();
        w.Memo2->moveCursor(QTextCursor::End);
        Settle();
        std::vector<double> ms;
        for (int i = 0; i < 30; ++i) {
            // Read before the key is sent, so that an update made inside sendEvent counts too and
            // the loop below ends at once.
            const int before = updates;
            const double t0 = Now();
            const Qt::Key key = hex ? Qt::Key_A : Qt::Key_X;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                            hex ? QStringLiteral("a") : QStringLiteral("x"));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier,
                              hex ? QStringLiteral("a") : QStringLiteral("x"));
            QApplication::sendEvent(w.Memo2, &press);
            QApplication::sendEvent(w.Memo2, &release);
            // Gives up after 5 s. A key that changes nothing is then recorded as about 5000 ms,
            // which fails the limit on the slowest keystroke instead of hanging the run.
            while (updates == before && Now() - t0 < 5) {
                QCoreApplication::processEvents();
            }
            ms.push_back((Now() - t0) * 1000);
        }
        const qsizetype size = t.Preview().Bytes.size();
        std::fprintf(stderr, "preview %s: %lld bytes\n", hex ? "hex" : "text",
                     static_cast<long long>(size));
        Result(hex ? "hex_median" : "text_median", bench::Median(ms));
        Result(hex ? "hex_max" : "text_max", *std::max_element(ms.begin(), ms.end()));
    }
    FrmMain = nullptr;
    return 0;
}

// The far end of the line: reads what the window sends, checks it against
// the file, counts it and writes it back.
struct EchoEnd {
    // Borrowed: the destructor ends the thread but does not close the descriptor.
    int fd;
    // Held by reference and read from the thread, so the array must outlive this object and stay
    // unchanged. A null array turns the comparison off.
    const QByteArray& file;
    // Bytes read since the last Reset, and at the same time the offset in the file where the next
    // block must match. Atomic, like the fields below, because the GUI thread reads it while the
    // thread writes it.
    std::atomic<uint64_t> got{0};
    std::atomic<bool> mismatch{false};
    std::atomic<bool> stop{false};
    // When the latest block was read, on the clock of Now(); 0 until the first one.
    std::atomic<double> lastAt{0};
    std::thread thread;

    EchoEnd(int master, const QByteArray& f) : fd(master), file(f) {
        // Without O_NONBLOCK a write of the echo into a full line could block, and the thread
        // would not see stop. The thread is started after this, when the other fields are
        // initialised.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        thread = std::thread([this] { Run(); });
    }
    // Both polls time out after 20 ms, so the join is short. RunRaw and RunSequence declare this
    // object after the pty and the window, so the thread has ended before either is destroyed.
    ~EchoEnd() {
        stop = true;
        thread.join();
    }
    // Call it while the line is silent: a block still arriving would be counted, and compared,
    // from offset 0 of the new send.
    void Reset() {
        got = 0;
        mismatch = false;
    }
    void Run() {
        std::vector<char> buf(65536);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // A timeout or an error goes back to the loop condition, which is where stop is
            // noticed.
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0) {
                continue;
            }
            const uint64_t at = got.load();
            // The length is tested first, so memcmp does not read past the end of the file. A
            // mismatch stays set until Reset, and the bytes are still counted and echoed.
            if (!file.isNull() &&
                (at + static_cast<uint64_t>(n) > static_cast<uint64_t>(file.size()) ||
                 std::memcmp(file.constData() + at, buf.data(), static_cast<size_t>(n)) != 0)) {
                mismatch = true;
            }
            // Counted before the echo is written, so the figure is what reached the far end,
            // whatever has come back so far.
            got += static_cast<uint64_t>(n);
            lastAt = Now();
            // write may take part of the block, so it goes on from done. Nothing is read
            // meanwhile: if the window is slow to take the echo, the line fills and holds back its
            // sending too.
            for (ssize_t done = 0; done < n && !stop;) {
                const ssize_t m = write(fd, buf.data() + done, static_cast<size_t>(n - done));
                if (m > 0) {
                    done += m;
                } else {
                    pollfd q{fd, POLLOUT, 0};
                    poll(&q, 1, 20);
                }
            }
        }
    }
};

// Makes two sends of the same file over one pseudo-terminal: the first runs to its end for rate,
// contents, memory and timer, the second is cancelled. Returns 1 if the file, the port or the
// start of a send fails.
int RunRaw(uint64_t mib) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.bin"));
    // The file: a fixed pattern of every byte value but XON and XOFF,
    // written in pieces; a copy is kept to check what the line carries.
    QByteArray file;
    {
        const bench::Pattern pattern(bench::Pattern::Binary);
        file.resize(static_cast<qsizetype>(mib * kMiB));
        // Copies whole chunks with no shorter last one, so the file size has to be a multiple of
        // kMaxChunk.
        for (uint64_t at = 0; at < mib * kMiB; at += bench::Pattern::kMaxChunk) {
            std::memcpy(file.data() + at, pattern.At(at), bench::Pattern::kMaxChunk);
        }
        // The inner block closes the file before the sender opens it by its path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
            return 1;
        }
    }
    bench::PtyPair pty;
    bench::QuietDialogs dialogs("send");
    const std::string port = pty.slaveName;
    TFrmMain w(plat::SystemPlatform(), dialogs, [port](std::vector<std::string>& names) {
        names = {port};
        return true;
    });
    AttachExtensionPanel(w);
    FrmMain = &w;
    w.show();
    Settle();
    // The echo is counted and checked, not shown: the area would keep it all.
    if (w.ShowData) {
        w.btnStopShowClick();
    }
    uint64_t echoed = 0;
    bool echoMismatch = false;
    // The window's own handler is kept and called last, so its receive path still runs. The
    // wrapper is in place before the port is opened and so sees the echo from the first byte.
    // echoed and echoMismatch are plain variables, which relies on the handler running on the
    // thread of the wait loop below.
    TReceiveDataEvent handler = w.Comm1->OnReceiveData;
    w.Comm1->OnReceiveData = [&](TComm* sender, const uint8_t* buf, uint16_t len) {
        if (echoed + len > static_cast<uint64_t>(file.size()) ||
            std::memcmp(file.constData() + echoed, buf, len) != 0) {
            echoMismatch = true;
        }
        echoed += len;
        handler(sender, buf, len);
    };
    w.btnSwitchClick();
    if (w.Comm1->PortHandle() == nullptr) {
        return 1;
    }
    TSendTools& t = ToolsOf(w);
    t.spBlockSize->setValue(65535);
    EchoEnd far(pty.master, file);

    QTimer probe;
    std::vector<double> late;
    double last = 0;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = Now();
        // Ticks 25 ms apart count as 15 ms late; an early tick counts as 0.
        late.push_back(std::max(0.0, (now - last) * 1000 - 10));
        last = now;
    });
    Settle();
    // Taken after the file's copy and the window exist, so neither counts as growth during the
    // send.
    const size_t base = bench::StatusBytes("VmRSS:");
    bench::ResetPeakRss();
    const double t0 = Now();
    if (!t.SendRawFile(path)) {
        return 1;
    }
    // Set just before the timer starts; otherwise the first tick would be measured from 0 and
    // swamp the percentile.
    last = Now();
    probe.start();
    // The sender finishing is not enough, as the last echoes are still on their way back. Lost
    // bytes would keep echoed short for good, hence the limit of an hour.
    while ((t.RawSender->Running() || echoed < static_cast<uint64_t>(file.size())) &&
           Now() - t0 < 3600) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Ends when the last block reached the far end, so the echo's way back is not part of the
    // rate.
    const double seconds = far.lastAt.load() - t0;
    probe.stop();
    const size_t peak = bench::StatusBytes("VmHWM:");
    // Needs matching contents in both directions and three equal counts: read at the far end,
    // echoed to the window, and shown as Tx. The Tx count is compared as int32_t; 1024 MiB is
    // 1,073,741,824 and fits.
    const bool intact = !far.mismatch && !echoMismatch && far.got == mib * kMiB &&
                        echoed == mib * kMiB && w.TxCount == static_cast<int32_t>(mib * kMiB);
    Result("rate", bench::MBps(mib * kMiB, seconds));
    Result("intact", intact);
    // Both sizes are unsigned, so a peak below the base is taken as 0 rather than wrapping to a
    // huge number.
    Result("memory_mb", static_cast<double>(peak > base ? peak - base : 0) / 1e6);
    Result("timer_p99", bench::Percentile(late, 99));

    // Cancel.
    far.Reset();
    // The far end's count, the window's counters and echoed must all restart from 0 together: the
    // first two are compared after the cancel, and the last is the handler's offset in the file.
    w.Button5Click();  // counters to 0
    echoed = 0;
    if (!t.SendRawFile(path)) {
        return 1;
    }
    const double s0 = Now();
    while (Now() - s0 < 1.0 && t.RawSender->Running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double c0 = Now();
    t.btnRawCancel->click();
    // Read with no events processed in between, so the sender must have stopped by the time
    // click() returns.
    const bool stopped = !t.RawSender->Running();
    // Quiet: nothing reached the line for 300 ms.
    while (Now() - std::max(c0, far.lastAt.load()) < 0.3) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The 300 ms of silence are not included: a last block 12 ms after the click gives 12, and one
    // before the click gives 0.
    const double quiet = std::max(0.0, far.lastAt.load() - c0) * 1000;
    Result("cancel_ms", quiet);
    // After a cancel in mid-file, the window's count, the sender's count and the far end's count
    // must be the same number, and what arrived must be an unchanged beginning of the file.
    Result("cancel_count_true", stopped && !far.mismatch &&
                                    static_cast<uint64_t>(w.TxCount) == far.got.load() &&
                                    static_cast<uint64_t>(t.RawSender->Sent()) == far.got.load());
    w.btnSwitchClick();
    FrmMain = nullptr;
    return 0;
}

// A repeating sequence of two entries with 1 ms delays for `seconds`: sends
// per second against the 1000 the delays ask for, and resident memory at the
// end against after the first second.
int RunSequence(uint64_t seconds) {
    bench::PtyPair pty;
    bench::QuietDialogs dialogs("send");
    const std::string port = pty.slaveName;
    TFrmMain w(plat::SystemPlatform(), dialogs, [port](std::vector<std::string>& names) {
        names = {port};
        return true;
    });
    AttachExtensionPanel(w);
    FrmMain = &w;
    w.show();
    Settle();
    w.btnSwitchClick();
    if (w.Comm1->PortHandle() == nullptr) {
        return 1;
    }
    const QByteArray none;
    EchoEnd far(pty.master, none);  // drains; the check is off (nothing to compare)
    auto& c = *qobject_cast<TCommandTools*>(ExtensionPanelOf(w)->CommandPage);
    // The first entry is text ending in CR LF, 4 bytes on the line; the second is 6 bytes given in
    // hex plus a 2-byte CRC. The 1 in each is its delay in ms. The values go by position, so they
    // must follow the field order of TCommandEntry.
    c.SetEntries({TCommandEntry{QStringLiteral("a"), QStringLiteral("AT"), false, TLineEnding::CRLF,
                                TChecksum::None, 1, true},
                  TCommandEntry{QStringLiteral("b"), QStringLiteral("01 03 00 00 00 01"), true,
                                TLineEnding::None, TChecksum::Crc16Modbus, 1, true}});
    c.cbSeqRepeat->setChecked(true);
    c.StartSequence();
    const double t0 = Now();
    size_t rssAt1 = 0;
    while (Now() - t0 < static_cast<double>(seconds) && c.SequenceRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // 0 means not sampled yet. Leaving out the first second keeps start-up allocations out of
        // the growth, so the run has to last longer than a second for the difference to mean
        // anything.
        if (rssAt1 == 0 && Now() - t0 >= 1) {
            rssAt1 = bench::StatusBytes("VmRSS:");
        }
    }
    // Read before StopSequence, so it tells whether the sequence was still going by itself at the
    // end.
    const bool running = c.SequenceRunning();
    const double elapsed = Now() - t0;
    const uint64_t sends = c.SequenceSends();
    c.StopSequence();
    const size_t rssEnd = bench::StatusBytes("VmRSS:");
    Result("seq_rate", static_cast<double>(sends) / elapsed);
    Result("seq_ran", running);
    // Converted before subtracting, so memory that shrank gives a negative figure.
    Result("seq_growth_mb", (static_cast<double>(rssEnd) - static_cast<double>(rssAt1)) / 1e6);
    w.btnSwitchClick();
    FrmMain = nullptr;
    return 0;
}

using bench::Results;

// Starts this same program again with args, which main maps to one of the three kinds, and
// collects the figures it reported. The child's other output goes to stderr under its arguments.
bool RunChild(const char* self, const std::string& args, Results& out) {
    std::string echo;
    const bool ok = bench::RunResults(std::string(self) + " " + args, out, echo);
    std::fprintf(stderr, "send %s:%s\n", args.c_str(), echo.c_str());
    return ok;
}

int Drive(const char* self) {
    using namespace bench;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 3));
    const uint64_t mib = EnvU64("ZCOM_BENCH_RAW_MB", 64);
    const uint64_t seqSeconds = EnvU64("ZCOM_BENCH_SEQ_S", 10);
    // Holds one value per successful child for each name. The names used in the rows below must
    // match those the children pass to Result.
    std::map<std::string, std::vector<double>> fig;
    bool failed = false;
    for (int rep = 0; rep < reps; ++rep) {
        for (const std::string& args : {std::string("preview"), "raw " + std::to_string(mib),
                                        "sequence " + std::to_string(seqSeconds)}) {
            Results r;
            if (!RunChild(self, args, r)) {
                failed = true;
                continue;
            }
            for (const auto& [k, v] : r) {
                fig[k].push_back(v);
            }
        }
    }
    auto med = [&](const char* k) { return Median(fig[k]); };
    // With no values this is NAN, and every <= comparison with NAN is false, so a missing figure
    // cannot meet its limit.
    auto worst = [&](const char* k) {
        return fig[k].empty() ? NAN : *std::max_element(fig[k].begin(), fig[k].end());
    };
    // Flags arrive as numbers, 1 for true. The empty case is tested apart because all_of on an
    // empty range is true.
    auto all = [&](const char* k) {
        return !fig[k].empty() &&
               std::all_of(fig[k].begin(), fig[k].end(), [](double v) { return v == 1; });
    };
    // The limit applies to the slowest keystroke of all repetitions; the median is there for
    // information.
    Row("11a", "preview, 1 MiB text send area, CRC-32 + CR LF, keystroke to preview",
        "ms median (slowest)", "<= 50",
        Fmt(med("text_median")) + " (" + Fmt(worst("text_max")) + ")",
        Met(worst("text_max") <= 50));
    Row("11b", "preview, 1 MiB hex send area, CRC-32 + CR LF, keystroke to preview",
        "ms median (slowest)", "<= 50", Fmt(med("hex_median")) + " (" + Fmt(worst("hex_max")) + ")",
        Met(worst("hex_max") <= 50));
    const std::string size = std::to_string(mib) + " MiB";
    Row("11c", "raw file send " + size + ", 65535 B blocks, echoed", "MB/s", "-", Fmt(med("rate")),
        "-");
    Row("11d", "raw file send " + size + ", sent and echoed bytes checked", "bytes lost or changed",
        "none", all("intact") ? "none" : "SOME", Met(all("intact")));
    Row("11e", "raw file send " + size, "peak memory above start, MB", "<= 50",
        Fmt(worst("memory_mb")), Met(worst("memory_mb") <= 50));
    Row("11f", "raw file send " + size, "timer delay p99, ms", "<= 50", Fmt(worst("timer_p99")),
        Met(worst("timer_p99") <= 50));
    Row("11g", "raw file send, cancel to the line falling quiet", "ms (slowest)", "<= 100",
        Fmt(worst("cancel_ms")), Met(worst("cancel_ms") <= 100));
    Row("11h", "raw file send, cancelled: Tx count = bytes on the line", "true", "yes",
        all("cancel_count_true") ? "yes" : "NO", Met(all("cancel_count_true")));
    const std::string secs = std::to_string(seqSeconds) + " s";
    Row("11i", "sequence, 2 entries, 1 ms delays, repeating, " + secs,
        "sends per second (asked: 1000)", ">= 900", Fmt(med("seq_rate")),
        Met(med("seq_rate") >= 900));
    // Growth counts only if the sequence was still running at the end of every repetition, since
    // one that stopped early would show little growth.
    Row("11j", "sequence, 1 ms delays, " + secs,
        "resident memory growth after the first second, MB", "<= 5", Fmt(worst("seq_growth_mb")),
        Met(worst("seq_growth_mb") <= 5 && all("seq_ran")));
    // Tells whether the children ran, not whether the limits were met.
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments this process is the driver and needs no QApplication; the children create
    // their own.
    if (argc == 1) {
        return Drive(argv[0]);
    }
    // Qt picks the platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string kind = argv[1];
    if (kind == "preview") {
        return RunPreview();
    }
    if (kind == "sequence" && argc > 2) {
        return RunSequence(std::strtoull(argv[2], nullptr, 10));
    }
    if (kind == "raw" && argc > 2) {
        return RunRaw(std::strtoull(argv[2], nullptr, 10));
    }
    std::fprintf(stderr, "usage: %s [preview | raw MiB]\n", argv[0]);
    return 2;
}
