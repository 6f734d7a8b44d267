// SPDX-License-Identifier: GPL-3.0-or-later
// The port component on the real backend, counted by a FaultyPlatform, with
// a notification queue that the test pumps, and bookkeeping of what it
// received (checked against a stream block by block) and what it accepted
// for sending (taken from another stream).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "serial/notify_queue.h"
#include "tests/reliability/rel_support.h"

namespace rel {

class EngineRig {
  public:
    explicit EngineRig(const std::string& portName, plat::IPlatform& real = plat::SystemPlatform())
        : Platform(real) {
        Comm = std::make_unique<TComm>(Platform, TQueueNotifyWindow::Factory(Window));
        Comm->SetCommName(portName);
        Comm->SetBaudRate(115200);
        // Binary data both ways: DC1 and DC3 are bytes like any other.
        Comm->SetOutx_XonXoffFlow(false);
        Comm->SetInx_XonXoffFlow(false);
        Comm->OnReceiveData = [this](TComm*, const uint8_t* buf, uint16_t len) {
            if (len < 1 || len > 2048 || buf[len] != 0) {
                ++BadBlocks;
            }
            const size_t bad = RxStream.Mismatch(Rx, buf, len);
            if (bad < len && RxMismatch == UINT64_MAX) {
                RxMismatch = Rx + bad;
            }
            Rx += len;
            ++Blocks;
        };
        Comm->OnRequestHangup = [this](TComm*) { ++Hangups; };
        Comm->OnSendDataEmpty = [this](TComm*) { ++SentReports; };
    }

    // A new cycle: received bytes are checked against `rx` from its start,
    // bytes sent are taken from `tx` from its start.
    void Restart(Stream rx, Stream tx) {
        RxStream = rx;
        Rx = 0;
        RxMismatch = UINT64_MAX;
        TxStream = tx;
        Tx = 0;
    }

    bool Open() {
        Comm->OpenPort();
        return Comm->PortHandle() != nullptr;
    }

    // Hands the next `n` bytes of the send stream to WriteData; true when
    // accepted (and then counted in Tx).
    bool Send(size_t n) {
        scratch_.resize(n);
        TxStream.Fill(Tx, scratch_.data(), n);
        if (!Comm->WriteData(scratch_.data(), static_cast<uint16_t>(n))) {
            return false;
        }
        Tx += n;
        return true;
    }

    bool PumpUntil(const std::function<bool()>& done) { return Window->PumpUntil(done, kPatience); }
    void PumpFor(std::chrono::milliseconds d) { Window->PumpFor(d); }
    void Pump() { Window->Pump(); }

    FaultyPlatform Platform;
    TQueueNotifyWindow* Window = nullptr;
    std::unique_ptr<TComm> Comm;

    Stream RxStream;
    uint64_t Rx = 0;
    uint64_t RxMismatch = UINT64_MAX;
    uint64_t Blocks = 0;
    uint64_t BadBlocks = 0;
    Stream TxStream;
    uint64_t Tx = 0;
    int Hangups = 0;
    int SentReports = 0;

  private:
    std::vector<uint8_t> scratch_;
};

}  // namespace rel
