// The Qt notification window under a backlog: when the window procedure is
// slow and messages keep waiting, the GUI thread's other work (queued calls,
// timers) still runs between them, and the messages keep their order.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <vector>

#include "serial/messages.h"
#include "tests/window/window_fixtures.h"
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
    QVERIFY(WaitUntil([&] { return order.size() == 4; }));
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
    QVERIFY(WaitUntil([&] { return got.size() == size_t(kMessages); }));
    // The backlog took 80 ms or more of the GUI thread; the 1 ms timer must
    // have fired in between, not only after the last message.
    QVERIFY(ticksBeforeLast > 0);
    for (plat::LPARAM i = 0; i < kMessages; ++i) {
        QCOMPARE(got[size_t(i)], i);
    }
}

QTEST_MAIN(NotifyBacklogTest)
#include "notify_backlog_test.moc"
