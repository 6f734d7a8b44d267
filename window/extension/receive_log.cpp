/*
 * Collects log output in a memory buffer and writes it to the file when 256 KiB have gathered, on
 * Flush and on Stop. Raw received bytes go straight to the buffer; text frames first gather in a
 * pending frame and are formatted once their end is known. An open file is what marks the log as
 * running, so a failed write ends the log by closing it.
 */
#include "window/extension/receive_log.h"

#include "window/frame_model.h"

TReceiveLog::~TReceiveLog() {
    QString ignored;
    Stop(ignored);
}

bool TReceiveLog::Start(const QString& path, Format format, bool append, QString& error) {
    QString ignored;
    Stop(ignored);
    file_.setFileName(path);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!file_.open(mode)) {
        error = file_.errorString();
        return false;
    }
    path_ = path;
    format_ = format;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    // When appending, the existing length counts too, so Size() covers the whole file. Sequential
    // devices such as pipes have no size.
    written_ = file_.isSequential() ? 0 : static_cast<uint64_t>(file_.size());
    pending_ = false;
    pendingBytes_.clear();
    return true;
}

bool TReceiveLog::Stop(QString& error) {
    if (!Running()) {
        return true;
    }
    bool ok = WritePending(error) && Flush(error);
    // A failed write has already closed the file in Fail, so it is closed here only if still open.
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
    // The message is taken first, because closing the file can reset it. Dropping the buffers
    // keeps a later Stop from writing them again.
    error = file_.errorString();
    buffer_.clear();
    pending_ = false;
    pendingBytes_.clear();
    file_.close();
    return false;
}

bool TReceiveLog::Flush(QString& error) {
    if (!Running()) {
        return true;
    }
    if (!buffer_.empty()) {
        const auto n = static_cast<qint64>(buffer_.size());
        if (file_.write(buffer_.data(), n) != n) {
            return Fail(error);
        }
        written_ += buffer_.size();
        buffer_.clear();
    }
    if (!file_.flush()) {
        return Fail(error);
    }
    return true;
}

bool TReceiveLog::WritePending(QString& error) {
    if (!pending_) {
        return true;
    }
    frames::AppendFrameText(buffer_, pendingTx_, pendingTime_,
                            reinterpret_cast<const uint8_t*>(pendingBytes_.data()),
                            pendingBytes_.size());
    pending_ = false;
    pendingBytes_.clear();
    return buffer_.size() < kBufferBytes || Flush(error);
}

bool TReceiveLog::CloseFrame(QString& error) {
    return !Running() || WritePending(error);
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
        return buffer_.size() < kBufferBytes || Flush(error);
    }
    if (newFrame && !WritePending(error)) {
        return false;
    }
    // Direction and time come from the frame's first block; later blocks only add bytes.
    if (!pending_) {
        pending_ = true;
        pendingTx_ = tx;
        pendingTime_ = timeMs;
    }
    pendingBytes_.append(reinterpret_cast<const char*>(data), n);
    return open || WritePending(error);
}
