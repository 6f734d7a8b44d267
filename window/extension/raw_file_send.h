// SPDX-License-Identifier: GPL-3.0-or-later
// Sending a file's bytes unchanged: read and handed to the port in blocks on
// the GUI thread's timer, never more than one batch ahead of the port, so a
// file of any size goes out in constant memory while the window keeps
// running. Without a delay a batch is what the line carries in about
// kAheadMs (measured from the previous batch), so that a cancel stops the
// line soon after, also on a slow port.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class TRawFileSender : public QObject {
    Q_OBJECT
  public:
    // What the sender needs of the port: hand a block over (false: refused),
    // whether everything handed over has gone out, whether it is open, its
    // baud rate (for the first batch; unset: 9600).
    struct Port {
        std::function<bool(const uint8_t* data, uint16_t count)> Write;
        std::function<bool()> QueueEmpty;
        std::function<bool()> Open;
        std::function<uint32_t()> BaudRate;
    };
    enum class Outcome { Done, Cancelled, Failed };

    static constexpr int kMaxBlock = 65535;
    // With no delay, a batch of kMinBatch to kBatch bytes is handed over
    // each time the port's queue has run empty.
    static constexpr qint64 kBatch = 256 * 1024;
    static constexpr qint64 kMinBatch = 64;
    static constexpr qint64 kAheadMs = 50;

    explicit TRawFileSender(Port port, QObject* parent = nullptr);

    // Starts sending `path` in blocks of `blockSize` bytes (1..kMaxBlock),
    // with `delayMs` between a block having gone out and the next one. False
    // with `error` when the file cannot be opened or a send is running.
    bool Start(const QString& path, int blockSize, int delayMs, QString& error);
    // Stops at once; what the port already took still goes out.
    void Cancel();

    bool Running() const { return Timer.isActive(); }
    qint64 Sent() const { return SentBytes; }  // bytes the port accepted
    qint64 Total() const { return TotalBytes; }
    double BytesPerSecond() const;
    QString FileName() const { return Path; }

  signals:
    void Accepted(qint64 count);  // the port took `count` more bytes
    void Progress(qint64 sent, qint64 total);
    // The send ended; `message` says what stopped it and where (empty when
    // done).
    void Finished(TRawFileSender::Outcome outcome, const QString& message);

  private:
    void Tick();
    // Hands the next block (at most `most` bytes) over; false when the send
    // has ended.
    bool SendBlock(qint64 most = kMaxBlock);
    void Stop(Outcome outcome, const QString& message);

    Port P;
    QTimer Timer;
    QFile File;
    QString Path;
    QByteArray Buffer;
    QElapsedTimer Clock;
    qint64 SentBytes = 0;
    qint64 TotalBytes = 0;
    int BlockSize = 4096;
    int DelayMs = 0;
    bool Waiting = false;      // a block is out; waiting for the queue to run empty
    QElapsedTimer Drained;     // since the queue ran empty after the last block
    QElapsedTimer BatchClock;  // since the last batch was handed over
    qint64 BatchBytes = 0;
    qint64 Budget = kMinBatch;  // the next batch's size
};
