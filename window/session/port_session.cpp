// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/session/port_session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaMethod>
#include <QStringList>

#include "serial/platform/platform.h"
#include "window/platform/open_failure.h"
#include "window/send_text.h"

namespace {

const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopNames[] = {"1", "1.5", "2"};

}  // namespace

TPortSession::TPortSession(TComm& comm, plat::IPlatform& platform, QObject* parent)
    : QObject(parent), Comm_(comm), Platform_(platform) {}

bool TPortSession::Open() {
    OpenFailure_.clear();
    OpenErrorCode_ = 0;
    OpenSystemError_ = 0;
    Comm_.OpenPort();
    if (Comm_.PortHandle() == nullptr) {
        NoteOpenFailure();
        Comm_.ClosePort();
        return false;
    }
    ++OpenCount_;
    TxPending_.clear();
    ReadBack();
    return true;
}

void TPortSession::Close() {
    Comm_.ClosePort();
    TxPending_.clear();
}

bool TPortSession::Reopen() {
    // As Open, but a refusal after the device was found is a failed reopen
    // here, not an error for the message loop to show.
    try {
        return Open();
    } catch (const ECommsError&) {
        Comm_.ClosePort();
        return false;
    }
}

void TPortSession::NoteOpenFailure() {
    // OpenPort returns at once when the device does not open: the last error
    // on this thread is still the open's.
    OpenErrorCode_ = Platform_.GetLastError();
    OpenSystemError_ = Platform_.GetLastSystemError();
    OpenFailure_ = Comm_.CommName().empty()
                       ? QCoreApplication::translate("TPortSession", "没有选择端口")
                       : OpenFailureText(OpenErrorCode_, OpenSystemError_);
}

void TPortSession::ReadBack() {
    // The component applies the settings and keeps no result: what the
    // device holds now tells what it took.
    Refused_.clear();
    const TLineSettings asked{Comm_.BaudRate(), Comm_.Parity(), Comm_.ByteSize(), Comm_.StopBits()};
    Device_ = asked;
    plat::DCB dcb;
    if (!Platform_.GetCommState(Comm_.PortHandle(), dcb) || dcb.ByteSize < 5 || dcb.ByteSize > 8 ||
        dcb.Parity > plat::SPACEPARITY || dcb.StopBits > plat::TWOSTOPBITS) {
        return;  // cannot tell
    }
    Device_ = TLineSettings{dcb.BaudRate, static_cast<TParity>(dcb.Parity),
                            static_cast<TByteSize>(dcb.ByteSize - 5),
                            static_cast<TStopBits>(dcb.StopBits)};
    QStringList refused;
    if (Device_.BaudRate != asked.BaudRate) {
        refused << QCoreApplication::translate("TPortSession", "波特率 %1 被设备拒绝")
                       .arg(asked.BaudRate);
    }
    if (Device_.Parity != asked.Parity) {
        refused << QCoreApplication::translate("TPortSession", "校验位 %1 被设备拒绝")
                       .arg(QLatin1String(kParityNames[static_cast<int>(asked.Parity)]));
    }
    if (Device_.ByteSize != asked.ByteSize) {
        refused << QCoreApplication::translate("TPortSession", "数据位 %1 被设备拒绝")
                       .arg(static_cast<int>(asked.ByteSize) + 5);
    }
    if (Device_.StopBits != asked.StopBits) {
        refused << QCoreApplication::translate("TPortSession", "停止位 %1 被设备拒绝")
                       .arg(QLatin1String(kStopNames[static_cast<int>(asked.StopBits)]));
    }
    Refused_ = refused.join(QCoreApplication::translate("TPortSession", "，"));
}

size_t TPortSession::Send(const QByteArray& bytes) {
    return Send(reinterpret_cast<const uint8_t*>(bytes.constData()),
                static_cast<size_t>(bytes.size()));
}

size_t TPortSession::Send(const uint8_t* data, size_t n) {
    // Written blocks are echoed to the tools only while block times are on
    // and someone listens.
    const bool echo = Comm_.BlockTimes() &&
                      isSignalConnected(QMetaMethod::fromSignal(&TPortSession::BlockWritten));
    const size_t accepted = WriteInBlocks(
        reinterpret_cast<const char*>(data), n, [this, echo](const uint8_t* block, uint16_t count) {
            if (!Comm_.WriteData(block, count)) {
                return false;
            }
            if (echo) {
                TxPending_.emplace_back(reinterpret_cast<const char*>(block), count);
            }
            return true;
        });
    if (accepted > 0) {
        emit Queued(accepted);
    }
    return accepted;
}

void TPortSession::NoteWritten(uint16_t count, int64_t timeMs) {
    // Blocks are written in the order they were handed over; blocks purged
    // by a close were never reported and are passed over.
    auto it = TxPending_.begin();
    while (it != TxPending_.end() && it->size() != count) {
        ++it;
    }
    if (it == TxPending_.end()) {
        return;
    }
    const QByteArray block = *it;
    TxPending_.erase(TxPending_.begin(), it + 1);
    const int64_t t = timeMs != 0 ? timeMs : QDateTime::currentMSecsSinceEpoch();
    emit BlockWritten(reinterpret_cast<const uint8_t*>(block.constData()),
                      static_cast<size_t>(block.size()), t);
}

void TPortSession::PublishOpened(const QString& name) {
    emit Opened(name);
    if (!Refused_.isEmpty()) {
        emit SettingsRefused(Refused_);
    }
}

void TPortSession::PublishClosed(bool lost) {
    if (lost) {
        emit Lost();
    }
    emit Closed(lost);
}

void TPortSession::PublishOpenFailed(const QString& name) {
    emit OpenFailed(name, OpenFailure_);
}

void TPortSession::PublishReceived(const uint8_t* data, size_t n) {
    int64_t t = RxTime_;
    if (t == 0 && Comm_.BlockTimes()) {
        t = QDateTime::currentMSecsSinceEpoch();
    }
    RxTime_ = 0;
    emit BlockReceived(data, n, t);
}

void TPortSession::PublishCounters(int64_t rx, int64_t tx) {
    emit CountersChanged(rx, tx);
}

void TPortSession::PublishCountersReset() {
    emit CountersReset();
}

void TPortSession::PublishEncoding(const QString& name) {
    emit EncodingChanged(name);
}
