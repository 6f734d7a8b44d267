// SPDX-License-Identifier: GPL-3.0-or-later
// The port box following the machine (跟随端口变化): off at start; when on,
// each new port list from the system reaches the box, keeping the chosen
// port, never taking the open port's entry away, never changing the list
// while it is dropped down, and a burst of events read a few times only.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/port_watcher.h"

namespace {

// Entries are returned in box order, so comparing them with an expected list checks the sorting as
// well as the names.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// A port list the test changes at will.
struct MachinePorts {
    // Held by shared pointer because the function from Source() is handed to the window before the
    // test changes the ports. A plain vector captured by value would freeze the list as it was at
    // start.
    std::shared_ptr<std::vector<std::string>> Names = std::make_shared<std::vector<std::string>>();
    int* Reads = nullptr;
    // The function owns a share of the list, not a pointer to this struct. It returns true even
    // for an empty list, so "no ports" counts as a successful read.
    PortSource Source() const {
        auto names = Names;
        return [names](std::vector<std::string>& out) {
            out = *names;
            return true;
        };
    }
};

struct Rig {
    // The comma expression fills the list before the source is passed on, so the window already
    // finds these ports while it is being built.
    explicit Rig(const std::vector<std::string>& at_start,
                 const std::vector<std::string>& devices = {})
        : Ports(),
          Window((Ports.Names->assign(at_start.begin(), at_start.end()), Ports.Source()), devices) {
    }
    // Must stay declared before Window: members are initialised in declaration order, and Window's
    // initialiser uses Ports.
    MachinePorts Ports;
    WindowRig Window;

    TFrmMain& W() { return Window.W(); }
    QCheckBox* Follow() { return W().findChild<QCheckBox*>(QStringLiteral("cbFollowPorts")); }
    TPortWatcher* Watcher() { return W().findChild<TPortWatcher*>(QStringLiteral("PortWatcher")); }
    // The machine changes and says so.
    void Change(std::vector<std::string> names) {
        *Ports.Names = std::move(names);
        // Comes after the new list is stored, so a read started by this call cannot see the old
        // one.
        Watcher()->Notify();
    }
    // Runs the event loop until the box matches exactly, order included, or the patience runs out.
    // It returns at once when the box already matches, so it proves a change only if the expected
    // list differs from the current one.
    bool Shows(const QStringList& items) {
        return QTest::qWaitFor([&] { return Items(W().ComboBox1) == items; }, kPatienceMs);
    }
};

}  // namespace

class PortFollowTest : public QObject {
    Q_OBJECT
  private slots:
    void offAtStartAndTheListStaysAsRead();
    void followsAddedAndRemovedPortsKeepingTheChoice();
    void openPortsEntryIsNeverRemoved();
    void openPortsEntryIsKeptInEnglishToo();
    void networkPortsStayAfterTheSystemsPorts();
    void nothingChangesWhileTheListIsDroppedDown();
    void aBurstOfEventsIsReadAFewTimesAndEndsRight();
};

void PortFollowTest::offAtStartAndTheListStaysAsRead() {
    Rig rig({"COM2", "COM1"});
    QVERIFY(rig.Follow() != nullptr);
    QVERIFY(!rig.Follow()->isChecked());
    QVERIFY(!rig.Watcher()->Active());
    QCOMPARE(Items(rig.W().ComboBox1), (QStringList{"COM1", "COM2"}));
    rig.Change({"COM1", "COM2", "COM3"});
    // Waits well past the settle time, so that a late read would still be caught by the two checks
    // below.
    QTest::qWait(3 * TPortWatcher::kSettleMs);
    QCOMPARE(Items(rig.W().ComboBox1), (QStringList{"COM1", "COM2"}));
    // The list shown at start did not come through the watcher, so its count is still zero.
    QCOMPARE(rig.Watcher()->Reads(), 0);
}

void PortFollowTest::followsAddedAndRemovedPortsKeepingTheChoice() {
    Rig rig({"COM1", "COM3"});
    TFrmMain& w = rig.W();
    Choose(w.ComboBox1, QStringLiteral("COM3"));
    QCOMPARE(w.Comm1->CommName(), std::string("COM3"));
    rig.Follow()->setChecked(true);
    QVERIFY(rig.Watcher()->Active());

    struct Step {
        const char* what;
        std::vector<std::string> machine;
        QStringList items;
        QString chosen;  // also CommName
    };
    // Each step starts from the box the previous one left. Names sort as text, so COM10 comes
    // before COM2. When COM3 goes, the choice falls to the first entry, COM10; with no ports left,
    // both the choice and CommName become empty.
    const Step steps[] = {
        {"one plugged in", {"COM1", "COM3", "COM2"}, {"COM1", "COM2", "COM3"}, "COM3"},
        {"another one removed", {"COM3", "COM2"}, {"COM2", "COM3"}, "COM3"},
        {"the chosen one removed", {"COM2", "COM10"}, {"COM10", "COM2"}, "COM10"},
        {"all gone", {}, {}, ""},
        {"one back", {"ttyUSB0"}, {"ttyUSB0"}, "ttyUSB0"},
    };
    for (const Step& s : steps) {
        rig.Change(s.machine);
        QVERIFY2(rig.Shows(s.items), s.what);
        QCOMPARE(w.ComboBox1->currentText(), s.chosen);
        // Checked apart from the box's text, since the box could show one port while Comm1 still
        // held another name.
        QCOMPARE(QString::fromStdString(w.Comm1->CommName()), s.chosen);
    }

    // Unticked: the list stays as it is.
    rig.Follow()->setChecked(false);
    QVERIFY(!rig.Watcher()->Active());
    rig.Change({"COM7"});
    QTest::qWait(3 * TPortWatcher::kSettleMs);
    QCOMPARE(Items(w.ComboBox1), QStringList{"ttyUSB0"});
}

void PortFollowTest::openPortsEntryIsNeverRemoved() {
    Rig rig({"COM1", "COM2"}, {"COM1", "COM2"});
    TFrmMain& w = rig.W();
    rig.Follow()->setChecked(true);
    Choose(w.ComboBox1, QStringLiteral("COM2"));
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(rig.Window.IsOpen());

    rig.Change({"COM1", "COM3"});
    // The machine no longer lists COM2, yet it keeps its sorted place between COM1 and COM3
    // because it is open.
    QVERIFY(rig.Shows({"COM1", "COM2", "COM3"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM2"));
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: COM2 Opened 9600 None 8 1"));

    // Closed, the entry of the port that left goes with the next look.
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(!rig.Window.IsOpen());
    // No new change is announced after closing; the box must drop COM2 without one.
    QVERIFY(rig.Shows({"COM1", "COM3"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM1"));
    QCOMPARE(w.Comm1->CommName(), std::string("COM1"));
}

void PortFollowTest::openPortsEntryIsKeptInEnglishToo() {
    // The open port is told by the button's caption in the window's language.
    QTranslator english;
    // Installed before the Rig is built, so the window's captions are made in English. The
    // translator's destructor uninstalls it, even when a check ends the test early.
    QVERIFY(english.load(QStringLiteral(":/i18n/zcom_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    Rig rig({"COM1", "COM2"}, {"COM1", "COM2"});
    TFrmMain& w = rig.W();
    rig.Follow()->setChecked(true);
    Choose(w.ComboBox1, QStringLiteral("COM2"));
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(rig.Window.IsOpen());
    // Makes sure the caption really is translated; otherwise this would only repeat the
    // untranslated case.
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("Close Port"));
    rig.Change({"COM1", "COM3"});
    QVERIFY(rig.Shows({"COM1", "COM2", "COM3"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM2"));
}

void PortFollowTest::networkPortsStayAfterTheSystemsPorts() {
    // The system never lists them: addresses typed in 网络端口 stay for the
    // run, after the system's ports, the chosen one still chosen.
    Rig rig({"COM1", "COM2"});
    TFrmMain& w = rig.W();
    auto* address = w.findChild<QLineEdit*>(QStringLiteral("edNetPort"));
    auto* use = w.findChild<QPushButton*>(QStringLiteral("btnNetPort"));
    QVERIFY(address != nullptr && use != nullptr);
    // Each click also chooses the address just entered, so the second one ends up chosen.
    for (const char* a : {"tcp://127.0.0.1:7000", "rfc2217://10.0.0.5:2000"}) {
        address->setText(QString::fromLatin1(a));
        QTest::mouseClick(use, Qt::LeftButton);
    }
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("rfc2217://10.0.0.5:2000"));
    rig.Follow()->setChecked(true);
    rig.Change({"COM3", "COM1"});
    // The addresses keep the order they were typed in; sorted as text, rfc2217 would come before
    // tcp.
    QVERIFY(rig.Shows({"COM1", "COM3", "tcp://127.0.0.1:7000", "rfc2217://10.0.0.5:2000"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("rfc2217://10.0.0.5:2000"));
    QCOMPARE(w.Comm1->CommName(), std::string("rfc2217://10.0.0.5:2000"));
    rig.Change({});
    QVERIFY(rig.Shows({"tcp://127.0.0.1:7000", "rfc2217://10.0.0.5:2000"}));
}

void PortFollowTest::nothingChangesWhileTheListIsDroppedDown() {
    Rig rig({"COM1", "COM2"});
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    rig.Follow()->setChecked(true);
    // Lets the read caused by ticking finish first, so it is not counted among those awaited
    // below.
    QVERIFY(QTest::qWaitFor([&] { return rig.Watcher()->Reads() >= 1; }, kPatienceMs));
    w.ComboBox1->showPopup();
    QVERIFY(
        QTest::qWaitFor([&] { return w.ComboBox1->view()->window()->isVisible(); }, kPatienceMs));

    const int before = rig.Watcher()->Reads();
    rig.Change({"COM1", "COM2", "COM3"});
    // Reading goes on while the list is dropped down; only the box's update is held back. Waiting
    // for each read shows that both new lists had been fetched.
    QVERIFY(QTest::qWaitFor([&] { return rig.Watcher()->Reads() > before; }, kPatienceMs));
    rig.Change({"COM2", "COM4"});
    QVERIFY(QTest::qWaitFor([&] { return rig.Watcher()->Reads() > before + 1; }, kPatienceMs));
    QTest::qWait(2 * TPortWatcher::kSettleMs);
    QCOMPARE(Items(w.ComboBox1), (QStringList{"COM1", "COM2"}));

    w.ComboBox1->hidePopup();
    // Closing the list brings in the latest ports without another change. COM3, seen only in
    // between, never appears, and as the chosen COM1 is gone, the first entry takes over.
    QVERIFY(rig.Shows({"COM2", "COM4"}));
    QCOMPARE(w.ComboBox1->currentText(), QStringLiteral("COM2"));
}

void PortFollowTest::aBurstOfEventsIsReadAFewTimesAndEndsRight() {
    Rig rig({"COM1"});
    TFrmMain& w = rig.W();
    rig.Follow()->setChecked(true);
    QVERIFY(QTest::qWaitFor([&] { return rig.Watcher()->Reads() >= 1; }, kPatienceMs));
    const int before = rig.Watcher()->Reads();
    // 50 plugs and unplugs at once, as fast as the events can come.
    for (int i = 0; i < 50; ++i) {
        std::vector<std::string> names = {"COM1"};
        if (i % 2 == 0) {
            // Even rounds add one port, from COM2 at i = 0 to COM50 at i = 48; odd rounds leave
            // COM1 alone.
            names.push_back("COM" + std::to_string(2 + i));
        }
        rig.Change(names);
    }
    // COM9 is never named in the burst, whose added ports are all even, so seeing it proves the
    // last list won.
    rig.Change({"COM1", "COM9"});
    QVERIFY(rig.Shows({"COM1", "COM9"}));
    QTest::qWait(3 * TPortWatcher::kSettleMs);
    QCOMPARE(Items(w.ComboBox1), (QStringList{"COM1", "COM9"}));
    // 51 notifications may cost at most two reads, counted after the extra wait so that stragglers
    // are included.
    QVERIFY2(rig.Watcher()->Reads() - before <= 2,
             qPrintable(QString::number(rig.Watcher()->Reads() - before)));
}

QTEST_MAIN(PortFollowTest)
#include "port_follow_test.moc"
