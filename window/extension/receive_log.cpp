// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/receive_log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>

#include "window/frame_model.h"
#include "window/save.h"

// Keeps a log file of port traffic, collecting output in memory and writing it in large chunks.
// Raw bytes go straight into buffer_; text frames first gather in pendingBytes_, and WritePiece()
// formats them into buffer_, which WriteBuffer() empties into the file. The open file is itself
// the running state: Fail() closes it, after which Add(), Flush() and CloseFrame() do nothing and
// return true. An error is therefore returned just once, by the call that met it.
TReceiveLog::~TReceiveLog() {
    QString ignored;
    Stop(ignored);
}

bool TReceiveLog::Open(QFile::OpenMode mode, Format format, QString& error) {
    // The open is skipped for a file that is already open when it gets here.
    if (!file_.isOpen() && !file_.open(mode)) {
        error = file_.errorString();
        return false;
    }
    path_ = QFileInfo(file_.fileName()).absoluteFilePath();
    format_ = format;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    // When appending, the count starts at the existing length, so Size() covers the whole file and
    // not just this run.
    written_ = file_.isSequential() ? 0 : static_cast<uint64_t>(file_.size());
    pending_ = false;
    pendingBytes_.clear();
    return true;
}

bool TReceiveLog::Start(const QString& path, Format format, bool append, QString& error) {
    QString ignored;
    Stop(ignored);
    file_.setFileName(path);
    // This must be asked before opening, since opening creates the file.
    created_ = !QFileInfo::exists(path);
    return Open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate), format,
                error);
}

bool TReceiveLog::StartNew(const std::function<QString(int)>& nameFor, Format format,
                           QString& error) {
    QString ignored;
    Stop(ignored);
    created_ = true;
    return OpenNewFile(file_, nameFor, error) && Open(QIODevice::WriteOnly, format, error);
}

bool TReceiveLog::Stop(QString& error) {
    if (!Running()) {
        return true;
    }
    // The waiting piece is formatted first so that the flush carries it out too. Either step may
    // fail and close the file, hence the second Running() test.
    bool ok = WritePiece(error) && Flush(error);
    if (Running()) {
        file_.close();
        if (ok && file_.error() != QFileDevice::NoError) {
            error = file_.errorString();
            ok = false;
        }
    }
    return ok;
}

bool TReceiveLog::Fail(QString& error) {
    return Fail(error, WriteErrorText(file_));
}

bool TReceiveLog::Fail(QString& error, const QString& why) {
    error = why;
    buffer_.clear();
    pending_ = false;
    pendingBytes_.clear();
    // A log that never got a byte into the plain file it made leaves no
    // empty file behind.
    const bool remove =
        created_ && written_ == 0 && !file_.isSequential() && QFileInfo(file_.fileName()).isFile();
    file_.close();
    if (remove) {
        file_.remove();
    }
    return false;
}

bool TReceiveLog::WriteBuffer(QString& error) {
    if (buffer_.empty()) {
        return true;
    }
    errno = 0;
    const auto n = static_cast<qint64>(buffer_.size());
    if (file_.write(buffer_.data(), n) != n || !file_.flush()) {
        return Fail(error);
    }
    // Grows only after a complete write, so that Fail() can take 0 to mean that no buffer reached
    // the file.
    written_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool TReceiveLog::Flush(QString& error) {
    if (!Running()) {
        return true;
    }
    // A piece gets one flush of grace, so a short frame can still be written whole. With flushes
    // at 1 s and 2 s, bytes that arrive at 0.3 s are marked by the first and written by the
    // second, unless the frame ends earlier.
    if (pending_ && !pendingBytes_.empty()) {
        if (waited_ && !WritePiece(error)) {
            return false;
        }
        waited_ = true;
    }
    if (!WriteBuffer(error)) {
        return false;
    }
    errno = 0;
    if (!file_.flush()) {
        return Fail(error);
    }
    // Writes can keep succeeding on a file whose name is gone, so only this lookup notices the
    // loss.
    if (!file_.isSequential() && !QFileInfo::exists(path_)) {
        created_ = false;  // whatever has the name now is not the log's
        return Fail(error, QCoreApplication::translate("TReceiveLog", "日志文件已被删除或移走"));
    }
    return true;
}

bool TReceiveLog::WritePiece(QString& error) {
    // Writes the bytes of the open frame that wait; the frame stays open.
    if (!pending_ || (pendingBytes_.empty() && continued_)) {
        // Having no bytes ends it here only if part of the frame is already written; a frame
        // without any data is still formatted once.
        return true;
    }
    frames::AppendFrameText(buffer_, pendingTx_, pendingTime_,
                            reinterpret_cast<const uint8_t*>(pendingBytes_.data()),
                            pendingBytes_.size(), continued_);
    continued_ = true;
    waited_ = false;
    pendingBytes_.clear();
    return buffer_.size() < kBufferBytes || WriteBuffer(error);
}

bool TReceiveLog::CloseFrame(QString& error) {
    if (!Running()) {
        return true;
    }
    const bool ok = WritePiece(error);
    pending_ = false;
    return ok;
}

bool TReceiveLog::Add(bool tx, const uint8_t* data, size_t n, int64_t timeMs, bool newFrame,
                      bool open, QString& error) {
    if (!Running()) {
        return true;
    }
    if (format_ == Format::Raw) {
        if (tx) {
            return true;  // the raw log holds what was received
        }
        buffer_.append(reinterpret_cast<const char*>(data), n);
        return buffer_.size() < kBufferBytes || WriteBuffer(error);
    }
    if (newFrame && !CloseFrame(error)) {
        return false;
    }
    // A frame also begins here without newFrame when none is open, for instance after CloseFrame()
    // ended the last one.
    if (!pending_) {
        pending_ = true;
        pendingTx_ = tx;
        continued_ = false;
    }
    while (n > 0) {
        if (pendingBytes_.empty()) {
            pendingTime_ = timeMs;
            waited_ = false;
        }
        // At least one byte always fits, because a full piece never outlasts the call that filled
        // it.
        const size_t k = std::min(n, kPieceBytes - pendingBytes_.size());
        pendingBytes_.append(reinterpret_cast<const char*>(data), k);
        data += k;
        n -= k;
        // A full piece goes out early only if more bytes follow or may follow. A closed frame of
        // 10000 bytes becomes pieces of 4096, 4096 and 1808, while one of exactly 4096 is left to
        // CloseFrame() and stays whole.
        if (pendingBytes_.size() == kPieceBytes && (n > 0 || open) && !WritePiece(error)) {
            return false;
        }
    }
    return open || CloseFrame(error);
}
