// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture the engine tests share: a fake platform with one device,
// "COM2", a component on a scripted notification window, and a log of the
// component's events in the order they were raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/comm.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/scripted_notify_window.h"

struct Note {
    enum Kind { Data, Error, Hangup, Modem, Sent };
    Kind kind = Data;
    uint32_t value = 0;          // Error: EventMask; Modem: ModemEvent; Data: BufferLength
    std::vector<uint8_t> bytes;  // Data: the bytes
    bool zeroAfter = false;      // Data: Buffer[BufferLength] == 0
    size_t blockSize = 0;        // Data: the size of the block behind Buffer
};

std::vector<uint8_t> Bytes(const std::string& s);
std::vector<uint8_t> Pattern(size_t n);  // 0, 1, ... 255, 0, 1, ...

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Assigns all five events so that they append to `notes`.
    void Wire();
    void Open();
    bool Send(const std::vector<uint8_t>& bytes);

    // Dispatches notifications until `done` holds (a generous time at most).
    bool PumpUntil(const std::function<bool()>& done);
    bool PumpUntilCount(Note::Kind kind, size_t n);
    size_t Pump() { return window->Queue().Pump(); }
    size_t Count(Note::Kind kind) const;
    std::vector<Note> Only(Note::Kind kind) const;
    std::vector<uint8_t> Received() const;  // every Data note's bytes, joined

    // A worker's run is over once its exit purge has been made: everything it
    // posted is queued by then.
    bool WaitReaderEnded();
    bool WaitWriterEnded();
    plat::HANDLE StopEventHandle() const;

    fake::FakePlatform fake;
    fake::ScriptedNotifyWindow* window = nullptr;
    std::unique_ptr<TComm> comm;
    std::vector<Note> notes;
};
