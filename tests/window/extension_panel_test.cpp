// The extension panel: hidden at start, shown and hidden by its toggle,
// beside the classic window without moving any classic control.
#include <QFrame>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <map>

#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"

class ExtensionPanelTest : public QObject {
    Q_OBJECT
  private slots:
    void hiddenAtStart();
    void toggleGrowsTheWindowAndKeepsClassicPlaces();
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
    QVERIFY(w.btnExtension->x() > w.BitBtn1->geometry().right());
    QCOMPARE(w.btnExtension->y(), w.BitBtn1->y());

    const QStringList tabs = {"接收", "连接", "发送", "命令"};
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
        if (c != w.ExtPanel && !w.ExtPanel->isAncestorOf(c)) {
            before[c] = c->geometry();
        }
    }

    QTest::mouseClick(w.btnExtension, Qt::LeftButton);
    QVERIFY(!w.ExtPanel->isHidden());
    QCOMPARE(w.btnExtension->text(), QStringLiteral("扩展<<"));
    QCOMPARE(w.size(), QSize(start.width() + TExtensionPanel::kWidth, start.height()));
    QCOMPARE(w.minimumWidth(), startMinimum.width() + TExtensionPanel::kWidth);
    QCOMPARE(w.ExtPanel->geometry(),
             QRect(start.width(), 0, TExtensionPanel::kWidth, start.height()));
    for (const auto& [c, rect] : before) {
        QVERIFY2(c->geometry() == rect, qPrintable(c->objectName()));
    }

    QTest::mouseClick(w.btnExtension, Qt::LeftButton);
    QVERIFY(w.ExtPanel->isHidden());
    QCOMPARE(w.btnExtension->text(), QStringLiteral("扩展>>"));
    QCOMPARE(w.size(), start);
    QCOMPARE(w.minimumSize(), startMinimum);
    for (const auto& [c, rect] : before) {
        QVERIFY2(c->geometry() == rect, qPrintable(c->objectName()));
    }
}

QTEST_MAIN(ExtensionPanelTest)
#include "extension_panel_test.moc"
