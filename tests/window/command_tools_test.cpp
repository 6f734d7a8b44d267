// SPDX-License-Identifier: GPL-3.0-or-later
// The command list: its file form and the refusal of bad files, the entries'
// bytes, sending by click and F-key, the editor, reordering, and sequences.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "tests/window/window_fixtures_data.h"
#include "window/extension/command_tools.h"
#include "window/extension/extension_panel.h"

namespace {

// The tests work on the page that the window's own extension panel holds, not on a separate
// instance, so clicks and keys take the same path as in use. The cast gives null if the page is of
// another class, and the assert catches that in debug builds. The reference is good while the
// window lives.
TCommandTools& Tools(TFrmMain& w) {
    auto* t = qobject_cast<TCommandTools*>(ExtensionPanelOf(w)->CommandPage);
    Q_ASSERT(t);
    return *t;
}

// The defaults describe a plain text entry with no ending, checksum or delay, ticked for
// sequences. The braces fill TCommandEntry by position, so the argument order here must follow the
// order of its fields. Names and texts are decoded as UTF-8, which the Chinese and right-to-left
// names further down depend on.
TCommandEntry Entry(const char* name, const char* text, bool hex = false,
                    TLineEnding ending = TLineEnding::None, TChecksum sum = TChecksum::None,
                    int delay = 0, bool checked = true) {
    return TCommandEntry{
        QString::fromUtf8(name), QString::fromUtf8(text), hex, ending, sum, delay, checked};
}

// Each entry leaves out some optional fields, so reading this also tests the defaults: the first
// gives no mode, checksum, delay or tick, the second no ending. ImportExportInTheWindow spoils a
// copy by replacing the quoted crlf, so that spelling has to stay as it is.
const QByteArray kGood = R"({
  "format": "zcom-commands",
  "version": 1,
  "commands": [
    {"name": "AT", "text": "AT", "ending": "crlf"},
    {"name": "read", "text": "01 03 00 00 00 01", "mode": "hex",
     "checksum": "crc16-modbus", "delay_ms": 250, "checked": false}
  ]
})";

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the test of the same name, which then runs once per row.
class CommandToolsTest : public QObject {
    Q_OBJECT
  private slots:
    void FileFormRoundTrips();
    void BadFilesAreRefusedNamingWhere_data();
    void BadFilesAreRefusedNamingWhere();
    void EntryBytes();
    void ImportExportInTheWindow();
    void BoundsAreReachable();
    void ImportFileBound();
    void ImportOverEntriesAsks_data();
    void ImportOverEntriesAsks();
    void NamesShowWhatTheyAre();
    void SendByClickAndFunctionKeys();
    void EditorAddsChangesDeletes();
    void ReorderFollowsTheList();
    void SequenceOnceInOrderWithDelays();
    void SequenceRepeatsUntilStopped();
    void SequenceStopsWhenThePortRefuses();
};

// Reads a hand-written file first, so that the reader is checked against fixed text, and then
// sends built entries through writer and reader. The round trip alone would not notice both sides
// changing a field name in step.
void CommandToolsTest::FileFormRoundTrips() {
    std::vector<TCommandEntry> read;
    QString error;
    QVERIFY2(CommandsFromJson(kGood, read, error), qPrintable(error));
    const std::vector<TCommandEntry> expected = {
        Entry("AT", "AT", false, TLineEnding::CRLF),
        Entry("read", "01 03 00 00 00 01", true, TLineEnding::None, TChecksum::Crc16Modbus, 250,
              false)};
    QCOMPARE(read, expected);
    std::vector<TCommandEntry> all;
    // One entry per checksum kind, with the other fields varied by the index: odd ones are hex,
    // multiples of 3 are unticked, and the endings cycle. Entry 3, for example, is hex, waits 3000
    // ms and is unticked. The texts hold quotes, tabs and line breaks, which JSON must escape.
    for (int i = 0; i < kChecksumKinds; ++i) {
        const bool hex = i % 2 == 1;
        all.push_back(
            TCommandEntry{QStringLiteral(u"名 %1").arg(i),
                          hex ? QStringLiteral("01 0a\n\tFF") : QStringLiteral("l1\nl2\t\"q\""),
                          hex, static_cast<TLineEnding>(i % kLineEndings),
                          static_cast<TChecksum>(i), i * 1000, i % 3 != 0});
    }
    std::vector<TCommandEntry> back;
    QVERIFY(CommandsFromJson(CommandsToJson(all), back, error));
    QCOMPARE(back, all);
    // An empty list still yields a file with its version. The match includes the blank after the
    // colon, so it also pins the writer's spacing.
    QVERIFY(CommandsToJson({}).contains("\"version\": 1"));
}

// Each row pairs a file with a piece of the expected message. The piece is searched for, not
// compared whole, so a row may give just the field's path where the rest of the wording does not
// matter.
void CommandToolsTest::BadFilesAreRefusedNamingWhere_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("where");
    // Puts a good entry ahead of the one under test, so the messages must say commands[1],
    // counting from 0. It also means a reader that stored entries as it went would be caught,
    // since the good one would already be in the output.
    auto withEntry = [](const char* entry) {
        return QByteArray(R"({"format": "zcom-commands", "version": 1, "commands": [)"
                          R"({"name": "a", "text": "b"}, )") +
               entry + "]}";
    };
    // The colon is missing after "version", which stands on the third line of this text, so a
    // syntax error must be placed by line.
    QTest::newRow("syntax") << QByteArray("{\n  \"format\": \"zcom-commands\",\n  \"version\" 1\n}")
                            << QStringLiteral("第 3 行");
    // With no bytes at all there is still a position to report: the first column of the first
    // line.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("第 1 行第 1 列");
    QTest::newRow("array at the top") << QByteArray("[]") << QStringLiteral("顶层不是对象");
    QTest::newRow("foreign file") << QByteArray(R"({"name": "x"})") << QStringLiteral("format");
    QTest::newRow("other format") << QByteArray(
                                         R"({"format": "other", "version": 1, "commands": []})")
                                  << QStringLiteral("format：应为“zcom-commands”，实为“other”");
    QTest::newRow("later version")
        << QByteArray(R"({"format": "zcom-commands", "version": 2, "commands": []})")
        << QStringLiteral("version：应为 1，实为 2");
    QTest::newRow("no version") << QByteArray(R"({"format": "zcom-commands", "commands": []})")
                                << QStringLiteral("version");
    QTest::newRow("commands not a list")
        << QByteArray(R"({"format": "zcom-commands", "version": 1, "commands": {}})")
        << QStringLiteral("commands：应为数组");
    QTest::newRow("unknown top field")
        << QByteArray(R"({"format": "zcom-commands", "version": 1, "commands": [], "x": 1})")
        << QStringLiteral("x：未知字段");
    QTest::newRow("entry not an object")
        << withEntry("3") << QStringLiteral("commands[1]：应为对象，实为数字");
    QTest::newRow("no text") << withEntry(R"({"name": "n"})")
                             << QStringLiteral("commands[1].text：应为字符串，实为缺失");
    QTest::newRow("name a number")
        << withEntry(R"({"name": 5, "text": ""})") << QStringLiteral("commands[1].name");
    QTest::newRow("bad mode") << withEntry(R"({"name": "n", "text": "", "mode": "bin"})")
                              << QStringLiteral("commands[1].mode");
    // The words for the endings are case-sensitive: kGood's "crlf" is accepted, the same word in
    // capitals is refused.
    QTest::newRow("bad ending") << withEntry(R"({"name": "n", "text": "", "ending": "CRLF"})")
                                << QStringLiteral("commands[1].ending");
    QTest::newRow("bad checksum") << withEntry(R"({"name": "n", "text": "", "checksum": "md5"})")
                                  << QStringLiteral("commands[1].checksum");
    QTest::newRow("delay too long") << withEntry(R"({"name": "n", "text": "", "delay_ms": 60001})")
                                    << QStringLiteral("commands[1].delay_ms");
    QTest::newRow("delay not whole") << withEntry(R"({"name": "n", "text": "", "delay_ms": 1.5})")
                                     << QStringLiteral("commands[1].delay_ms");
    QTest::newRow("checked a string") << withEntry(R"({"name": "n", "text": "", "checked": "yes"})")
                                      << QStringLiteral("commands[1].checked");
    QTest::newRow("unknown entry field") << withEntry(R"({"name": "n", "text": "", "colour": 1})")
                                         << QStringLiteral("commands[1].colour：未知字段");
    // Names: at most 256 characters.
    const QByteArray longName =
        QByteArray(R"({"name": ")") + QByteArray(257, 'n') + R"(", "text": "x"})";
    // One more than kMaxCommandName; BoundsAreReachable shows that 256 characters are still taken.
    QTest::newRow("name of 257 characters")
        << withEntry(longName.constData()) << QStringLiteral("commands[1].name：长于 256 个字符");
    // Hex entries: what the hex rules would skip, the preview marks; an
    // entry holding it would not send what it says.
    QTest::newRow("hex with a letter")
        << withEntry(R"({"name": "n", "text": "01 0G", "mode": "hex"})")
        << QStringLiteral("commands[1].text：十六进制命令含非十六进制字符“G”（第 5 个字符）");
    QTest::newRow("hex with 0x") << withEntry(R"({"name": "n", "text": "0x41", "mode": "hex"})")
                                 << QStringLiteral("“x”（第 2 个字符）");
    QTest::newRow("hex with a comma")
        << withEntry(R"({"name": "n", "text": "41,42", "mode": "hex"})")
        << QStringLiteral("“,”（第 3 个字符）");
    // The raw string hands the escape to the JSON parser, which turns it into one character, so
    // the position is 3. The message writes that character as \x1B instead of putting the control
    // character itself into the box.
    QTest::newRow("hex with a control character")
        << withEntry(R"({"name": "n", "text": "41\u001b42", "mode": "hex"})")
        << QStringLiteral("“\\x1B”（第 3 个字符）");
    // More entries than the list holds.
    QByteArray many = R"({"format": "zcom-commands", "version": 1, "commands": [)";
    // The loop runs to kMaxCommands inclusive and so writes one entry too many. The first goes
    // without a leading comma to keep the JSON well formed; otherwise the file would be refused
    // for its syntax and not for its length.
    for (size_t i = 0; i <= kMaxCommands; ++i) {
        many += i == 0 ? R"({"name":"a","text":"b"})" : R"(,{"name":"a","text":"b"})";
    }
    many += "]}";
    QTest::newRow("10,001 entries") << many << QStringLiteral("commands：多于 10000 条命令");
}

// The output vector starts with an entry of its own, because a refused file must leave it exactly
// as it was. Callers can then pass their live list without losing it on failure.
void CommandToolsTest::BadFilesAreRefusedNamingWhere() {
    QFETCH(QByteArray, json);
    QFETCH(QString, where);
    std::vector<TCommandEntry> entries = {Entry("keep", "me")};
    const auto before = entries;
    QString error;
    QVERIFY(!CommandsFromJson(json, entries, error));
    QVERIFY2(error.contains(where), qPrintable(error));
    QCOMPARE(entries, before);
}

// The line break inside the text goes out as CR LF although the chosen ending is CR, which is
// added once at the end: 41 54 0D 0A 49 0D.
void CommandToolsTest::EntryBytes() {
    QCOMPARE(CommandBytes(Entry("", "AT\nI", false, TLineEnding::CR)).Bytes,
             QByteArray("AT\r\nI\r"));
    // The checksum covers the six bytes and follows them low byte first, as Modbus sends it:
    // 0x0A84 becomes 84 0A. The explicit length 8 is needed because the literal holds zero bytes,
    // at which a plain C string would end.
    QCOMPARE(CommandBytes(
                 Entry("", "01 03 00 00 00 01", true, TLineEnding::None, TChecksum::Crc16Modbus))
                 .Bytes,
             QByteArray("\x01\x03\x00\x00\x00\x01\x84\x0A", 8));
}

// Follows one list through the window: imported by the button, kept through two failed imports,
// then exported and read back.
void CommandToolsTest::ImportExportInTheWindow() {
    QTemporaryDir dir;
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    QCOMPARE(t.lstCommands->count(), 0);
    const QString good = MakeFile(dir, QStringLiteral("good.json"), kGood);
    // The answer is queued before the click, because the file dialog is asked while the click is
    // being handled.
    rig.Dialogs.OpenFileAnswers.push_back(good);
    QTest::mouseClick(t.btnCmdImport, Qt::LeftButton);
    QCOMPARE(t.Entries().size(), size_t{2});
    QCOMPARE(t.lstCommands->count(), 2);
    QCOMPARE(t.lstCommands->item(0)->checkState(), Qt::Checked);
    QCOMPARE(t.lstCommands->item(1)->checkState(), Qt::Unchecked);
    QVERIFY(t.lstCommands->item(0)->text().startsWith(QStringLiteral("F2  AT")));

    // A bad file: a message naming the field, the list as it was.
    const auto before = t.Entries();
    QByteArray bad = kGood;
    // The added blank keeps the JSON valid but makes the ending an unknown word, so the refusal
    // must come from the field check and name commands[0].ending.
    bad.replace("\"crlf\"", "\"crlf \"");
    const QString badPath = MakeFile(dir, QStringLiteral("bad.json"), bad);
    QVERIFY(!t.Import(badPath));
    QCOMPARE(t.Entries(), before);
    QCOMPARE(t.lstCommands->count(), 2);
    QCOMPARE(rig.Dialogs.Boxes.back().kind, FakeDialogs::Kind::Exception);
    QVERIFY2(rig.Dialogs.Boxes.back().text.contains(QStringLiteral("commands[0].ending")),
             qPrintable(rig.Dialogs.Boxes.back().text));
    QVERIFY(rig.Dialogs.Boxes.back().text.contains(QStringLiteral("bad.json")));
    QVERIFY(!t.Import(dir.filePath(QStringLiteral("missing.json"))));
    QCOMPARE(t.Entries(), before);

    // Export and read back.
    QString out = dir.filePath(QStringLiteral("out.json"));
    // Replaces the question for a file name, so the click exports without a dialog. The lambda
    // holds the path by reference, so the path must outlive the click.
    t.AskExportName = [&] { return out; };
    QTest::mouseClick(t.btnCmdExport, Qt::LeftButton);
    std::vector<TCommandEntry> back;
    QString error;
    QVERIFY(CommandsFromJson(ReadWhole(out), back, error));
    QCOMPARE(back, before);
    // Export reports failure by its result when the folder does not exist.
    QVERIFY(!t.Export(dir.filePath(QStringLiteral("no/such/folder/x.json"))));
}

// The counterpart to the refusal rows: a limit set one too low would pass those rows but fail
// here.
void CommandToolsTest::BoundsAreReachable() {
    // The most the file form takes: 10,000 entries, 256-character names, hex
    // digits with blanks, tabs and line breaks between them.
    QByteArray json = R"({"format": "zcom-commands", "version": 1, "commands": [)";
    json += QByteArray(R"({"name": ")") + QByteArray(256, 'n') +
            R"(", "text": "01 02\t0A\r\nff", "mode": "hex"})";
    // Starts at 1 because the long-named hex entry is already in the list, giving exactly
    // kMaxCommands in total.
    for (size_t i = 1; i < kMaxCommands; ++i) {
        json += R"(,{"name":"a","text":"b"})";
    }
    json += "]}";
    std::vector<TCommandEntry> read;
    QString error;
    QVERIFY2(CommandsFromJson(json, read, error), qPrintable(error));
    QCOMPARE(read.size(), kMaxCommands);
    QCOMPARE(read[0].Name.size(), kMaxCommandName);
    // The blank, tab and line break between the digits separate bytes without adding any, and the
    // small letters in ff read the same as capitals.
    QCOMPARE(CommandBytes(read[0]).Bytes, QByteArray("\x01\x02\x0A\xFF"));
}

void CommandToolsTest::ImportFileBound() {
    QTemporaryDir dir;
    WindowRig rig;
    TCommandTools& t = Tools(rig.W());
    // A good file of exactly the bound (blanks after the list), and one byte more.
    QByteArray json = R"({"format": "zcom-commands", "version": 1, "commands": [)"
                      R"({"name": "AT", "text": "AT"}]})";
    // Blanks after the closing brace are valid JSON, so the padding changes the size and nothing
    // else. The file ends up at exactly 16,777,216 bytes and its neighbour at one more, so size is
    // the sole reason for a refusal.
    json += QByteArray(kMaxCommandFileBytes - json.size(), ' ');
    const QString atBound = MakeFile(dir, QStringLiteral("bound.json"), json);
    const QString beyond = MakeFile(dir, QStringLiteral("beyond.json"), json + ' ');
    // The oversized file goes first, while the list is empty, so the check that nothing was stored
    // means something and the good import after it needs no question.
    QVERIFY(!t.Import(beyond));
    QVERIFY(t.Entries().empty());
    QCOMPARE(rig.Dialogs.Boxes.back().kind, FakeDialogs::Kind::Exception);
    QVERIFY2(rig.Dialogs.Boxes.back().text.contains(QStringLiteral("文件大于 16777216 字节")),
             qPrintable(rig.Dialogs.Boxes.back().text));
    QVERIFY(t.Import(atBound));
    QCOMPARE(t.Entries().size(), size_t{1});
}

// The answer is the index of the chosen button, with -1 for a closed box, which must act like
// cancel. The last column is the row current afterwards: the first imported entry (0 after
// replacing, 2 after appending to two), or row 1 as the test left it.
void CommandToolsTest::ImportOverEntriesAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("current");
    QTest::newRow("replace") << 0 << true << QStringList{"AT", "read"} << 0;
    QTest::newRow("append") << 1 << true << QStringList{"x", "y", "AT", "read"} << 2;
    QTest::newRow("cancel") << 2 << false << QStringList{"x", "y"} << 1;
    QTest::newRow("box closed") << -1 << false << QStringList{"x", "y"} << 1;
}

void CommandToolsTest::ImportOverEntriesAsks() {
    QFETCH(int, answer);
    QFETCH(bool, imported);
    QFETCH(QStringList, names);
    QFETCH(int, current);
    QTemporaryDir dir;
    WindowRig rig;
    TCommandTools& t = Tools(rig.W());
    const QString good = MakeFile(dir, QStringLiteral("good.json"), kGood);
    // Into an empty list without a question.
    QVERIFY(t.Import(good));
    QVERIFY(rig.Dialogs.Boxes.empty());
    // Swaps the imported entries for two others and makes the second current, so the editor holds
    // Y1 before the import that asks. An editor left on that old text afterwards would show up in
    // the checks below.
    t.SetEntries({Entry("x", "X1"), Entry("y", "Y1", false, TLineEnding::LF)});
    t.lstCommands->setCurrentRow(1);
    QCOMPARE(t.edCmdText->toPlainText(), QStringLiteral("Y1"));

    rig.Dialogs.ChooseAnswers.push_back(answer);
    QCOMPARE(t.Import(good), imported);
    // The import into the empty list opened no box, so exactly one here means the question was
    // asked once and nothing else was reported.
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Choose);
    QCOMPARE(rig.Dialogs.Boxes[0].title, QStringLiteral("导入命令列表"));
    QStringList got;
    for (const TCommandEntry& e : t.Entries()) {
        got << e.Name;
    }
    QCOMPARE(got, names);
    QCOMPARE(t.lstCommands->count(), names.size());
    // The editor shows the current entry: 修改 with nothing edited changes
    // nothing (it used to write the previous list's entry over it).
    QCOMPARE(t.lstCommands->currentRow(), current);
    const TCommandEntry& shown = t.Entries()[static_cast<size_t>(current)];
    QCOMPARE(t.edCmdName->text(), shown.Name);
    QCOMPARE(t.edCmdText->toPlainText(), shown.Text);
    QCOMPARE(t.cbCmdHex->isChecked(), shown.Hex);
    QCOMPARE(t.cbCmdEnding->currentIndex(), static_cast<int>(shown.Ending));
    const auto before = t.Entries();
    // Writes the editor's fields back to the current entry. If any of them were stale, the entry
    // would change and the comparison would fail.
    QTest::mouseClick(t.btnCmdUpdate, Qt::LeftButton);
    QCOMPARE(t.Entries(), before);
}

void CommandToolsTest::NamesShowWhatTheyAre() {
    WindowRig rig;
    TCommandTools& t = Tools(rig.W());
    // Sends "TA" but would read "AT"; a name that would clear a terminal; a
    // name with an isolate and a mark; plain text (Chinese, right-to-left
    // letters) as it is.
    t.SetEntries({Entry("\u202ETA", "TA"), Entry("a\x1B[2J\tb", "x\x7F"),
                  Entry("\u2067x\u200Fy\u2069", "q"), Entry("读取 שלום", "r")});
    const QStringList shown = {
        QStringLiteral("F2  \\u202ETA — TA"), QStringLiteral("F3  a\\x1B[2J\\x09b — x\\x7F"),
        QStringLiteral("F4  \\u2067x\\u200Fy\\u2069 — q"), QStringLiteral("F5  读取 שלום — r")};
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(t.lstCommands->item(i)->text(), shown[i]);
    }
    // Calls the escaping directly for more cases, among them 0x85, a control character above ASCII
    // that still gets the two-digit form.
    QCOMPARE(ShownText(QString(QChar(0x202A)) + QChar(0x85) + QChar(0x061C) + QChar(0x200E)),
             QStringLiteral("\\u202A\\x85\\u061C\\u200E"));
    // What the status line says of an entry names it the same way.
    QVERIFY(!t.SendEntry(0));
    QVERIFY2(t.lbCmdStatus->text().contains(QStringLiteral("“\\u202ETA”")),
             qPrintable(t.lbCmdStatus->text()));
    // The same bound as the file form, so a name typed here cannot be too long to import again.
    QCOMPARE(t.edCmdName->maxLength(), 256);
}

// Each text carries its own index, so the bytes at the far end tell which entries were sent and in
// what order. F2 sends entry 0, and F12 sends entry 10.
void CommandToolsTest::SendByClickAndFunctionKeys() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    std::vector<TCommandEntry> list;
    for (int i = 0; i < 12; ++i) {
        list.push_back(Entry("c", qPrintable(QStringLiteral("<%1>").arg(i))));
    }
    list[0].Ending = TLineEnding::LF;
    t.SetEntries(list);
    QVERIFY(OpenPort(rig));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F2);
    QTest::keyClick(&w, Qt::Key_F12);  // the eleventh entry
    t.lstCommands->setCurrentRow(11);  // the twelfth has no key but the button
    QTest::mouseClick(t.btnCmdSend, Qt::LeftButton);
    // The panel is opened and the command page brought to the front because the double click needs
    // a real place on screen. The waits let the layout settle first; a rectangle taken too early
    // could point at the wrong spot.
    w.btnExtension->click();
    ExtensionPanelOf(w)->Tabs->setCurrentWidget(ExtensionPanelOf(w)->CommandPage);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(t.lstCommands->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return t.lstCommands->viewport()->height() > 40; }, kPatienceMs));
    QTest::qWait(50);
    const QRect r = t.lstCommands->visualItemRect(t.lstCommands->item(1));
    QVERIFY(!r.isEmpty());
    // A double click as the item view sees one: a press, then the double click.
    QTest::mousePress(t.lstCommands->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(t.lstCommands->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(t.lstCommands->viewport(), Qt::LeftButton, {}, r.center());
    // In the order of the actions: F2 with entry 0's line feed, F12, the button on row 11, and the
    // double click on row 1.
    const QByteArray expected("<0>\n<10><11><1>");
    // Waits for at least the expected length, so surplus bytes that have arrived also fail the
    // exact comparison after it. TxCount counts bytes, not sends: 4 + 4 + 4 + 3 = 15.
    QVERIFY2(QTest::qWaitFor([&] { return Transmitted(rig).size() >= expected.size(); }, 5000),
             Transmitted(rig).constData());
    QCOMPARE(Transmitted(rig), expected);
    QCOMPARE(w.TxCount, expected.size());
    // Keys of entries that do not exist are not taken.
    t.SetEntries({Entry("only", "x")});
    QTest::keyClick(&w, Qt::Key_F3);
    QCOMPARE(w.TxCount, expected.size());
}

void CommandToolsTest::EditorAddsChangesDeletes() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    t.edCmdName->setText(QStringLiteral("ping"));
    t.edCmdText->setPlainText(QStringLiteral("PING"));
    t.cbCmdEnding->setCurrentIndex(static_cast<int>(TLineEnding::CRLF));
    t.spCmdDelay->setValue(40);
    QTest::mouseClick(t.btnCmdAdd, Qt::LeftButton);
    // An empty name is filled in from the entry's place in the list, here 命令 2. Ending and delay
    // are not touched again, and the expected second entry has CRLF and 40 ms too: adding leaves
    // the editor's settings in place.
    t.edCmdName->clear();
    t.edCmdText->setPlainText(QStringLiteral("AA 55"));
    t.cbCmdHex->setChecked(true);
    t.cbCmdChecksum->setCurrentIndex(static_cast<int>(TChecksum::Xor8));
    QTest::mouseClick(t.btnCmdAdd, Qt::LeftButton);
    QCOMPARE(t.Entries(),
             (std::vector<TCommandEntry>{
                 Entry("ping", "PING", false, TLineEnding::CRLF, TChecksum::None, 40),
                 Entry("命令 2", "AA 55", true, TLineEnding::CRLF, TChecksum::Xor8, 40)}));
    // Choosing an entry loads it into the editor; 修改 changes it.
    t.lstCommands->setCurrentRow(0);
    QCOMPARE(t.edCmdText->toPlainText(), QStringLiteral("PING"));
    QVERIFY(!t.cbCmdHex->isChecked());
    t.edCmdText->setPlainText(QStringLiteral("PONG"));
    QTest::mouseClick(t.btnCmdUpdate, Qt::LeftButton);
    QCOMPARE(t.Entries()[0].Text, QStringLiteral("PONG"));
    QCOMPARE(t.Entries().size(), size_t{2});
    // Deletes the current entry, row 0. The remaining entry moves up but keeps its name 命令 2,
    // since the number was fixed when it was added.
    QTest::mouseClick(t.btnCmdDelete, Qt::LeftButton);
    QCOMPARE(t.Entries().size(), size_t{1});
    QCOMPARE(t.Entries()[0].Name, QStringLiteral("命令 2"));
    // The editor shows the entry that took the deleted one's place.
    QCOMPARE(t.edCmdText->toPlainText(), QStringLiteral("AA 55"));
    // A hex entry with what the hex rules would skip is neither added nor
    // stored, as an import refuses it.
    const auto kept = t.Entries();
    // The S is the fifth character, blank included, the same count and wording as for a refused
    // file.
    t.edCmdText->setPlainText(QStringLiteral("AA 5S"));
    QTest::mouseClick(t.btnCmdAdd, Qt::LeftButton);
    QTest::mouseClick(t.btnCmdUpdate, Qt::LeftButton);
    QCOMPARE(t.Entries(), kept);
    QVERIFY2(t.lbCmdStatus->text().contains(QStringLiteral("“S”（第 5 个字符）")),
             qPrintable(t.lbCmdStatus->text()));
}

void CommandToolsTest::ReorderFollowsTheList() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    t.SetEntries({Entry("a", "A"),
                  Entry("b", "B", false, TLineEnding::None, TChecksum::None, 0, false),
                  Entry("c", "C")});
    // What a drop does to the list's model: row 0 moves to the end.
    QVERIFY(t.lstCommands->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
    QVERIFY(
        QTest::qWaitFor([&] { return t.Entries()[0].Name == QLatin1String("b"); }, kPatienceMs));
    QCOMPARE(t.Entries()[1].Name, QStringLiteral("c"));
    QCOMPARE(t.Entries()[2].Name, QStringLiteral("a"));
    // The tick travels with its entry, while the key label follows the place: b was on F3 and now
    // shows F2.
    QVERIFY(!t.Entries()[0].Checked);
    QVERIFY(t.lstCommands->item(0)->text().startsWith(QStringLiteral("F2  b")));
    // Unticking an item takes it out of sequences.
    t.lstCommands->item(2)->setCheckState(Qt::Unchecked);
    QVERIFY(!t.Entries()[2].Checked);
}

// The second entry is unticked and must be skipped, leaving three sends. The first and third wait
// 30 ms each and the last has no delay, which gives the 60 ms checked below.
void CommandToolsTest::SequenceOnceInOrderWithDelays() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    t.SetEntries({Entry("1", "one", false, TLineEnding::None, TChecksum::None, 30),
                  Entry("2", "two", false, TLineEnding::None, TChecksum::None, 0, false),
                  Entry("3", "three", false, TLineEnding::CR, TChecksum::None, 30),
                  Entry("4", "four")});
    QVERIFY(OpenPort(rig));
    QElapsedTimer clock;
    // Started before the click, so the measured time cannot come out shorter than the sequence
    // itself.
    clock.start();
    QTest::mouseClick(t.btnSeqStart, Qt::LeftButton);
    QVERIFY(t.SequenceRunning());
    QVERIFY(!t.btnSeqStart->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return !t.SequenceRunning(); }, kPatienceMs));
    QVERIFY(clock.elapsed() >= 60);  // both delays were waited
    QCOMPARE(t.SequenceSends(), uint64_t{3});
    const QByteArray expected("onethree\rfour");
    // The sequence can be over before the far end has received the last bytes, so the test waits
    // for them before comparing.
    QVERIFY(WaitTransmitted(rig, expected.size()));
    QCOMPARE(Transmitted(rig), expected);
    QVERIFY(t.btnSeqStart->isEnabled());
    QVERIFY(t.lbCmdStatus->text().contains(QStringLiteral("完成")));
}

void CommandToolsTest::SequenceRepeatsUntilStopped() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    t.SetEntries({Entry("a", "ab", false, TLineEnding::None, TChecksum::None, 1),
                  Entry("c", "c", false, TLineEnding::None, TChecksum::None, 1)});
    t.cbSeqRepeat->setChecked(true);
    QVERIFY(OpenPort(rig));
    t.StartSequence();
    // With two entries, 21 sends are ten full rounds and the start of an eleventh, so the list has
    // clearly begun again many times.
    QVERIFY(QTest::qWaitFor([&] { return t.SequenceSends() >= 21; }, kPatienceMs));
    QVERIFY(t.SequenceRunning());
    QTest::mouseClick(t.btnSeqStop, Qt::LeftButton);
    QVERIFY(!t.SequenceRunning());
    // The count is taken after the stop. Thirty milliseconds is far longer than the 1 ms delays,
    // so a timer still running would raise it.
    const uint64_t sends = t.SequenceSends();
    QTest::qWait(30);
    QCOMPARE(t.SequenceSends(), sends);
    QVERIFY(QTest::qWaitFor([&] { return Transmitted(rig).size() == w.TxCount; }, kPatienceMs));
    QByteArray expected;
    // How many sends fit in before the stop varies, so the expected bytes are built from the
    // count: even sends are "ab", odd ones "c". Three sends would give "abcab".
    for (uint64_t i = 0; i < sends; ++i) {
        expected += i % 2 == 0 ? "ab" : "c";
    }
    QCOMPARE(Transmitted(rig), expected);
}

// The port is never opened, so the first send fails. That must end the sequence even with repeat
// on; otherwise it would go on trying without end.
void CommandToolsTest::SequenceStopsWhenThePortRefuses() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    TCommandTools& t = Tools(w);
    t.SetEntries(
        {Entry("first", "1", false, TLineEnding::None, TChecksum::None, 1), Entry("second", "2")});
    t.cbSeqRepeat->setChecked(true);
    t.StartSequence();  // port closed
    QVERIFY(QTest::qWaitFor([&] { return !t.SequenceRunning(); }, kPatienceMs));
    // A refused send is not counted, and TxCount stays at 0 as well. The message numbers the entry
    // from 1, as the list reads to the user.
    QCOMPARE(t.SequenceSends(), uint64_t{0});
    QVERIFY2(t.lbCmdStatus->text().contains(QStringLiteral("第 1 条“first”")),
             qPrintable(t.lbCmdStatus->text()));
    QVERIFY(t.lbCmdStatus->text().contains(QStringLiteral("端口未打开")));
    QCOMPARE(w.TxCount, 0);
}

// Supplies main with an application object and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CommandToolsTest)
#include "command_tools_test.moc"
