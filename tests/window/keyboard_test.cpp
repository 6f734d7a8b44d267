// SPDX-License-Identifier: GPL-3.0-or-later
// The window's keyboard shortcuts: each works its control from the send
// area, is named in that control's tooltip, and takes no key that the text
// areas and boxes use.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "tests/window/window_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/receive_area.h"
#include "window/shortcuts.h"

namespace {

// What the shortcuts can change, in one line.
QString State(WindowRig& rig) {
    TFrmMain& w = rig.W();
    auto* dtr = w.findChild<QCheckBox*>(QStringLiteral("cbDTR"));
    auto* rts = w.findChild<QCheckBox*>(QStringLiteral("cbRTS"));
    // The levels at the fake port are read beside the checkboxes, so "dtr=1/0" would show a tick
    // that did not reach the line.
    const fake::LineState lines = rig.Platform.Lines("COM1");
    // arg() fills the lowest numbers still open, so the values must keep this order. The shortcut
    // test edits the parts by pattern and takes a value to end at the first blank, so test texts
    // must hold none.
    return QStringLiteral(
               "open=%1 port=%2 name=%3 rx=%4 send=%5 show=%6 hex=%7 dtr=%8/%9 rts=%10/%11")
        .arg(rig.IsOpen())
        .arg(w.ComboBox1->currentText(), QString::fromStdString(w.Comm1->CommName()),
             QString::fromStdString(rig.Received()), w.Memo2->toPlainText())
        .arg(w.ShowData)
        .arg(w.cbRecHex->isChecked())
        .arg(dtr->isChecked())
        .arg(lines.dtr)
        .arg(rts->isChecked())
        .arg(lines.rts);
}

}  // namespace

// Presses keys in the focused send area and compares the whole of State() before and after, so a
// key that does more than it should fails as well as one that does nothing. The last test needs no
// window: it checks the shortcut table itself for clashes.
class KeyboardTest : public QObject {
    Q_OBJECT
  private slots:
    void shortcutsWorkTheirControls_data();
    void shortcutsWorkTheirControls();
    void textKeysStayWithTheSendArea();
    void noShortcutTakesAKeyInUse();
};

void KeyboardTest::shortcutsWorkTheirControls_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("open");  // the port open before the key
    QTest::addColumn<QString>("control");
    // What the key changes in State(): "name=value" parts (1/0 for yes/no).
    QTest::addColumn<QStringList>("changes");
    auto row = [](const char* keys, bool open, const char* control, const QStringList& changes) {
        QTest::newRow(keys) << QString::fromLatin1(keys) << open << QString::fromLatin1(control)
                            << changes;
    };
    // Opening ticks both boxes and raises both lines; the pairs are checkbox / line.
    row("Ctrl+O", false, "btnSwitch", {"open=1", "dtr=1/1", "rts=1/1"});
    // Closing is expected to change the open flag alone: the boxes and the levels reported by the
    // fake stay as they were.
    row("Ctrl+O", true, "btnSwitch", {"open=0"});
    row("Ctrl+PgDown", false, "ComboBox1", {"port=COM2", "name=COM2"});
    row("Ctrl+PgUp", false, "ComboBox1", {"port=COM3", "name=COM3"});  // round the top
    row("Ctrl+PgDown", true, "ComboBox1", {});                         // the box is locked
    row("Ctrl+L", true, "Button6", {"rx="});
    row("Ctrl+Shift+L", false, "Button1", {"send="});
    row("Ctrl+P", false, "btnStopShow", {"show=0"});
    row("Ctrl+H", false, "cbRecHex", {"hex=1"});
    // The box and the line must drop together.
    row("Ctrl+Shift+D", true, "cbDTR", {"dtr=0/0"});
    row("Ctrl+Shift+R", true, "cbRTS", {"rts=0/0"});
    row("Ctrl+Shift+D", false, "cbDTR", {});  // closed: nothing to set
}

void KeyboardTest::shortcutsWorkTheirControls() {
    QFETCH(QString, keys);
    QFETCH(bool, open);
    QFETCH(QString, control);
    QFETCH(QStringList, changes);
    // Three ports tell the two directions apart: from COM1, down gives COM2 and up gives COM3.
    // With two, both would end on COM2.
    WindowRig rig({"COM1", "COM2", "COM3"}, {"COM1", "COM2", "COM3"});
    TFrmMain& w = rig.W();
    // Set for each row, so clearing the send area has something to clear.
    w.Memo2->setPlainText(QStringLiteral("tosend"));
    if (open) {
        QVERIFY(OpenPort(rig));
        // Gives Ctrl+L received text to clear; it needs the port open first.
        Deliver(w, "arrived");
    }
    w.show();
    // Waits for activation and not just exposure, because Qt matches window shortcuts only in the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Memo2->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w.Memo2->hasFocus(); }));

    // Starts from the real state before the key and edits just the listed parts; a row with no
    // changes thus demands that nothing moves.
    QString expected = State(rig);
    for (const QString& change : changes) {
        const QString name = change.section(QLatin1Char('='), 0, 0);
        // For the change "rx=" the pattern finds "rx=arrived" and leaves "rx=". The word boundary
        // keeps a name from matching the tail of a longer one.
        const QRegularExpression part(QStringLiteral("\\b%1=\\S*").arg(name));
        // A misspelt name would otherwise replace nothing and go unnoticed.
        QVERIFY2(expected.contains(part), qPrintable(name));
        expected.replace(part, change);
    }
    QTest::keySequence(w.Memo2, QKeySequence(keys));
    QCOMPARE(State(rig), expected);
    // The keys must work without opening a message box.
    QVERIFY(rig.Dialogs.Boxes.empty());

    // The control's tooltip names the key.
    auto* target = w.findChild<QWidget*>(control);
    QVERIFY(target != nullptr);
    // Native text, since the tooltip shows the keys as the platform writes them.
    QVERIFY2(target->toolTip().contains(QKeySequence(keys).toString(QKeySequence::NativeText)),
             qPrintable(target->toolTip()));
}

void KeyboardTest::textKeysStayWithTheSendArea() {
    // The edit's own keys: the window is left as it was.
    WindowRig rig;
    TFrmMain& w = rig.W();
    QVERIFY(OpenPort(rig));
    Deliver(w, "arrived");
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Memo2->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return w.Memo2->hasFocus(); }));
    QTest::keyClicks(w.Memo2, QStringLiteral("ab"));
    const QString before = State(rig);
    // Drops the send part, the one part that typing may change.
    const auto others = [](QString s) {
        return s.replace(QRegularExpression(QStringLiteral("send=\\S*")), QString());
    };
    QTest::keySequence(w.Memo2, QKeySequence::SelectAll);
    QTest::keySequence(w.Memo2, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ab"));
    // Ends the selection first; pasting over it would replace "ab" instead of giving "abab".
    QTest::keyClick(w.Memo2, Qt::Key_End);
    QTest::keySequence(w.Memo2, QKeySequence::Paste);
    // Puts the cursor before the last b, so Return splits "abab" into "aba" and "b".
    QTest::keyClick(w.Memo2, Qt::Key_Left);
    QTest::keyClick(w.Memo2, Qt::Key_Return);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("aba\nb"));
    // Takes back just the line break. The state is compared after this, because with the break
    // still there the pattern would stop at it and leave the b behind.
    QTest::keySequence(w.Memo2, QKeySequence::Undo);
    QCOMPARE(w.Memo2->toPlainText(), QStringLiteral("abab"));
    QCOMPARE(others(State(rig)), others(before));
    // Return made a new line and sent nothing to the port.
    QCOMPARE(rig.Platform.Transmitted("COM1"), std::vector<uint8_t>{});
}

void KeyboardTest::noShortcutTakesAKeyInUse() {
    // Keys that have no standard name to look up are listed by hand.
    QList<QKeySequence> taken = {QKeySequence(QStringLiteral("Alt+S")),
                                 QKeySequence(QStringLiteral("Ctrl+F"))};
    // Relies on the key codes of F1 to F12 following one another.
    for (int f = Qt::Key_F1; f <= Qt::Key_F12; ++f) {
        taken << QKeySequence(f);  // About, and the command list's F2..F12
    }
    for (QKeySequence::StandardKey k : {QKeySequence::Copy,
                                        QKeySequence::Paste,
                                        QKeySequence::Cut,
                                        QKeySequence::Undo,
                                        QKeySequence::Redo,
                                        QKeySequence::SelectAll,
                                        QKeySequence::Deselect,
                                        QKeySequence::DeleteEndOfLine,
                                        QKeySequence::DeleteCompleteLine,
                                        QKeySequence::DeleteStartOfWord,
                                        QKeySequence::DeleteEndOfWord,
                                        QKeySequence::MoveToNextPage,
                                        QKeySequence::MoveToPreviousPage,
                                        QKeySequence::SelectNextPage,
                                        QKeySequence::SelectPreviousPage,
                                        QKeySequence::MoveToStartOfDocument,
                                        QKeySequence::MoveToEndOfDocument,
                                        QKeySequence::InsertParagraphSeparator,
                                        QKeySequence::InsertLineSeparator,
                                        QKeySequence::Backspace,
                                        QKeySequence::Delete,
                                        QKeySequence::Find,
                                        QKeySequence::NextChild,
                                        QKeySequence::PreviousChild}) {
        // A standard key can have several bindings or none, depending on the platform, so the
        // check covers the platform the test runs on.
        taken << QKeySequence::keyBindings(k);
    }
    QList<QKeySequence> seen;
    for (const TShortcut& s : Shortcuts()) {
        const QKeySequence keys(QString::fromLatin1(s.keys));
        // Text that does not parse gives an empty sequence. One chord is required too, as the
        // modifier check below reads keys[0] alone.
        QVERIFY2(!keys.isEmpty() && keys.count() == 1, s.keys);
        QVERIFY2(!taken.contains(keys), s.keys);
        // Two equal shortcuts in one window are ambiguous to Qt, and neither control would be
        // worked.
        QVERIFY2(!seen.contains(keys), s.keys);
        seen << keys;
        // No bare or shifted character: typing stays typing.
        const Qt::KeyboardModifiers mods = keys[0].keyboardModifiers();
        QVERIFY2(mods & (Qt::ControlModifier | Qt::AltModifier), s.keys);
    }
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
