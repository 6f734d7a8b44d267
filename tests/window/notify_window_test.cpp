// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt notification window: posts from any thread reach the window
// procedure on the GUI thread, in order; a window that is gone takes no
// posts; what is still queued when it goes is handed back, never lost.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "serial/messages.h"
#include "tests/window/window_fixtures.h"
#include "window/qt_notify_window.h"

// Posts messages into a TQtNotifyWindow, some from worker threads, and records in plain vectors
// what its procedure and its discard callback receive. Dispatch waits for the GUI thread's event
// loop, so a test can fill the queue, check that nothing has run, and then let qWaitFor or
// processEvents deliver it. The teardown tests remove the window or its context while messages are
// queued and check where each one ends up. The last test counts live blocks on a fake platform
// instead of recorded messages.
class NotifyWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void postsFromManyThreadsArriveInOrderOnTheGuiThread();
    void postFromTheProcedureComesAfterWhatWasQueued();
    void destroyingHandsBackWhatIsQueued();
    void goneContextRefusesPosts();
    void windowDestroyedByItsOwnProcedure();
    void componentReleasesUndeliveredBlocks();
};

// WParam carries the poster's number and LParam its running count, so the 4 * 2000 = 8000
// interleaved messages can be checked per thread.
void NotifyWindowTest::postsFromManyThreadsArriveInOrderOnTheGuiThread() {
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    std::vector<TMessage> got;
    bool allOnGui = true;
    QThread* gui = QThread::currentThread();
    TQtNotifyWindow window([&](const TMessage& m) {
        allOnGui = allOnGui && QThread::currentThread() == gui;
        got.push_back(m);
    });

    // The posters count refusals for a check after the join, because a QVERIFY inside the lambda
    // would return from the lambda and not from the test.
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                if (!window.Post(WM_COMM_SENT, plat::WPARAM(t), plat::LPARAM(i))) {
                    ++refused;
                }
            }
        });
    }
    // The join blocks the GUI thread, so it ends only because posting these messages does not wait
    // for their dispatch.
    for (std::thread& p : posters) {
        p.join();
    }
    QCOMPARE(refused.load(), 0);
    QVERIFY(got.empty());  // nothing runs until the event loop does
    QVERIFY(QTest::qWaitFor([&] { return got.size() == size_t(kThreads * kPosts); }, kPatienceMs));
    QVERIFY(allOnGui);
    QCOMPARE(window.Pending(), size_t(0));

    // Each thread's posts arrive in the order it made them.
    std::map<plat::WPARAM, plat::LPARAM> next;
    for (const TMessage& m : got) {
        QCOMPARE(m.Msg, WM_COMM_SENT);
        // A new key in the map starts at 0, so each thread's first message must carry 0 and the
        // next one 1. A lost, doubled or swapped message breaks the match.
        QCOMPARE(m.LParam, next[m.WParam]);
        ++next[m.WParam];
    }
    QCOMPARE(next.size(), size_t(kThreads));
}

void NotifyWindowTest::postFromTheProcedureComesAfterWhatWasQueued() {
    std::vector<plat::LPARAM> order;
    // Set before the first post, so the procedure never finds it null.
    TQtNotifyWindow* self = nullptr;
    TQtNotifyWindow window([&](const TMessage& m) {
        order.push_back(m.LParam);
        if (m.LParam == 1) {
            self->Post(WM_COMM_SENT, 0, 100);  // re-entrant: queued behind 2 and 3
        }
    });
    self = &window;
    for (plat::LPARAM i : {1, 2, 3}) {
        QVERIFY(window.Post(WM_COMM_SENT, 0, i));
    }
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 4; }, kPatienceMs));
    // Had Post called the procedure directly, the order would be 1, 100, 2, 3.
    QCOMPARE(order, (std::vector<plat::LPARAM>{1, 2, 3, 100}));
}

void NotifyWindowTest::destroyingHandsBackWhatIsQueued() {
    std::vector<TMessage> dispatched;
    std::vector<TMessage> discarded;
    {
        TQtNotifyWindow window([&](const TMessage& m) { dispatched.push_back(m); },
                               [&](const TMessage& m) { discarded.push_back(m); });
        // The LParam values are plain markers here; neither callback treats them as pointers.
        QVERIFY(window.Post(WM_COMM_DATA, 3, 0x1000));
        QVERIFY(window.Post(WM_COMM_HANGUP, 0, 0));
        QVERIFY(window.Post(WM_COMM_DATA, 5, 0x2000));
        QCOMPARE(window.Pending(), size_t(3));
    }
    QCoreApplication::processEvents();  // the wake-up event must not arrive anywhere
    QVERIFY(dispatched.empty());
    QCOMPARE(discarded.size(), size_t(3));
    QCOMPARE(discarded[0].LParam, plat::LPARAM(0x1000));
    QCOMPARE(discarded[1].Msg, WM_COMM_HANGUP);
    QCOMPARE(discarded[2].WParam, plat::WPARAM(5));

    // Discard takes them back earlier, in order, and leaves nothing behind.
    std::vector<TMessage> released;
    std::vector<TMessage> late;
    {
        TQtNotifyWindow window([&](const TMessage& m) { dispatched.push_back(m); },
                               [&](const TMessage& m) { late.push_back(m); });
        QVERIFY(window.Post(WM_COMM_DATA, 1, 7));
        QVERIFY(window.Post(WM_COMM_DATA, 2, 8));
        // The messages go to the function given here and not to the constructor's callback, so
        // `late` stays empty even after the window is destroyed.
        window.Discard([&](const TMessage& m) { released.push_back(m); });
        QCOMPARE(window.Pending(), size_t(0));
    }
    QCOMPARE(released.size(), size_t(2));
    QCOMPARE(released[1].LParam, plat::LPARAM(8));
    QVERIFY(late.empty());
    QVERIFY(dispatched.empty());
}

void NotifyWindowTest::goneContextRefusesPosts() {
    std::vector<TMessage> dispatched;
    std::vector<TMessage> discarded;
    auto* context = new QObject;
    TQtNotifyWindow window([&](const TMessage& m) { dispatched.push_back(m); },
                           [&](const TMessage& m) { discarded.push_back(m); }, context);
    QVERIFY(window.Post(WM_COMM_SENT, 0, 1));
    delete context;
    // From another thread too: refused, and the caller keeps its block.
    bool accepted = true;
    // The immediate join makes the write to the plain bool visible before it is read.
    std::thread([&] { accepted = window.Post(WM_COMM_DATA, 1, 0x42); }).join();
    QVERIFY(!accepted);
    QCoreApplication::processEvents();
    QVERIFY(dispatched.empty());  // the procedure's owner is gone
    // The message accepted before the context went is still held; the refused one was not added.
    QCOMPARE(window.Pending(), size_t(1));
    window.Discard([&](const TMessage& m) { discarded.push_back(m); });
    QCOMPARE(discarded.size(), size_t(1));
    QCOMPARE(discarded[0].LParam, plat::LPARAM(1));
}

void NotifyWindowTest::windowDestroyedByItsOwnProcedure() {
    std::vector<plat::LPARAM> dispatched;
    std::vector<plat::LPARAM> discarded;
    // Declared ahead of its value so that the procedure can capture it and reset it. The vectors
    // come first and so outlive the window, whose teardown still writes to them.
    std::unique_ptr<TQtNotifyWindow> window;
    window = std::make_unique<TQtNotifyWindow>(
        [&](const TMessage& m) {
            dispatched.push_back(m.LParam);
            if (m.LParam == 2) {
                // The window goes while its own procedure is still running, so the lambda uses
                // none of its captures after this line.
                window.reset();  // as a handler that destroys the component
            }
        },
        [&](const TMessage& m) { discarded.push_back(m.LParam); });
    for (plat::LPARAM i : {1, 2, 3, 4}) {
        QVERIFY(window->Post(WM_COMM_SENT, 0, i));
    }
    QVERIFY(QTest::qWaitFor([&] { return window == nullptr; }, kPatienceMs));
    // Gives any event left over from the destroyed window a chance to show up as a dispatch of 3
    // or 4.
    QCoreApplication::processEvents();
    QCOMPARE(dispatched, (std::vector<plat::LPARAM>{1, 2}));
    QCOMPARE(discarded, (std::vector<plat::LPARAM>{3, 4}));
}

void NotifyWindowTest::componentReleasesUndeliveredBlocks() {
    // Received blocks that were never dispatched are released when the
    // component and its window go, whoever takes them back.
    fake::FakePlatform platform;
    platform.AddDevice("COM1");
    {
        TComm comm(platform, QtNotifyWindowFactory(platform));
        int delivered = 0;
        comm.OnReceiveData = [&](TComm*, const uint8_t*, uint16_t) { ++delivered; };
        comm.SetCommName("COM1");
        comm.OpenPort();
        QVERIFY(comm.PortHandle() != nullptr);
        QVERIFY(platform.Receive({'a', 'b', 'c'}));
        // Waits until the reader has allocated a block; closing sooner could leave nothing
        // undelivered to release.
        QVERIFY(platform.WaitForCalls("LocalAlloc", fake::Role::Reader, 1));
        comm.ClosePort();
        QCOMPARE(delivered, 0);  // the event loop never ran
    }
    // Counted after the component's scope has ended; the platform is declared outside it and
    // outlives it.
    QCOMPARE(platform.LiveBlocks(), size_t(0));
    QVERIFY(platform.Violations().empty());

    // And through a factory whose context went first.
    auto* context = new QObject;
    TNotifyWindowFactory factory = QtNotifyWindowFactory(platform, context);
    // The procedure is empty and frees nothing, so the final count of zero depends on the window's
    // own teardown releasing the block.
    std::unique_ptr<INotifyWindow> window = factory([](const TMessage&) {});
    void* block = platform.LocalAlloc(0x40, 4);
    QVERIFY(window->Post(WM_COMM_DATA, 3, reinterpret_cast<plat::LPARAM>(block)));
    delete context;
    window.reset();
    QCOMPARE(platform.LiveBlocks(), size_t(0));
}

// Supplies main() with the application object that the event loop needs, and runs the private
// slots as tests.
QTEST_MAIN(NotifyWindowTest)
#include "notify_window_test.moc"
