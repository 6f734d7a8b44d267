// SPDX-License-Identifier: GPL-3.0-or-later
// The extension panel: hidden at start, shown and hidden by its toggle,
// beside the classic window without moving any classic control.
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <map>

#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"

// Drives the main window through a WindowRig and checks what the extension toggle does to the
// layout and in which order session signals reach their listeners. Each test builds its own rig,
// so no window state passes between them. The two layout tests show the window and wait for it
// before reading geometry. The signal test connects probes that write down the window's captions
// as strings, then compares the whole list once at the end, so order, content and number of events
// are checked together.
class ExtensionPanelTest : public QObject {
    Q_OBJECT
  private slots:
    void hiddenAtStart();
    void toggleGrowsTheWindowAndKeepsClassicPlaces();
    void toolsHearEachEventAfterTheWindow();
};

void ExtensionPanelTest::hiddenAtStart() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.ExtPanel->isHidden());
    QCOMPARE(w.btnExtension->text(), QStringLiteral("扩展>>"));
    QVERIFY(w.btnExtension->isCheckable());
    QVERIFY(!w.btnExtension->isChecked());
    // The toggle is whole, right of the exit button, in the status row.
    QVERIFY(w.Panel2->rect().contains(w.btnExtension->geometry()));
    // right() is x + width - 1: a button at 10 that is 50 wide has right() 59, so 60 is the first
    // x that passes.
    QVERIFY(w.btnExtension->x() > w.BitBtn1->geometry().right());
    QCOMPARE(w.btnExtension->y(), w.BitBtn1->y());

    const QStringList tabs = {"接收", "连接", "发送", "命令"};
    // The count is checked apart because the loop looks only at the expected tabs and would miss
    // an extra one.
    QCOMPARE(ExtensionPanelOf(w)->Tabs->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) {
        QCOMPARE(ExtensionPanelOf(w)->Tabs->tabText(i), tabs[i]);
    }
}

void ExtensionPanelTest::toggleGrowsTheWindowAndKeepsClassicPlaces() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize start = w.size();
    const QSize startMinimum = w.minimumSize();
    std::map<QWidget*, QRect> before;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        // The panel and its children are left out, since showing it may lay them out anew. The
        // other rectangles are relative to their parents, so a moved container shows up under its
        // own entry.
        if (c != w.ExtPanel && !w.ExtPanel->isAncestorOf(c)) {
            before[c] = c->geometry();
        }
    }

    QTest::mouseClick(w.btnExtension, Qt::LeftButton);
    QVERIFY(!w.ExtPanel->isHidden());
    QCOMPARE(w.btnExtension->text(), QStringLiteral("扩展<<"));
    QCOMPARE(w.size(), QSize(start.width() + TExtensionPanel::kWidth, start.height()));
    // The minimum rises with the width, so the classic part keeps its own minimum beside the
    // panel.
    QCOMPARE(w.minimumWidth(), startMinimum.width() + TExtensionPanel::kWidth);
    QCOMPARE(w.ExtPanel->geometry(),
             QRect(start.width(), 0, TExtensionPanel::kWidth, start.height()));
    for (const auto& [c, rect] : before) {
        QVERIFY2(c->geometry() == rect, qPrintable(c->objectName()));
    }

    QTest::mouseClick(w.btnExtension, Qt::LeftButton);
    QVERIFY(w.ExtPanel->isHidden());
    QCOMPARE(w.btnExtension->text(), QStringLiteral("扩展>>"));
    // Compared with the size before the first click, so a width that is not fully given back fails
    // here.
    QCOMPARE(w.size(), start);
    QCOMPARE(w.minimumSize(), startMinimum);
    for (const auto& [c, rect] : before) {
        QVERIFY2(c->geometry() == rect, qPrintable(c->objectName()));
    }
}

void ExtensionPanelTest::toolsHearEachEventAfterTheWindow() {
    // What a tool hears from the session, the window has already done: each
    // probe reads the window at the moment the signal reaches the tools.
    WindowRig rig;
    TFrmMain& w = rig.W();
    TPortSession& session = w.Session();
    QStringList heard;
    // Qt runs directly connected slots in the order of connection, so these probes follow the
    // connections made while the rig was built.
    QObject::connect(&session, &TPortSession::Opened, [&](const QString& name) {
        heard << QStringLiteral("opened %1: %2 %3")
                     .arg(name, w.btnSwitch->text(), w.edStatus->text());
    });
    QObject::connect(&session, &TPortSession::BlockReceived,
                     [&](const uint8_t*, size_t n, int64_t) {
                         heard << QStringLiteral("received %1: %2 %3")
                                      .arg(n)
                                      .arg(w.edRx->text(), QString::fromStdString(rig.Received()));
                     });
    QObject::connect(&session, &TPortSession::CountersReset, [&] {
        heard << QStringLiteral("reset: %1 %2").arg(w.edRx->text(), w.edTx->text());
    });
    QObject::connect(&session, &TPortSession::Closed, [&](bool lost) {
        heard << QStringLiteral("closed %1: %2 %3")
                     .arg(lost)
                     .arg(w.btnSwitch->text(), w.edStatus->text());
    });

    QVERIFY(rig.Open(QStringLiteral("COM1")));
    QVERIFY(rig.Platform.Receive({'a', 'b', 'c'}));
    // One entry for the opening and one for the block. The three bytes must arrive as a single
    // block, or the list would not match below.
    QVERIFY(QTest::qWaitFor([&] { return heard.size() == 2; }, kPatienceMs));
    // No wait follows the two clicks: their signals must have come by the time each click returns.
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QCOMPARE(heard, (QStringList{
                        QStringLiteral("opened COM1: 关闭串口  STATUS: COM1 Opened 9600 None 8 1"),
                        QStringLiteral("received 3: Rx:3 abc"),
                        QStringLiteral("reset: Rx:0 Tx:0"),
                        QStringLiteral("closed 0: 打开串口  STATUS: COM Port Closed"),
                    }));
}

QTEST_MAIN(ExtensionPanelTest)
#include "extension_panel_test.moc"
