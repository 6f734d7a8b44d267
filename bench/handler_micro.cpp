// SPDX-License-Identifier: GPL-3.0-or-later
// What one received block costs the GUI thread, measured with Google
// Benchmark on the real window (offscreen platform, no port open):
//   - Comm1ReceiveData with a 2048-byte block, text and hex display, auto-clean
//     on and off (off: the area is cleared every 8 MiB of input so that the
//     run stays small; the cost of a large area is the window benchmark's);
//   - AppendHex of 2048 bytes (the hex display's formatting);
//   - one paint of a full receive area.
// Repetitions run in random interleaving; the rows give the medians.
//
// Environment: ZCOM_BENCH_REPS (repetitions, default 5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "serial/platform/platform.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/frm_main.h"
#include "window/hex.h"
#include "window/receive_area.h"

namespace {

// Drives one real form through Google Benchmark and prints the medians as result rows. main builds
// the form, publishes it through this pointer and only then runs the registered benchmarks; the
// receive and paint ones reach the form from here, while the AppendHex one needs only a block.
// Collect files each median under a name/argument key, and main looks those keys up to print the
// rows. The pointer does not own the form, which is a local of main.
TFrmMain* window = nullptr;

// Copies the bytes out, because the pattern is a local that ends with this call.
std::vector<uint8_t> Block(bool hex) {
    const bench::Pattern p(hex ? bench::Pattern::Binary : bench::Pattern::Text);
    return std::vector<uint8_t>(p.At(0), p.At(0) + 2048);
}

void Receive(benchmark::State& state, bool hex, bool clean) {
    TFrmMain& w = *window;
    w.cbRecHex->setChecked(hex);
    w.cbAutoClean->setChecked(clean);
    w.Button6Click();
    // Handles events left by the set-up before timing starts, so that they are not charged to the
    // first blocks.
    QCoreApplication::processEvents();
    const std::vector<uint8_t> block = Block(hex);
    size_t n = 0;
    for (auto _ : state) {
        w.Comm1ReceiveData(w.Comm1.get(), block.data(), static_cast<uint16_t>(block.size()));
        // 4096 blocks of 2048 bytes are 8 MiB. The clear runs inside the timed loop, so its cost
        // is spread over those 4096 iterations.
        if (++n % 4096 == 0)
            w.Button6Click();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
    w.Button6Click();
    QCoreApplication::processEvents();
}

void BM_ReceiveText(benchmark::State& s) {
    Receive(s, false, s.range(0) != 0);
}
void BM_ReceiveHex(benchmark::State& s) {
    Receive(s, true, s.range(0) != 0);
}
// The argument is the auto-clean state, 1 on and 0 off, and becomes the part after the slash in
// the keys main looks up.
BENCHMARK(BM_ReceiveText)->Arg(1)->Arg(0);
BENCHMARK(BM_ReceiveHex)->Arg(1)->Arg(0);

void BM_AppendHex(benchmark::State& state) {
    const std::vector<uint8_t> block = Block(true);
    std::string out;
    for (auto _ : state) {
        // Keeps the string's capacity, so later iterations measure formatting rather than
        // allocation.
        out.clear();
        AppendHex(out, block.data(), block.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_AppendHex);

void BM_PaintFullArea(benchmark::State& state) {
    TFrmMain& w = *window;
    const bool hex = state.range(0) != 0;
    w.cbRecHex->setChecked(hex);
    w.cbAutoClean->setChecked(false);
    w.Button6Click();
    const std::vector<uint8_t> block = Block(hex);
    // Puts in 512 * 2048 bytes, 1 MiB of input, before timing; auto-clean is off for this fill.
    for (int i = 0; i < 512; ++i) {
        w.Comm1ReceiveData(w.Comm1.get(), block.data(), static_cast<uint16_t>(block.size()));
    }
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // repaint() paints at once, where update() would only post a request that Qt may merge
        // with others.
        w.Memo1->viewport()->repaint();
    }
    w.Button6Click();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_PaintFullArea)->Arg(0)->Arg(1);

// Collects the median of each benchmark, in microseconds.
class Collect : public benchmark::BenchmarkReporter {
  public:
    std::map<std::string, double> median;
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Other aggregates, such as the mean and standard deviation, arrive here too and are
            // passed over.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                // The multiplier is units per second: for nanoseconds 1e6 / 1e9 = 0.001, so 2500
                // ns becomes 2.5 us.
                const double toMicro = 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
                median[r.run_name.function_name + "/" + r.run_name.args] =
                    r.GetAdjustedRealTime() * toMicro;
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform when constructed; a value already
    // set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::QuietDialogs dialogs("micro");
    TFrmMain w(plat::SystemPlatform(), dialogs, [](std::vector<std::string>& names) {
        names = {"/dev/null"};
        return true;
    });
    AttachExtensionPanel(w);
    window = &w;
    w.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    const std::string reps =
        "--benchmark_repetitions=" + std::to_string(bench::EnvU64("ZCOM_BENCH_REPS", 5));
    std::vector<std::string> args = {argv[0], reps, "--benchmark_enable_random_interleaving=true",
                                     "--benchmark_report_aggregates_only=true",
                                     "--benchmark_min_time=0.2"};
    // The caller's flags follow the defaults, so a repeated flag overrides them.
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // These pointers lead into the strings of args, so args must be complete by now and must not
    // grow afterwards.
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    int n = static_cast<int>(cargs.size());
    benchmark::Initialize(&n, cargs.data());
    Collect collect;
    benchmark::RunSpecifiedBenchmarks(&collect);
    benchmark::Shutdown();
    window = nullptr;

    auto us = [&](const std::string& key) {
        auto it = collect.median.find(key);
        // A benchmark without a median, such as one filtered out, shows as NAN instead of a
        // made-up figure.
        return it == collect.median.end() ? NAN : it->second;
    };
    auto row = [&](const char* id, const std::string& what, const std::string& key) {
        const double t = us(key);
        // Bytes per microsecond equal MB/s: 4 us per block gives 2048 / 4 = 512.
        bench::Row(id, what, "us per 2048 B block (MB/s bound)", "-",
                   bench::Fmt(t, 1) + " (" + bench::Fmt(2048 / t, 0) + ")", "-");
    };
    row("7a", "Comm1ReceiveData, text, auto-clean on", "BM_ReceiveText/1");
    row("7b", "Comm1ReceiveData, text, auto-clean off", "BM_ReceiveText/0");
    row("7c", "Comm1ReceiveData, hex, auto-clean on", "BM_ReceiveHex/1");
    row("7d", "Comm1ReceiveData, hex, auto-clean off", "BM_ReceiveHex/0");
    // This benchmark takes no argument, so its key ends at the slash.
    row("7e", "AppendHex", "BM_AppendHex/");
    bench::Row(
        "7f", "paint of a full receive area, text / hex", "us", "-",
        bench::Fmt(us("BM_PaintFullArea/0"), 0) + " / " + bench::Fmt(us("BM_PaintFullArea/1"), 0),
        "-");
    return 0;
}
