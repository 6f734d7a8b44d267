// SPDX-License-Identifier: GPL-3.0-or-later
// Saving a 100 MB receive area: the save path's writer (WriteSaveFile) against
// one plain write() of the same bytes into a file in the same folder. Runs
// alternate (and swap order every repetition); dirty pages are flushed
// between runs, outside the timing, so no run pays for another's writeback.
//
// Environment: ZCOM_BENCH_SAVE_MB (default 100), ZCOM_BENCH_REPS (default 5),
// ZCOM_BENCH_TMP (folder for the files, default $TMPDIR or /tmp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "window/save.h"

namespace {

// An empty variable counts as unset, so the search runs from ZCOM_BENCH_TMP through TMPDIR to
// /tmp. The choice decides which file system is measured. mkdtemp rewrites the six X characters in
// place, which is why it gets the string's own buffer.
std::string TempDir() {
    const char* base = std::getenv("ZCOM_BENCH_TMP");
    if (base == nullptr || *base == '\0')
        base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0')
        base = "/tmp";
    std::string tmpl = std::string(base) + "/zcom-bench-save-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return tmpl;
}

// syncfs accepts a descriptor of anything on the file system, so the folder itself is enough. It
// writes back the whole file system, not just this folder. If the folder cannot be opened, the
// step is skipped.
void Flush(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// Compares the length alone; the contents are not read back.
bool FileHas(const std::string& path, size_t size) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == size;
}

// Times open, write and close together, with no fsync. The bytes must go out in one write(): a
// short count gives -1, and Linux moves at most 2,147,479,552 bytes per call, so a size of 2148 MB
// or more ends here as a failure.
double RawWrite(const std::string& path, const std::string& bytes) {
    const double t0 = bench::Now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    const ssize_t w = write(fd, bytes.data(), bytes.size());
    close(fd);
    const double t1 = bench::Now();
    return w == static_cast<ssize_t>(bytes.size()) ? t1 - t0 : -1;
}

// The path conversion is inside the timing, the error message outside it.
double SaveWrite(const std::string& path, const std::string& bytes) {
    QString error;
    const double t0 = bench::Now();
    const bool ok = WriteSaveFile(QString::fromStdString(path), bytes, error);
    const double t1 = bench::Now();
    if (!ok)
        std::fprintf(stderr, "WriteSaveFile: %s\n", error.toLocal8Bit().constData());
    return ok ? t1 - t0 : -1;
}

}  // namespace

int main() {
    using namespace bench;
    const size_t size = EnvU64("ZCOM_BENCH_SAVE_MB", 100) * 1000000;
    const int reps = static_cast<int>(EnvU64("ZCOM_BENCH_REPS", 5));
    const Pattern pattern(Pattern::Text);
    std::string bytes(size, '\0');
    for (size_t off = 0; off < size; off += Pattern::kMaxChunk) {
        const size_t n = std::min(Pattern::kMaxChunk, size - off);
        std::copy_n(pattern.At(off), n, bytes.begin() + static_cast<ptrdiff_t>(off));
    }
    const std::string dir = TempDir();
    const std::string rawPath = dir + "/raw.txt";
    const std::string savePath = dir + "/save.txt";

    std::vector<double> ratio, rawRate, saveRate;
    bool ok = true;
    for (int i = 0; i < reps && ok; ++i) {
        double raw = 0, save = 0;
        for (int k = 0; k < 2; ++k) {
            // Even repetitions run the plain write first, odd ones the save: for i = 1 and k = 0
            // this compares true with false, so the save takes the first turn.
            const bool rawTurn = (k == 0) == (i % 2 == 0);
            Flush(dir);
            if (rawTurn) {
                raw = RawWrite(rawPath, bytes);
                ok = ok && raw > 0 && FileHas(rawPath, size);
                // Removing the file makes the next turn create a new one instead of truncating old
                // data, and leaves the folder empty for the final rmdir.
                unlink(rawPath.c_str());
            } else {
                save = SaveWrite(savePath, bytes);
                ok = ok && save > 0 && FileHas(savePath, size);
                unlink(savePath.c_str());
            }
        }
        if (!ok)
            break;
        // Above 1 means the save was faster. 0.10 s against 0.16 s gives 0.625; the limit of 0.5
        // lets the save take twice as long.
        ratio.push_back(raw / save);
        rawRate.push_back(MBps(size, raw));
        saveRate.push_back(MBps(size, save));
        std::fprintf(stderr, "save rep %d: write() %.3f s, WriteSaveFile %.3f s\n", i, raw, save);
    }
    Flush(dir);
    rmdir(dir.c_str());
    const std::string mb = std::to_string(size / 1000000) + " MB";
    // A failed run prints a single row and exits with 1. A ratio below the limit still exits with
    // 0; it shows in the row alone.
    if (!ok) {
        Row("6a", "save " + mb + " (WriteSaveFile)", "write() time / save time", ">= 0.5", "failed",
            "NO");
        return 1;
    }
    Row("6a", "save " + mb + ", one write()", "MB/s", "-", Fmt(Median(rawRate)), "-");
    Row("6b", "save " + mb + ", WriteSaveFile", "MB/s", "-", Fmt(Median(saveRate)), "-");
    const double r = Median(ratio);
    Row("6c", "save " + mb + ", WriteSaveFile vs one write()", "write() time / save time", ">= 0.5",
        Fmt(r, 2), Met(r >= 0.5));
    return 0;
}
