// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt notification window under a backlog: when the window procedure is
// slow and messages keep waiting, the GUI thread's other work (queued calls,
// timers) still runs between them, and the messages keep their order. What
// is pending is bounded in bytes: a data poster waits for room, nothing is
// dropped, and stopping the component releases a waiting poster.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "serial/messages.h"
#include "tests/window/window_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/qt_notify_window.h"

namespace {

// Keeps the GUI thread busy for `ms` of wall time, as a slow handler does.
void Busy(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
    }
}

}  // namespace

class NotifyBacklogTest : public QObject {
    Q_OBJECT
  private slots:
    void queuedCallRunsBeforeTheRestOfASlowBacklog();
    void timersRunWhileABacklogIsDispatched();
    void dataPosterWaitsForRoomAndNothingIsLost();
    void stopReleasesAWaitingPosterAndRefusesUntilResumed();
    void closingWhileTheReceiveThreadWaitsForRoom();
};

void NotifyBacklogTest::queuedCallRunsBeforeTheRestOfASlowBacklog() {
    // -1 marks where the queued call ran among the messages.
    std::vector<plat::LPARAM> order;
    TQtNotifyWindow window([&](const TMessage& m) {
        order.push_back(m.LParam);
        if (m.LParam == 1) {
            QMetaObject::invokeMethod(
                qApp, [&] { order.push_back(-1); }, Qt::QueuedConnection);
            Busy(50);  // far longer than one dispatch slice
        }
    });
    for (plat::LPARAM i : {1, 2, 3}) {
        QVERIFY(window.Post(WM_COMM_SENT, 0, i));
    }
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 4; }, kPatienceMs));
    QCOMPARE(order, (std::vector<plat::LPARAM>{1, -1, 2, 3}));
    QCOMPARE(window.Pending(), size_t(0));
}

void NotifyBacklogTest::timersRunWhileABacklogIsDispatched() {
    constexpr int kMessages = 40;
    int ticks = 0;
    int ticksBeforeLast = -1;
    std::vector<plat::LPARAM> got;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    TQtNotifyWindow window([&](const TMessage& m) {
        got.push_back(m.LParam);
        if (m.LParam == kMessages - 1) {
            ticksBeforeLast = ticks;
        }
        Busy(2);
    });
    timer.start();
    for (plat::LPARAM i = 0; i < kMessages; ++i) {
        QVERIFY(window.Post(WM_COMM_SENT, 0, i));
    }
    QVERIFY(QTest::qWaitFor([&] { return got.size() == size_t(kMessages); }, kPatienceMs));
    // The backlog took 80 ms or more of the GUI thread; the 1 ms timer must
    // have fired in between, not only after the last message.
    QVERIFY(ticksBeforeLast > 0);
    for (plat::LPARAM i = 0; i < kMessages; ++i) {
        QCOMPARE(got[size_t(i)], i);
    }
}

void NotifyBacklogTest::dataPosterWaitsForRoomAndNothingIsLost() {
    constexpr size_t kBlock = 1000;
    constexpr size_t kCost = TQtNotifyWindow::kMessageCost + kBlock;
    constexpr int kRoom = 4;  // blocks that fit the bound
    constexpr int kPosts = 50;
    // Each block is followed by a message without data.
    constexpr size_t kBound = kRoom * (kCost + TQtNotifyWindow::kMessageCost);
    std::vector<plat::LPARAM> got;
    size_t mostPending = 0;
    TQtNotifyWindow* self = nullptr;
    TQtNotifyWindow window(
        [&](const TMessage& m) {
            got.push_back(m.LParam);
            mostPending = std::max(mostPending, self->PendingBytes() + kCost);
        },
        {}, nullptr, kBound);
    self = &window;
    std::atomic<int> posted{0};
    std::atomic<int> refused{0};
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            if (!window.Post(WM_COMM_DATA, kBlock, plat::LPARAM(i))) {
                ++refused;
            }
            ++posted;
            // Other messages never wait: one after every block.
            if (!window.Post(WM_COMM_SENT, 0, plat::LPARAM(-1))) {
                ++refused;
            }
        }
    });
    // Without the GUI thread's dispatching, the poster stops at the bound:
    // the block after the fourth waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posted.load() < kRoom && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCOMPARE(posted.load(), kRoom);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCOMPARE(posted.load(), kRoom);
    QCOMPARE(window.PendingBytes(), kBound);
    QVERIFY(got.empty());

    QVERIFY(QTest::qWaitFor([&] { return got.size() == size_t(2 * kPosts); }, kPatienceMs));
    poster.join();
    QCOMPARE(refused.load(), 0);
    for (int i = 0; i < kPosts; ++i) {
        QCOMPARE(got[size_t(2 * i)], plat::LPARAM(i));
        QCOMPARE(got[size_t(2 * i + 1)], plat::LPARAM(-1));
    }
    // Messages without data never wait, so they may go past the bound by
    // their own small cost; the blocks never do.
    QVERIFY2(mostPending <= kBound + kCost + kPosts * TQtNotifyWindow::kMessageCost,
             qPrintable(QString::number(mostPending)));
    QCOMPARE(window.PendingBytes(), size_t(0));
}

void NotifyBacklogTest::stopReleasesAWaitingPosterAndRefusesUntilResumed() {
    std::vector<plat::LPARAM> got;
    TQtNotifyWindow window([&](const TMessage& m) { got.push_back(m.LParam); }, {}, nullptr,
                           TQtNotifyWindow::kMessageCost + 10);
    // One data message always fits an empty window, whatever its size.
    QVERIFY(window.Post(WM_COMM_DATA, 2048, 1));
    std::atomic<int> answer{-1};
    std::thread poster([&] { answer = window.Post(WM_COMM_DATA, 5, 2) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCOMPARE(answer.load(), -1);  // waiting for room
    window.StopPosts();
    poster.join();
    QCOMPARE(answer.load(), 0);
    QVERIFY(!window.Post(WM_COMM_HANGUP, 0, 3));
    QVERIFY(!window.Post(WM_COMM_DATA, 5, 4));
    // What was queued before the stop is still delivered.
    QVERIFY(QTest::qWaitFor([&] { return !got.empty(); }, kPatienceMs));
    window.ResumePosts();
    QVERIFY(window.Post(WM_COMM_DATA, 5, 5));
    QVERIFY(QTest::qWaitFor([&] { return got.size() == 2; }, kPatienceMs));
    QCOMPARE(got, (std::vector<plat::LPARAM>{1, 5}));
}

void NotifyBacklogTest::closingWhileTheReceiveThreadWaitsForRoom() {
    // The GUI thread closes the port while the receive thread waits for room
    // in the window: the close releases it instead of waiting for it forever.
    constexpr size_t kBound = 5 * (TQtNotifyWindow::kMessageCost + 2048);
    fake::FakePlatform platform;
    platform.AddDevice("COM1");
    TQtNotifyWindow* window = nullptr;
    TNotifyWindowFactory bounded = QtNotifyWindowFactory(platform, nullptr, kBound);
    auto factory = [&](TWndProc proc) {
        std::unique_ptr<INotifyWindow> made = bounded(std::move(proc));
        window = static_cast<TQtNotifyWindow*>(made.get());
        return made;
    };
    const QByteArray sent = Pattern(64 * 2048, 7);
    QByteArray received;
    int hangups = 0;
    {
        TComm comm(platform, factory);
        comm.OnReceiveData = [&](TComm*, const uint8_t* data, uint16_t n) {
            received.append(reinterpret_cast<const char*>(data), n);
        };
        comm.OnRequestHangup = [&](TComm*) { ++hangups; };
        comm.SetCommName("COM1");
        comm.OpenPort();
        QVERIFY(comm.PortHandle() != nullptr);
        QVERIFY(platform.Receive(std::vector<uint8_t>(sent.begin(), sent.end())));
        // The event loop does not run: the window fills up to its bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (window->PendingBytes() + TQtNotifyWindow::kMessageCost + 2048 <= kBound &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY(window->PendingBytes() + TQtNotifyWindow::kMessageCost + 2048 > kBound);
        // Blocks never go past the bound; the threads' few messages without
        // data (which never wait) may.
        QVERIFY2(window->PendingBytes() <= kBound + 4 * TQtNotifyWindow::kMessageCost,
                 qPrintable(QString::number(window->PendingBytes())));

        // A watchdog frees a close that hangs, so that the fault fails the
        // test instead of hanging it.
        std::atomic<bool> closed{false};
        std::atomic<bool> hung{false};
        std::thread watchdog([&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!closed.load() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!closed.load()) {
                hung = true;
                window->StopPosts();
            }
        });
        comm.ClosePort();
        closed = true;
        watchdog.join();
        QVERIFY(!hung.load());
        QVERIFY(comm.PortHandle() == nullptr);

        // What the window took is delivered, in order, and nothing else.
        const size_t queued = window->Pending();
        QVERIFY(queued > 0);
        QVERIFY(QTest::qWaitFor([&] { return window->Pending() == 0; }, kPatienceMs));
        QCoreApplication::processEvents();
        QVERIFY(received.size() > 0 && received.size() < sent.size());
        QCOMPARE(received, sent.left(received.size()));
        QCOMPARE(hangups, 0);
    }
    QCOMPARE(platform.LiveBlocks(), size_t(0));
    QVERIFY(platform.Violations().empty());
}

QTEST_MAIN(NotifyBacklogTest)
#include "notify_backlog_test.moc"
