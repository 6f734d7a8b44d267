// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/engine_fixture.h"

// Puts the component on a fake platform and a scripted window, records its events as notes, and
// gives the tests ways to drive it and to query that record. SetUp builds the component and wires
// its handlers; a test then opens the port, sends or feeds bytes, and pumps the window's queue
// until the notes show what it waits for. The queries filter the notes by kind and keep their
// order. TearDown destroys the component before it checks for leaks.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(i);
    }
    return v;
}

void EngineTest::SetUp() {
    fake.AddDevice("COM2");
    comm = std::make_unique<TComm>(fake, fake::ScriptedNotifyWindow::Factory(window));
    // The window pointer is filled in through the factory while the component is constructed, so
    // it is usable from here on.
    ASSERT_NE(window, nullptr);
    comm->SetThreadLauncher(fake.Launcher());
    Wire();
}

void EngineTest::TearDown() {
    // Destruction comes first because it closes a port the test left open; counted earlier, blocks
    // and handles still in use would look like leaks.
    comm.reset();
    EXPECT_EQ(fake.LiveBlocks(), 0u) << "byte blocks not released";
    EXPECT_EQ(fake.LiveHandles(), 0u) << "devices or events left open";
    for (const std::string& v : fake.Violations()) {
        ADD_FAILURE() << "platform misuse: " << v;
    }
}

void EngineTest::Wire() {
    comm->OnReceiveData = [this](TComm* sender, const uint8_t* buffer, uint16_t length) {
        EXPECT_EQ(sender, comm.get());
        Note n;
        n.kind = Note::Data;
        n.value = length;
        n.bytes.assign(buffer, buffer + length);
        // This reads one byte past the reported length, so the block must hold at least length + 1
        // bytes.
        n.zeroAfter = buffer[length] == 0;
        n.blockSize = fake.BlockSize(buffer);
        notes.push_back(std::move(n));
    };
    comm->OnReceiveError = [this](TComm* sender, uint32_t mask) {
        EXPECT_EQ(sender, comm.get());
        notes.push_back(Note{Note::Error, mask, {}, false, 0});
    };
    comm->OnModemStateChange = [this](TComm* sender, uint32_t modem) {
        EXPECT_EQ(sender, comm.get());
        notes.push_back(Note{Note::Modem, modem, {}, false, 0});
    };
    comm->OnRequestHangup = [this](TComm* sender) {
        EXPECT_EQ(sender, comm.get());
        notes.push_back(Note{Note::Hangup, 0, {}, false, 0});
    };
    comm->OnSendDataEmpty = [this](TComm* sender) {
        EXPECT_EQ(sender, comm.get());
        notes.push_back(Note{Note::Sent, 0, {}, false, 0});
    };
}

void EngineTest::Open() {
    comm->OpenPort();
    ASSERT_NE(comm->PortHandle(), nullptr);
}

bool EngineTest::Send(const std::vector<uint8_t>& bytes) {
    return comm->WriteData(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

bool EngineTest::PumpUntil(const std::function<bool()>& done) {
    return window->Queue().PumpUntil(done, fake::kLongWait);
}

bool EngineTest::PumpUntilCount(Note::Kind kind, size_t n) {
    // Notes are counted from the start of the test, not from this call: to wait for a second Sent,
    // ask for 2.
    return PumpUntil([&] { return Count(kind) >= n; });
}

size_t EngineTest::Count(Note::Kind kind) const {
    size_t n = 0;
    for (const Note& note : notes) {
        n += note.kind == kind ? 1 : 0;
    }
    return n;
}

std::vector<Note> EngineTest::Only(Note::Kind kind) const {
    std::vector<Note> out;
    for (const Note& note : notes) {
        if (note.kind == kind) {
            out.push_back(note);
        }
    }
    return out;
}

std::vector<uint8_t> EngineTest::Received() const {
    std::vector<uint8_t> all;
    for (const Note& note : Only(Note::Data)) {
        all.insert(all.end(), note.bytes.begin(), note.bytes.end());
    }
    return all;
}

bool EngineTest::WaitReaderEnded() {
    return fake.WaitForCalls("PurgeComm", fake::Role::Reader, 1);
}

bool EngineTest::WaitWriterEnded() {
    return fake.WaitForCalls("PurgeComm", fake::Role::Writer, 1);
}

plat::HANDLE EngineTest::StopEventHandle() const {
    auto events = fake.EventsCreatedBy(fake::Role::Owner);
    // After a reopen the owner has created several events; the last belongs to the latest
    // OpenPort.
    return events.empty() ? nullptr : events.back();
}
