/*
 * Feeds a file to the port from a one-millisecond timer, handing over more only when the port's
 * queue has run empty. Start opens the file and fixes the total, Tick decides when and how much to
 * send, and SendBlock moves one block from file to port. The end of a send, whether finished,
 * cancelled or failed, goes through Stop, so the timer and the file are released together. With a
 * delay one block goes out at a time; without one, batches are sized by measured speed.
 */
#include "window/extension/raw_file_send.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

TRawFileSender::TRawFileSender(Port port, QObject* parent) : QObject(parent), P(std::move(port)) {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(1);
    connect(&Timer, &QTimer::timeout, this, &TRawFileSender::Tick);
}

bool TRawFileSender::Start(const QString& path, int blockSize, int delayMs, QString& error) {
    if (Running()) {
        error = QStringLiteral("A file is being sent already.");
        return false;
    }
    // The full native path is kept for the messages, while the file is opened by the path as
    // given.
    Path = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    File.setFileName(path);
    // isFile() is tested first, so a folder or a missing path never reaches open() and gets the
    // fallback text when the file holds no error.
    if (!QFileInfo(path).isFile() || !File.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2")
                    .arg(Path, File.error() != QFileDevice::NoError
                                   ? File.errorString()
                                   : QStringLiteral("It is not a file."));
        File.close();
        return false;
    }
    // The upper limit keeps a block's length within the 16-bit count that Write takes.
    BlockSize = std::clamp(blockSize, 1, kMaxBlock);
    DelayMs = std::max(0, delayMs);
    Buffer.resize(BlockSize);
    SentBytes = 0;
    // The size is fixed here: bytes added to the file later are not sent, and a file that shrinks
    // ends the send as failed.
    TotalBytes = File.size();
    Waiting = false;
    BatchBytes = 0;
    // The first batch: about kAheadMs at the port's baud rate (10 bits a
    // byte), until the line's own pace is known.
    Budget = std::clamp<qint64>(
        static_cast<qint64>(P.BaudRate ? P.BaudRate() : 9600) / 10 * kAheadMs / 1000, kMinBatch,
        kBatch);
    Clock.start();
    Timer.start();
    emit Progress(0, TotalBytes);
    return true;
}

void TRawFileSender::Cancel() {
    if (Running()) {
        Stop(Outcome::Cancelled, QStringLiteral("Sending \"%1\" cancelled at byte %2 of %3.")
                                     .arg(Path)
                                     .arg(SentBytes)
                                     .arg(TotalBytes));
    }
}

double TRawFileSender::BytesPerSecond() const {
    // This is the average since Start over the bytes the port accepted, which may still be queued.
    // It is 0 before the first start and within the first millisecond.
    const qint64 ms = Clock.isValid() ? Clock.elapsed() : 0;
    return ms > 0 ? static_cast<double>(SentBytes) * 1000.0 / static_cast<double>(ms) : 0.0;
}

void TRawFileSender::Tick() {
    // An empty file comes here on its first tick, so its Finished is emitted from the timer and
    // not from inside Start.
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
        // The delay counts from the first tick that finds the queue empty, not from the handover.
        // With 100 ms, a block that drains in 40 ms is followed by the next after about 140 ms.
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
        // At least 1 ms avoids a division by zero. If 576 bytes took 25 ms, the next budget is 576
        // * 50 / 25 = 1152 bytes; if they took 100 ms, it is 288.
        const qint64 ms = std::max<qint64>(1, BatchClock.elapsed());
        Budget = std::clamp<qint64>(BatchBytes * kAheadMs / ms, kMinBatch, kBatch);
    }
    BatchBytes = 0;
    BatchClock.start();
    while (SentBytes < TotalBytes && BatchBytes < Budget) {
        const qint64 before = SentBytes;
        // Passing the rest of the budget cuts the last block short, so a batch never exceeds it
        // even when the block size is larger. On false, Stop has already run and the state is left
        // alone.
        if (!SendBlock(Budget - BatchBytes)) {
            return;
        }
        BatchBytes += SentBytes - before;
    }
    emit Progress(SentBytes, TotalBytes);
}

bool TRawFileSender::SendBlock(qint64 most) {
    // On some systems an open file stays readable after it is deleted, so reading alone would not
    // show that it is gone.
    if (!QFileInfo::exists(File.fileName())) {
        Stop(Outcome::Failed,
             QStringLiteral("File \"%1\" vanished while being sent, at byte %2 of %3.")
                 .arg(Path)
                 .arg(SentBytes)
                 .arg(TotalBytes));
        return false;
    }
    const qint64 want = std::min({static_cast<qint64>(BlockSize), TotalBytes - SentBytes, most});
    const qint64 got = File.read(Buffer.data(), want);
    if (got < 0) {
        Stop(Outcome::Failed, QStringLiteral("Cannot read file \"%1\" at byte %2 of %3. %4")
                                  .arg(Path)
                                  .arg(SentBytes)
                                  .arg(TotalBytes)
                                  .arg(File.errorString()));
        return false;
    }
    if (got == 0) {
        Stop(Outcome::Failed,
             QStringLiteral("File \"%1\" ended at byte %2 of %3: it shrank while being sent.")
                 .arg(Path)
                 .arg(SentBytes)
                 .arg(TotalBytes));
        return false;
    }
    if (!P.Write(reinterpret_cast<const uint8_t*>(Buffer.constData()),
                 static_cast<uint16_t>(got))) {
        Stop(Outcome::Failed,
             P.Open()
                 ? QStringLiteral("The port refused the block at byte %2 of %3 of \"%1\" "
                                  "(its send queue is full).")
                       .arg(Path)
                       .arg(SentBytes)
                       .arg(TotalBytes)
                 : QStringLiteral("The port is closed: sending \"%1\" stopped at byte %2 of %3.")
                       .arg(Path)
                       .arg(SentBytes)
                       .arg(TotalBytes));
        return false;
    }
    // Bytes count only after the port took them, so the positions in the failure messages exclude
    // a refused block.
    SentBytes += got;
    emit Accepted(got);
    return true;
}

void TRawFileSender::Stop(Outcome outcome, const QString& message) {
    // The timer and file are closed before the signals go out, so slots see Running() as false.
    Timer.stop();
    File.close();
    emit Progress(SentBytes, TotalBytes);
    emit Finished(outcome, message);
}
