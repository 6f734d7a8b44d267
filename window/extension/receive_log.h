// SPDX-License-Identifier: GPL-3.0-or-later
// TReceiveLog: the continuous log. Raw (.bin: the received bytes exactly)
// or text (.log: each frame's rows as the frames view shows them, sent
// frames included). Writes are buffered; Flush() writes what is buffered,
// and the owner calls it at least once a second and on stop, so the file
// holds every byte within a second whatever the line does. A failed write
// ends the log; what was written before stays in the file.
//
// In the text log a frame that is still growing is written in pieces: at
// most kPieceBytes bytes wait for the frame's end, and a flush writes a piece
// that waited through the flush before it. A piece after the first one
// continues the frame; its header carries a '+' after the direction
// ("[12:00:01.250] RX+ 4096  ..."), its length counts its own bytes and its
// time is that of its first block.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class TReceiveLog {
  public:
    enum class Format { Raw, Text };
    static constexpr size_t kPieceBytes = 4096;

    ~TReceiveLog();

    // Opens `path` (created or replaced, or appended to with `append`); false
    // with the system's message in `error`, and no log, when it cannot be.
    bool Start(const QString& path, Format format, bool append, QString& error);
    // Opens a new file, the first free one of nameFor(1), nameFor(2), ...
    // (never replacing a file); false with the system's message in `error`.
    bool StartNew(const std::function<QString(int)>& nameFor, Format format, QString& error);
    // Flushes and closes; false with `error` when the last write failed (the
    // log is stopped either way).
    bool Stop(QString& error);
    bool Running() const { return file_.isOpen(); }
    const QString& Path() const { return path_; }
    Format LogFormat() const { return format_; }
    // Bytes in the file and in the buffer.
    uint64_t Size() const { return written_ + buffer_.size(); }
    // Memory held for bytes not yet in the file.
    size_t Held() const { return buffer_.capacity() + pendingBytes_.capacity(); }

    // A block in the frame order of the frames view: `newFrame` begins a
    // frame, `open` says the frame may still grow. False when a write failed
    // (the log then stops; `error` tells why).
    bool Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame, bool open,
             QString& error);
    // Writes out what is buffered, with the piece of an open frame that
    // already waited through the last flush. False when the write failed or
    // the file is gone (deleted while the log ran).
    bool Flush(QString& error);
    // The open frame ends here (its silence came).
    bool CloseFrame(QString& error);

  private:
    static constexpr size_t kBufferBytes = 256 * 1024;
    bool Open(QFile::OpenMode mode, Format format, QString& error);
    bool WritePiece(QString& error);
    bool WriteBuffer(QString& error);
    bool Fail(QString& error);
    bool Fail(QString& error, const QString& why);

    QFile file_;
    QString path_;
    Format format_ = Format::Raw;
    bool created_ = false;  // the log made the file (removed when it fails empty)
    std::string buffer_;
    uint64_t written_ = 0;
    // Text: the frame being written and its bytes not yet written.
    bool pending_ = false;
    bool pendingTx_ = false;
    bool continued_ = false;  // a piece of this frame is written
    bool waited_ = false;     // the piece waited through a flush
    int64_t pendingTime_ = 0;
    std::string pendingBytes_;
};
