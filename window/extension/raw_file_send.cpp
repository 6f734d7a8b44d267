// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/raw_file_send.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

// Sends a file to a port from a 1 ms timer, without blocking the event loop. Start() opens the
// file and sets the pace, then each Tick() hands over more only once the port's queue has run
// empty: one block when a delay is set, otherwise a batch of blocks sized by measured speed.
// SendBlock() moves the bytes and advances SentBytes, which the end test, the progress signals and
// the messages all rely on. Completion, cancelling and failures after the start all end in Stop().
TRawFileSender::TRawFileSender(Port port, QObject* parent) : QObject(parent), P(std::move(port)) {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(1);
    connect(&Timer, &QTimer::timeout, this, &TRawFileSender::Tick);
}

bool TRawFileSender::Start(const QString& path, int blockSize, int delayMs, QString& error) {
    if (Running()) {
        error = tr("已有文件在发送中。");
        return false;
    }
    Path = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    File.setFileName(path);
    if (!QFileInfo(path).isFile() || !File.open(QIODevice::ReadOnly)) {
        error = tr("无法打开文件“%1”。%2")
                    .arg(Path, File.error() != QFileDevice::NoError ? File.errorString()
                                                                    : tr("它不是文件。"));
        File.close();
        return false;
    }
    // The upper limit keeps every read within the uint16_t count that Write takes, so the cast in
    // SendBlock() loses nothing.
    BlockSize = std::clamp(blockSize, 1, kMaxBlock);
    DelayMs = std::max(0, delayMs);
    Buffer.resize(BlockSize);
    SentBytes = 0;
    TotalBytes = File.size();
    Waiting = false;
    BatchBytes = 0;
    // The first batch: about kAheadMs at the port's baud rate (10 bits a
    // byte), until the line's own pace is known.
    Budget = std::clamp<qint64>(
        static_cast<qint64>(P.BaudRate ? P.BaudRate() : 9600) / 10 * kAheadMs / 1000, kMinBatch,
        kBatch);
    Clock.start();
    // The active timer is also what Running() reports, so it starts only after the file is open
    // and the counters are reset.
    Timer.start();
    emit Progress(0, TotalBytes);
    return true;
}

void TRawFileSender::Cancel() {
    if (Running()) {
        Stop(Outcome::Cancelled, tr("发送“%1”已取消，于第 %2 字节（共 %3 字节）。")
                                     .arg(Path)
                                     .arg(SentBytes)
                                     .arg(TotalBytes));
    }
}

double TRawFileSender::BytesPerSecond() const {
    const qint64 ms = Clock.isValid() ? Clock.elapsed() : 0;
    // Within the first millisecond there is no time to divide by, and the rate is given as 0.
    return ms > 0 ? static_cast<double>(SentBytes) * 1000.0 / static_cast<double>(ms) : 0.0;
}

void TRawFileSender::Tick() {
    // An empty file passes this test on the first tick and so ends as done without any block being
    // written.
    if (SentBytes >= TotalBytes) {
        // Everything handed over: done once it has gone out, or at once when
        // the port closes meanwhile (what it took is counted either way).
        if (!P.Open() || P.QueueEmpty()) {
            Stop(Outcome::Done, QString());
        }
        return;
    }
    if (!P.QueueEmpty()) {
        return;
    }
    if (DelayMs > 0) {
        // The delay counts from the first tick that finds the queue empty, not from the handover,
        // so the time a block spends on the line is not part of it.
        if (Waiting) {
            Waiting = false;
            Drained.start();
        }
        if (Drained.isValid() && Drained.elapsed() < DelayMs) {
            return;
        }
        if (SendBlock()) {
            Waiting = true;
            Drained.invalidate();
            emit Progress(SentBytes, TotalBytes);
        }
        return;
    }
    // No delay: batches sized to what the line took in about kAheadMs, from
    // how fast the previous batch went out, so that a cancel (or a closed
    // port) leaves little behind in the port's queue even on a slow line.
    if (BatchBytes > 0) {
        // At least 1 ms is assumed so that the division is defined. For example, 115200 baud gives
        // a first batch of 115200 / 10 * 50 / 1000 = 576 bytes; if that took 60 ms to go out, the
        // next is 576 * 50 / 60 = 480.
        const qint64 ms = std::max<qint64>(1, BatchClock.elapsed());
        Budget = std::clamp<qint64>(BatchBytes * kAheadMs / ms, kMinBatch, kBatch);
    }
    BatchBytes = 0;
    BatchClock.start();
    while (SentBytes < TotalBytes && BatchBytes < Budget) {
        const qint64 before = SentBytes;
        // The rest of the budget caps the last block: with blocks of 4096 and a budget of 10000,
        // the batch goes out as 4096, 4096 and 1808. On false the send has already ended and
        // reported itself, so nothing more is emitted.
        if (!SendBlock(Budget - BatchBytes)) {
            return;
        }
        BatchBytes += SentBytes - before;
    }
    emit Progress(SentBytes, TotalBytes);
}

bool TRawFileSender::SendBlock(qint64 most) {
    // An open handle can stay readable after its file is deleted, so the name is looked up before
    // every block.
    if (!QFileInfo::exists(File.fileName())) {
        Stop(Outcome::Failed, tr("文件“%1”在发送中消失，于第 %2 字节（共 %3 字节）。")
                                  .arg(Path)
                                  .arg(SentBytes)
                                  .arg(TotalBytes));
        return false;
    }
    const qint64 want = std::min({static_cast<qint64>(BlockSize), TotalBytes - SentBytes, most});
    const qint64 got = File.read(Buffer.data(), want);
    if (got < 0) {
        Stop(Outcome::Failed, tr("无法读取文件“%1”，于第 %2 字节（共 %3 字节）。%4")
                                  .arg(Path)
                                  .arg(SentBytes)
                                  .arg(TotalBytes)
                                  .arg(File.errorString()));
        return false;
    }
    // Callers come here only with bytes left to send, so reading none means the end came before
    // the size taken at the start.
    if (got == 0) {
        Stop(Outcome::Failed, tr("文件“%1”结束于第 %2 字节（共 %3 字节）：发送中文件变短了。")
                                  .arg(Path)
                                  .arg(SentBytes)
                                  .arg(TotalBytes));
        return false;
    }
    if (!P.Write(reinterpret_cast<const uint8_t*>(Buffer.constData()),
                 static_cast<uint16_t>(got))) {
        Stop(Outcome::Failed,
             P.Open() ? tr("端口拒绝了“%1”第 %2 字节（共 %3 字节）起的一块（发送队列已满）。")
                            .arg(Path)
                            .arg(SentBytes)
                            .arg(TotalBytes)
                      : tr("端口已关闭：发送“%1”停止于第 %2 字节（共 %3 字节）。")
                            .arg(Path)
                            .arg(SentBytes)
                            .arg(TotalBytes));
        return false;
    }
    // Counted only after the port accepted the block. A read shorter than asked is fine, as the
    // next block continues from there.
    SentBytes += got;
    emit Accepted(got);
    return true;
}

// The timer stops before the signals go out, so a slot on Finished already sees Running() as
// false.
void TRawFileSender::Stop(Outcome outcome, const QString& message) {
    Timer.stop();
    File.close();
    emit Progress(SentBytes, TotalBytes);
    emit Finished(outcome, message);
}
