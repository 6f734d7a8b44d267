// TReceiveLog: the continuous log. Raw (.bin: the received bytes exactly)
// or text (.log: each frame's rows as the frames view shows them, sent
// frames included). Writes are buffered; Flush() writes what is buffered,
// and the owner calls it at least once a second and on stop. A failed write
// ends the log; what was written before stays in the file.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <string>

class TReceiveLog {
  public:
    enum class Format { Raw, Text };

    ~TReceiveLog();

    // Opens `path` (created or replaced, or appended to with `append`); false
    // with the system's message in `error`, and no log, when it cannot be.
    bool Start(const QString& path, Format format, bool append, QString& error);
    // Flushes and closes; false with `error` when the last write failed (the
    // log is stopped either way).
    bool Stop(QString& error);
    bool Running() const { return file_.isOpen(); }
    const QString& Path() const { return path_; }
    Format LogFormat() const { return format_; }
    // Bytes in the file and in the buffer.
    uint64_t Size() const { return written_ + buffer_.size(); }

    // A block in the frame order of the frames view: `newFrame` begins a
    // frame, `open` says the frame may still grow. False when a write failed
    // (the log then stops; `error` tells why).
    bool Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame, bool open,
             QString& error);
    // Writes out what is buffered (a frame still open is written at Stop, or
    // when its end is known).
    bool Flush(QString& error);
    // The open frame ends here (its silence came).
    bool CloseFrame(QString& error);

  private:
    static constexpr size_t kBufferBytes = 256 * 1024;
    bool WritePending(QString& error);
    bool Fail(QString& error);

    QFile file_;
    QString path_;
    Format format_ = Format::Raw;
    std::string buffer_;
    uint64_t written_ = 0;
    // Text: the frame not yet written.
    bool pending_ = false;
    bool pendingTx_ = false;
    int64_t pendingTime_ = 0;
    std::string pendingBytes_;
};
