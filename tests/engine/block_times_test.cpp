// SPDX-License-Identifier: GPL-3.0-or-later
// Block times: while on, each received block carries the time its read
// completed and each written block is reported with the time its write
// completed; while off (at start) the messages are exactly as without them.
#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/engine/engine_fixture.h"

using namespace plat;

namespace {

class BlockTimesTest : public EngineTest {};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TEST_F(BlockTimesTest, OffAtStartAndMessagesUnchanged) {
    EXPECT_FALSE(comm->BlockTimes());
    std::vector<int64_t> times;
    comm->OnReceiveDataTimed = [&](TComm*, const uint8_t*, uint16_t, int64_t t) {
        times.push_back(t);
    };
    int written = 0;
    comm->OnDataWritten = [&](TComm*, uint16_t, int64_t) { ++written; };
    Open();
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 1));
    ASSERT_TRUE(fake.Receive(Bytes("abc")));
    ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
    ASSERT_TRUE(Send(Bytes("xy")));
    ASSERT_TRUE(PumpUntilCount(Note::Sent, 2));
    // The timed event is raised beside the specified one, with no time.
    EXPECT_EQ(times, std::vector<int64_t>{0});
    EXPECT_EQ(written, 0);
    EXPECT_EQ(Received(), Bytes("abc"));
}

TEST_F(BlockTimesTest, BlocksCarryTheirCompletionTimes) {
    comm->SetBlockTimes(true);
    struct Seen {
        std::vector<uint8_t> bytes;
        int64_t time;
    };
    std::vector<Seen> rx;
    std::vector<std::pair<uint16_t, int64_t>> tx;
    comm->OnReceiveDataTimed = [&](TComm*, const uint8_t* b, uint16_t n, int64_t t) {
        rx.push_back({std::vector<uint8_t>(b, b + n), t});
    };
    comm->OnDataWritten = [&](TComm*, uint16_t n, int64_t t) { tx.emplace_back(n, t); };
    const int64_t before = NowMs();
    Open();
    ASSERT_TRUE(fake.Receive(Bytes("first")));
    ASSERT_TRUE(PumpUntilCount(Note::Data, 1));
    ASSERT_TRUE(Send(Bytes("out")));
    ASSERT_TRUE(Send(Bytes("more!")));
    ASSERT_TRUE(PumpUntil([&] { return tx.size() == 2; }));
    const int64_t after = NowMs();
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(rx[0].bytes, Bytes("first"));
    EXPECT_GE(rx[0].time, before);
    EXPECT_LE(rx[0].time, after);
    // The specified event still gets the count alone.
    ASSERT_EQ(Only(Note::Data).size(), 1u);
    EXPECT_EQ(Only(Note::Data)[0].value, 5u);
    EXPECT_EQ(tx[0].first, 3u);
    EXPECT_EQ(tx[1].first, 5u);
    for (const auto& [n, t] : tx) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }
    EXPECT_LE(tx[0].second, tx[1].second);
    comm->ClosePort();
    Pump();
    EXPECT_EQ(fake.LiveBlocks(), 0u);
}
