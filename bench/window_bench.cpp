// SPDX-License-Identifier: GPL-3.0-or-later
// Window ingest: the real TFrmMain with the real engine on Qt's offscreen
// platform, a pseudo-terminal as its port, bytes pushed into the pty's master
// as fast as it takes them.
//
// Each measurement runs in a child process of its own (so that its peak
// memory is its own), started by this program with the arguments
//   <kind> <MB>    kind: engine | text-on | text-off | hex-on | hex-off |
//                  text-on-panel
// "engine" is the engine alone: TComm with the window's Qt notification
// window, an OnReceiveData that only checks the bytes. The others are the
// window, text or hexadecimal display, auto-clean on or off; text-on-panel
// is text-on with the extension panel shown and nothing in it ticked (on its
// first page, or page ZCOM_BENCH_PANEL_TAB, 0 to 3). A child prints
// "RESULT <key> <value>" lines; without arguments this program runs every
// kind and size by turns, several repetitions, and prints the table rows.
//
// Figures per child:
//   rate      MB/s from the first byte pushed to the last byte handled;
//   growth    the GUI thread's CPU time for the last MB over that for the
//             first MB, and over the median of MBs 2 to 11 (the first one
//             carries the start: first paints, cold caches);
//   timer p99 the 99th percentile of the lateness of a 10 ms timer on the GUI
//             thread while the bytes arrive (and the longest);
//   memory    peak resident size (VmHWM) minus the size just before the port
//             opened, per received byte;
//   intact    every byte reached the handler in order and unchanged, and
//             (auto-clean off) the area holds exactly the stream (text) or
//             its "XX " digits (hex).
// The 100 MB text run with auto-clean off also times Button8Click saving
// the area, against one write() of the same bytes.
//
// The window's own line settings are used as they are (no XON/XOFF flow
// control, so the pty's line discipline passes the bytes straight through).
//
// Sizes are in MiB (2^20 bytes: whole 2048-byte blocks, so the last read does
// not wait out the interval time-out); rates in MB/s (10^6 bytes).
//
// Environment: ZCOM_BENCH_REPS (default 3; sizes up to 10 MiB get twice as
// many and one more), ZCOM_BENCH_SIZES (MiB, default
// "1 10 100"), ZCOM_BENCH_TRACE=1 (the time of every MB to stderr).
//
// With ZCOM_BENCH_PAINT_CHECK=1 (bench/run.sh window-x11 runs it so, under
// Xvfb with Qt's xcb platform) the program checks what the receive area
// paints during auto-cleaned floods instead: every 20 ms it looks at the
// area's last paint, which must show the lines at the end of the bytes the
// area held then (never an empty view of a non-empty area), and, when
// nothing arrived since, grabs the area from the X server, which must show
// ink. Sizes: ZCOM_BENCH_PAINT_SIZES (MiB, default "50"), repetitions
// ZCOM_BENCH_PAINT_REPS (default 2).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_util.h"
#include "serial/comm.h"
#include "serial/platform/platform.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/frm_main.h"
#include "window/qt_notify_window.h"
#include "window/receive_area.h"

namespace {

using bench::Now;
using bench::Pattern;
using bench::Result;

// Sizes count in MiB, so that a stream ends on a whole 2048-byte block and its
// last read does not wait out the 100 ms interval time-out. Rates are MB/s.
constexpr uint64_t kMB = 1 << 20;

// CPU time of the calling thread, in seconds.
double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Measures what reaches OnReceiveData (on the GUI thread): checks the bytes,
// times each MB in wall time and in the GUI thread's CPU time (everything
// the GUI thread did for that MB: handler, painting, event dispatch).
struct Intake {
    const Pattern* pattern = nullptr;
    uint64_t total = 0;
    uint64_t got = 0;
    bool mismatch = false;
    double start = 0;
    double lastAt = 0;
    std::vector<double> mbDone;  // time when MB k (1-based) was complete
    std::vector<double> mbCpu;   // GUI thread CPU time then
    double startCpu = 0;
    double handlerSeconds = 0;

    void Start() {
        start = Now();
        startCpu = ThreadCpu();
    }

    void Saw(const uint8_t* buf, uint16_t len) {
        if (!mismatch && pattern->Matching(got, buf, len) != len)
            mismatch = true;
        got += len;
        lastAt = Now();
        if (mbDone.size() < got / kMB) {
            const double cpu = ThreadCpu();
            while (mbDone.size() < got / kMB) {
                mbDone.push_back(lastAt);
                mbCpu.push_back(cpu);
            }
        }
    }
    bool Done() const { return got >= total || mismatch; }
    void Log(const char* what) const {
        if (std::getenv("ZCOM_BENCH_TRACE") == nullptr)
            return;
        for (int cpu = 0; cpu < 2; ++cpu) {
            const std::vector<double>& v = cpu ? mbCpu : mbDone;
            std::fprintf(stderr, "%s per MB, %s (ms):", what, cpu ? "GUI CPU" : "wall");
            double prev = cpu ? startCpu : start;
            for (double t : v) {
                std::fprintf(stderr, " %.1f", (t - prev) * 1000);
                prev = t;
            }
            std::fprintf(stderr, "\n");
        }
    }
    // The cost of the last MB over the cost of the first, and over the
    // median of MBs 2 to 11 (past the start-up of the first one).
    static double Growth(const std::vector<double>& v, double from, bool steady) {
        if (v.size() < 12)
            return NAN;
        const double last = v.back() - v[v.size() - 2];
        if (!steady)
            return last / (v[0] - from);
        std::vector<double> early;
        for (size_t i = 1; i < 11; ++i)
            early.push_back(v[i] - v[i - 1]);
        return last / bench::Median(early);
    }
    void Report() const {
        Result("growth", Growth(mbCpu, startCpu, false));
        Result("growth_steady", Growth(mbCpu, startCpu, true));
        Result("growth_wall", Growth(mbDone, start, false));
    }
};

// Lateness of a 10 ms timer, in ms, while `running`.
struct TimerProbe {
    QTimer timer;
    double last = 0;
    std::vector<double> late;
    TimerProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = Now();
            if (last > 0)
                late.push_back(std::max(0.0, (now - last) * 1000 - 10));
            last = now;
        });
    }
    void Start() {
        last = Now();
        timer.start();
    }
    void Stop() {
        timer.stop();
        if (std::getenv("ZCOM_BENCH_TRACE") == nullptr)
            return;
        std::vector<double> v = late;
        std::sort(v.rbegin(), v.rend());
        std::fprintf(stderr, "timer: %zu ticks, latest (ms):", v.size());
        for (size_t i = 0; i < v.size() && i < 8; ++i)
            std::fprintf(stderr, " %.1f", v[i]);
        std::fprintf(stderr, "\n");
    }
};

int RunEngine(uint64_t total) {
    const Pattern pattern(Pattern::Binary);
    bench::PtyPair pty;
    plat::IPlatform& platform = plat::SystemPlatform();
    QObject context;
    TComm comm(platform, QtNotifyWindowFactory(platform, &context));
    comm.SetCommName(pty.slaveName);
    // As the window has its Comm1: no XON/XOFF flow control.
    comm.SetOutx_XonXoffFlow(false);
    comm.SetInx_XonXoffFlow(false);
    Intake in;
    in.pattern = &pattern;
    in.total = total;
    comm.OnReceiveData = [&](TComm*, const uint8_t* buf, uint16_t len) {
        in.Saw(buf, len);
        if (in.Done())
            QCoreApplication::quit();
    };
    TimerProbe probe;
    const size_t base = bench::StatusBytes("VmRSS:");
    bench::ResetPeakRss();
    comm.OpenPort();
    if (comm.PortHandle() == nullptr)
        return 1;
    in.Start();
    probe.Start();
    bench::Feeder feeder(pty.master, pattern, total);
    QTimer::singleShot(300000, [] { QCoreApplication::exit(2); });
    const int code = QCoreApplication::exec();
    probe.Stop();
    feeder.Join();
    comm.ClosePort();
    in.Log("engine");
    Result("rate", bench::MBps(in.got, in.lastAt - in.start));
    Result("intact", code == 0 && !in.mismatch && in.got == total);
    in.Report();
    Result("timer_p99", bench::Percentile(probe.late, 99));
    Result("memory", static_cast<double>(bench::StatusBytes("VmHWM:") - base) / total);
    return 0;
}

// The area holds the "XX " digits of the first `total` bytes of the pattern.
bool AreaIsHexOf(const TReceiveArea& area, const Pattern& pattern, uint64_t total) {
    static const char digits[] = "0123456789ABCDEF";
    if (area.Size() != total * 3)
        return false;
    uint64_t at = 0;  // offset into the digits
    for (std::string_view piece : area.Pieces()) {
        for (const char c : piece) {
            const uint8_t b = pattern.Byte(at / 3);
            const char want = at % 3 == 0 ? digits[b >> 4] : at % 3 == 1 ? digits[b & 15] : ' ';
            if (c != want)
                return false;
            ++at;
        }
    }
    return at == total * 3;
}

bool AreaIsStream(const TReceiveArea& area, const Pattern& pattern, uint64_t total) {
    if (area.Size() != total)
        return false;
    uint64_t at = 0;
    for (std::string_view piece : area.Pieces()) {
        if (pattern.Matching(at, reinterpret_cast<const uint8_t*>(piece.data()), piece.size()) !=
            piece.size())
            return false;
        at += piece.size();
    }
    return at == total;
}

// Button8Click against one write() of the area's bytes, by turns.
void TimeSave(TFrmMain& w) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "zcom-bench-win-save-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return;
    const std::string dir = tmpl;
    w.edPath->setText(QString::fromStdString(dir + "/"));
    const std::string bytes = w.Memo1->Bytes();  // in one piece for the plain write()
    std::vector<double> ratio;
    for (int i = 0; i < 3; ++i) {
        sync();
        double t0 = Now();
        const int fd = open((dir + "/raw.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        close(fd);
        const double raw = Now() - t0;
        unlink((dir + "/raw.txt").c_str());
        sync();
        t0 = Now();
        w.Button8Click();
        const double save = Now() - t0;
        std::system(("rm -f " + dir + "/Rec*.txt").c_str());
        if (n == static_cast<ssize_t>(bytes.size()))
            ratio.push_back(raw / save);
    }
    rmdir(dir.c_str());
    Result("save_ratio", bench::Median(ratio));
}

// Samples what the receive area painted while the bytes arrive.
struct PaintProbe {
    TReceiveArea* area = nullptr;
    QTimer timer;
    int checks = 0;  // samples after a paint
    int misses = 0;  // paints that did not show the end of the area's bytes
    int grabs = 0;   // screen grabs of a paint that showed text
    int blank = 0;   // of those, grabs without ink

    explicit PaintProbe(TReceiveArea* a) : area(a) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { Sample(); });
    }

    void Sample() {
        const TReceiveArea::PaintedLines p = area->LastPaint();
        if (!p.painted) {
            return;
        }
        ++checks;
        if (p.modelSize > 0 && !(p.begin < p.end && p.end == p.modelSize)) {
            ++misses;
            std::fprintf(stderr, "paint: lines [%zu, %zu) of %zu bytes\n", p.begin, p.end,
                         p.modelSize);
        }
        if (p.changeCount != area->ChangeCount() || p.begin >= p.end) {
            return;  // the screen may show a later paint already
        }
        QString text;
        area->AppendShownText(p.begin, p.end, text);
        if (text.trimmed().isEmpty()) {
            return;
        }
        QWidget* vp = area->viewport();
        QWidget* top = vp->window();
        const QPoint at = vp->mapTo(top, QPoint(0, 0));
        const QImage shot =
            vp->screen()
                ->grabWindow(top->winId(), at.x(), at.y(), vp->width(), vp->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        ++grabs;
        const QRgb base = area->palette().color(QPalette::Base).rgb() & 0xFFFFFF;
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                if ((line[x] & 0xFFFFFF) != base) {
                    return;
                }
            }
        }
        ++blank;
        std::fprintf(stderr, "paint: the screen shows an empty area for [%zu, %zu)\n", p.begin,
                     p.end);
    }
};

int RunWindow(const std::string& kind, uint64_t total) {
    const bool hex = kind.rfind("hex", 0) == 0;
    const bool clean = kind.find("-on") != std::string::npos;
    const Pattern pattern(hex ? Pattern::Binary : Pattern::Text);
    bench::PtyPair pty;
    bench::QuietDialogs dialogs("window");
    const std::string port = pty.slaveName;
    TFrmMain w(plat::SystemPlatform(), dialogs, [port](std::vector<std::string>& names) {
        names = {port};
        return true;
    });
    AttachExtensionPanel(w);
    FrmMain = &w;
    w.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    w.cbRecHex->setChecked(hex);
    w.cbAutoClean->setChecked(clean);
    if (kind.find("-panel") != std::string::npos)
        w.btnExtension->click();  // the extension panel shown, nothing in it ticked
    if (const char* tab = std::getenv("ZCOM_BENCH_PANEL_TAB"))
        ExtensionPanelOf(w)->Tabs->setCurrentIndex(std::atoi(tab));
    Intake in;
    in.pattern = &pattern;
    in.total = total;
    TReceiveDataEvent handler = w.Comm1->OnReceiveData;
    w.Comm1->OnReceiveData = [&](TComm* sender, const uint8_t* buf, uint16_t len) {
        in.Saw(buf, len);
        const double t0 = Now();
        handler(sender, buf, len);
        const double spent = Now() - t0;
        in.handlerSeconds += spent;
        if (spent > 0.005 && std::getenv("ZCOM_BENCH_TRACE") != nullptr) {
            std::fprintf(stderr, "slow block at %.1f MiB: %.1f ms\n",
                         static_cast<double>(in.got) / kMB, spent * 1000);
        }
        if (in.Done())
            QCoreApplication::quit();
    };
    TimerProbe probe;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const bool paintCheck = std::getenv("ZCOM_BENCH_PAINT_CHECK") != nullptr;
    PaintProbe paints(w.Memo1);
    if (paintCheck) {
        const double until = Now() + 10;
        while (!(w.windowHandle() && w.windowHandle()->isExposed()) && Now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        paints.timer.start();
    }
    const size_t base = bench::StatusBytes("VmRSS:");
    bench::ResetPeakRss();
    w.btnSwitchClick();
    if (w.Comm1->PortHandle() == nullptr) {
        std::fprintf(stderr, "window: port %s did not open\n", port.c_str());
        return 1;
    }
    in.Start();
    probe.Start();
    bench::Feeder feeder(pty.master, pattern, total);
    QTimer::singleShot(300000, [] { QCoreApplication::exit(2); });
    const int code = QCoreApplication::exec();
    probe.Stop();
    paints.timer.stop();
    const double rate = bench::MBps(in.got, in.lastAt - in.start);
    // Let the window paint what it was given, as a person would see it.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const size_t peak = bench::StatusBytes("VmHWM:");
    feeder.Join();

    bool intact = code == 0 && !in.mismatch && in.got == total && w.RxCount == int32_t(total);
    if (!clean) {
        intact = intact && (hex ? AreaIsHexOf(*w.Memo1, pattern, total)
                                : AreaIsStream(*w.Memo1, pattern, total));
    }
    in.Log(kind.c_str());
    Result("rate", rate);
    Result("intact", intact);
    in.Report();
    Result("timer_p99", bench::Percentile(probe.late, 99));
    Result("timer_max", bench::Percentile(probe.late, 100));
    Result("memory", static_cast<double>(peak - base) / total);
    Result("handler_share", in.handlerSeconds / (in.lastAt - in.start));
    if (paintCheck) {
        Result("paint_checks", paints.checks);
        Result("paint_misses", paints.misses);
        Result("paint_grabs", paints.grabs);
        Result("paint_blank", paints.blank);
    }
    if (!clean && !hex && total >= 100 * kMB)
        TimeSave(w);
    w.btnSwitchClick();
    FrmMain = nullptr;
    std::fprintf(stderr, "window %s %llu MiB: %d message boxes\n", kind.c_str(),
                 static_cast<unsigned long long>(total / kMB), dialogs.boxes);
    return 0;
}

// --- The driver -------------------------------------------------------------

using bench::Results;

bool RunChild(const char* self, const std::string& kind, uint64_t mb, Results& out) {
    std::string echo;
    const bool ok =
        bench::RunResults(std::string(self) + " " + kind + " " + std::to_string(mb), out, echo);
    std::fprintf(stderr, "window %s %llu MiB:%s\n", kind.c_str(),
                 static_cast<unsigned long long>(mb), echo.c_str());
    return ok && out.count("rate") != 0;
}

// The paint check under an X server: auto-cleaned floods of text and hex.
int DrivePaint(const char* self) {
    using namespace bench;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_PAINT_REPS", 2));
    std::vector<uint64_t> sizes;
    {
        const char* s = std::getenv("ZCOM_BENCH_PAINT_SIZES");
        std::istringstream in(s != nullptr && *s != '\0' ? s : "50");
        uint64_t mb;
        while (in >> mb)
            sizes.push_back(mb);
    }
    bool failed = false;
    char id = 'r';
    for (const char* mode : {"text", "hex"}) {
        const std::string kind = std::string(mode) + "-on";
        double checks = 0, misses = 0, grabs = 0, blank = 0;
        bool intact = true;
        for (int rep = 0; rep < reps; ++rep) {
            for (uint64_t mb : sizes) {
                Results r;
                if (!RunChild(self, kind, mb, r) || r.count("paint_checks") == 0) {
                    failed = true;
                    intact = false;
                    continue;
                }
                intact = intact && r["intact"] == 1;
                checks += r["paint_checks"];
                misses += r["paint_misses"];
                grabs += r["paint_grabs"];
                blank += r["paint_blank"];
            }
        }
        std::string sizeList;
        for (uint64_t mb : sizes)
            sizeList += (sizeList.empty() ? "" : " / ") + std::to_string(mb);
        const bool met = intact && checks > 0 && grabs > 0 && misses == 0 && blank == 0;
        Row(std::string("4") + id++,
            std::string(mode) + ", auto-clean on, " + sizeList + " MiB, X server (Xvfb)",
            "paints showing the end of the area / screen grabs with text", "all / all",
            Fmt(checks - misses, 0) + " of " + Fmt(checks, 0) + " / " + Fmt(grabs - blank, 0) +
                " of " + Fmt(grabs, 0),
            Met(met));
        failed = failed || !met;
    }
    return failed ? 1 : 0;
}

int Drive(const char* self) {
    using namespace bench;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 3));
    std::vector<uint64_t> sizes;
    {
        const char* s = std::getenv("ZCOM_BENCH_SIZES");
        std::istringstream in(s != nullptr && *s != '\0' ? s : "1 10 100");
        uint64_t mb;
        while (in >> mb)
            sizes.push_back(mb);
    }
    const std::vector<std::string> kinds = {"engine",   "text-on", "hex-on",
                                            "text-off", "hex-off", "text-on-panel"};
    // figures[kind][mb][key] = values over the repetitions
    std::map<std::string, std::map<uint64_t, std::map<std::string, std::vector<double>>>> fig;
    bool failed = false;
    // Small runs are short and noisy but cheap: they get more repetitions.
    const int smallReps = 2 * reps + 1;
    for (int rep = 0; rep < smallReps; ++rep) {
        for (uint64_t mb : sizes) {
            if (rep >= reps && mb > 10)
                continue;
            Results engine;
            for (const auto& kind : kinds) {
                Results r;
                if (!RunChild(self, kind, mb, r)) {
                    failed = true;
                    fig[kind][mb]["intact"].push_back(0);
                    continue;
                }
                for (const auto& [k, v] : r)
                    fig[kind][mb][k].push_back(v);
                if (kind == "engine")
                    engine = r;
                if (kind.find("-on") != std::string::npos && engine.count("rate")) {
                    fig[kind][mb]["vs_engine"].push_back(r["rate"] / engine["rate"]);
                }
            }
        }
    }
    auto med = [&](const std::string& kind, uint64_t mb, const std::string& key) {
        return Median(fig[kind][mb][key]);
    };
    auto allSizes = [&](const std::string& kind, const std::string& key, int decimals) {
        std::string s;
        for (uint64_t mb : sizes) {
            if (!s.empty())
                s += " / ";
            s += Fmt(med(kind, mb, key), decimals);
        }
        return s;
    };
    auto allMet = [&](const std::string& kind, const std::string& key, double goal) {
        for (uint64_t mb : sizes) {
            if (!(med(kind, mb, key) >= goal))
                return false;
        }
        return true;
    };
    std::string sizeList;
    for (uint64_t mb : sizes)
        sizeList += (sizeList.empty() ? "" : " / ") + std::to_string(mb);
    sizeList += " MiB";
    const uint64_t big = sizes.back();
    const std::string bigMB = std::to_string(big) + " MiB";

    auto intactAll = [&](const std::string& kind) {
        for (uint64_t mb : sizes) {
            for (double v : fig[kind][mb]["intact"]) {
                if (v != 1)
                    return false;
            }
        }
        return true;
    };

    Row("4a", "engine only (Qt notification window), " + sizeList, "MB/s", "-",
        allSizes("engine", "rate", 1), "-");
    char id = 'b';
    for (const char* mode : {"text", "hex"}) {
        const std::string on = std::string(mode) + "-on";
        const std::string off = std::string(mode) + "-off";
        const double memGoal = std::string(mode) == "text" ? 4 : 12;
        auto next = [&] { return std::string("4") + id++; };
        Row(next(), std::string(mode) + ", auto-clean on, " + sizeList, "MB/s", "-",
            allSizes(on, "rate", 1), "-");
        Row(next(), std::string(mode) + ", auto-clean on vs engine only, " + sizeList, "ratio",
            ">= 0.5", allSizes(on, "vs_engine", 2), Met(allMet(on, "vs_engine", 0.5)));
        Row(next(), std::string(mode) + ", auto-clean on, " + bigMB, "timer delay p99, ms", "-",
            Fmt(med(on, big, "timer_p99"), 1), "-");
        Row(next(), std::string(mode) + ", auto-clean off, " + sizeList, "MB/s", "-",
            allSizes(off, "rate", 1), "-");
        const bool intact = intactAll(off) && intactAll(on);
        Row(next(), std::string(mode) + ", auto-clean on and off, every byte checked",
            "bytes lost or changed", "none", intact ? "none" : "SOME", Met(intact));
        const double growth = med(off, big, "growth");
        const double steady = med(off, big, "growth_steady");
        Row(next(), std::string(mode) + ", auto-clean off, " + bigMB,
            "growth: GUI CPU of last MB / first MB (/ median of MB 2-11)", "<= 1.5",
            Fmt(growth, 2) + " (" + Fmt(steady, 2) + ")", Met(growth <= 1.5 && steady <= 1.5));
        const double p99 = med(off, big, "timer_p99");
        Row(next(), std::string(mode) + ", auto-clean off, " + bigMB, "timer delay p99, ms",
            "<= 50", Fmt(p99, 1), Met(p99 <= 50));
        const double mem = med(off, big, "memory");
        Row(next(), std::string(mode) + ", auto-clean off, " + bigMB,
            "peak memory per received byte, B", "<= " + Fmt(memGoal, 0), Fmt(mem, 2),
            Met(mem <= memGoal));
    }
    Row("4t", "text, auto-clean on, " + bigMB + ", extension panel hidden / shown (nothing ticked)",
        "longest timer delay, ms", "-",
        Fmt(med("text-on", big, "timer_max"), 1) + " / " +
            Fmt(med("text-on-panel", big, "timer_max"), 1),
        "-");
    if (!fig["text-off"][big]["save_ratio"].empty()) {
        const double r = med("text-off", big, "save_ratio");
        Row("6d", "save the " + bigMB + " text area (Button8Click) vs one write()",
            "write() time / save time", ">= 0.5", Fmt(r, 2), Met(r >= 0.5));
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return std::getenv("ZCOM_BENCH_PAINT_CHECK") != nullptr ? DrivePaint(argv[0])
                                                                : Drive(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string kind = argv[1];
    const uint64_t total = std::strtoull(argv[2], nullptr, 10) * kMB;
    if (kind == "engine")
        return RunEngine(total);
    return RunWindow(kind, total);
}
