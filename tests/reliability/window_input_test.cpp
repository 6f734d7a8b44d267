// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input in the window: garbage typed and pasted into every edit field
// and the baud rate box, anything at all in the send area, and saves into
// folders that cannot take the file (missing, blocked by a file, read-only,
// full). Read-only fields never change, the baud box only ever holds up to
// six digits, the send area sends exactly what it holds, and a failed save
// reports the error and loses nothing.
//
// The program runs in a mount namespace of its own (it is root in the test
// environment), so that the read-only and full folders it mounts vanish
// with it; where that is refused, those two cases are skipped and say why.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "tests/reliability/window_rig.h"
#include "window/receive_area.h"
#include "window/save.h"

using rel::LiveWindow;
using rel::MasterEnd;
using rel::Pty;
using rel::Stream;

namespace {

bool g_privateMounts = false;

// Text nobody should type: letters, blanks, signs, CJK, emoji, controls,
// right-to-left text, a very long run, and the prompt item's own characters.
QStringList Garbage() {
    QStringList list = {
        QStringLiteral("abcXYZ"),
        QStringLiteral(" -+$0x1F"),
        QStringLiteral("中文输入法"),
        QStringLiteral("输入特定值"),
        QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x92\xA9"),  // two emoji
        QStringLiteral("\t\r\n\x01\x7F"),
        QStringLiteral("שלום עולם"),
        QStringLiteral("12a34"),
        QString(5000, QLatin1Char('7')),
    };
    QRandomGenerator rng(42);
    for (int i = 0; i < 40; ++i) {
        QString s;
        const int n = 1 + static_cast<int>(rng.bounded(30));
        for (int k = 0; k < n; ++k) {
            // Mostly printable, some digits, some controls, some CJK.
            const quint32 kind = rng.bounded(4);
            char32_t c = kind == 0   ? U'0' + rng.bounded(10)
                         : kind == 1 ? 0x20 + rng.bounded(0x5F)
                         : kind == 2 ? rng.bounded(0x20)
                                     : 0x4E00 + rng.bounded(0x5000);
            s += QString::fromUcs4(&c, 1);
        }
        list << s;
    }
    return list;
}

// Types `text` into `target` as a keyboard would: one key press and
// release per character, with the character as the event's text and, where
// there is one, its key code.
void Type(QWidget* target, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        int key = 0;
        if (c >= U'a' && c <= U'z') {
            key = Qt::Key_A + static_cast<int>(c - U'a');
        } else if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ') {
            key = static_cast<int>(c);
        } else if (c == U'\t') {
            key = Qt::Key_Tab;
        } else if (c == U'\r' || c == U'\n') {
            key = Qt::Key_Return;
        } else if (c == U'\b') {
            key = Qt::Key_Backspace;
        }
        const QString typed = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(target, &release);
    }
}

// Paste through the edit's own context menu, as a user does with the
// mouse (the action is disabled where the edit takes no paste).
void PasteFromMenu(QLineEdit* edit) {
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste") && action->isEnabled()) {
            action->trigger();
        }
    }
}

// Everything a user can do to put text into a widget: type it, paste it
// with the keyboard and the context menu, cut, delete, undo.
void Assault(QWidget* target, const QString& text) {
    QApplication::clipboard()->setText(text);
    Type(target, text);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_Backspace);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->selectAll();
        PasteFromMenu(edit);
    }
}

// The reference reading of hexadecimal text: the documented rules, written
// out plainly.
QByteArray ReferenceHex(const QByteArray& text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (digit(text[i]) < 0) {
            ++i;
            continue;
        }
        const int hi = digit(text[i]);
        const int lo = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        out.append(static_cast<char>(lo < 0 ? hi : hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The send area's text as it is sent: paragraphs joined by CR LF, UTF-8.
QByteArray AreaAsSent(const QPlainTextEdit* memo) {
    QString raw = memo->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw.toUtf8().replace("\n", "\r\n");
}

void Deliver(TFrmMain& w, const QByteArray& block) {
    for (qsizetype off = 0; off < block.size(); off += 2048) {
        const qsizetype n = std::min<qsizetype>(2048, block.size() - off);
        w.Comm1ReceiveData(w.Comm1.get(), reinterpret_cast<const uint8_t*>(block.constData() + off),
                           static_cast<uint16_t>(n));
    }
}

}  // namespace

class WindowInputTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void readOnlyFieldsNeverChange();
    void baudBoxHoldsOnlySixDigits();
    void spinEditorHoldsOnlyItsRange();
    void sendAreaTakesAnythingAndSendsExactlyThat();
    void failedSaveReportsAndLosesNothing_data();
    void failedSaveReportsAndLosesNothing();

  private:
    std::unique_ptr<rel::PrivateRuntimeDir> Runtime;
};

void WindowInputTest::initTestCase() {
    Runtime = std::make_unique<rel::PrivateRuntimeDir>();
    QVERIFY(Runtime->Ok());
}

void WindowInputTest::readOnlyFieldsNeverChange() {
    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Deliver(w, "received text\r\n");
    const std::string area = rel::AreaBytes(w);
    QLineEdit* const fields[] = {w.edPath, w.edSendFile, w.edStatus, w.edRx, w.edTx};
    for (QLineEdit* field : fields) {
        const QString before = field->text();
        field->setFocus();
        for (const QString& text : Garbage()) {
            Assault(field, text);
            QCOMPARE(field->text(), before);
        }
    }
    w.Memo1->setFocus();
    for (const QString& text : Garbage()) {
        Assault(w.Memo1, text);
        QVERIFY(rel::AreaBytes(w) == area);
    }
    QCOMPARE(w.RxCount, int32_t(area.size()));
    QVERIFY(lw.Dialogs.Boxes.empty());
}

void WindowInputTest::baudBoxHoldsOnlySixDigits() {
    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRegularExpression sixDigits(QStringLiteral("^[0-9]{0,6}$"));

    // The list style: typing never reaches the prompt (letters never reach
    // the box), and the component always holds the rate shown.
    w.ComboBox2->setFocus();
    for (const QString& text : Garbage()) {
        Assault(w.ComboBox2, text);
        QVERIFY(!w.ComboBox2->isEditable());
        const QString shown = w.ComboBox2->currentText();
        QVERIFY2(w.ComboBox2->currentIndex() > 0, qPrintable(shown));
        QCOMPARE(w.Comm1->BaudRate(), shown.toUInt());
    }

    // The edit style: whatever is typed or pasted, the box holds at most six
    // digits, and the rate follows them.
    Choose(w.ComboBox2, 0);
    QVERIFY(w.ComboBox2->isEditable());
    QLineEdit* edit = w.ComboBox2->lineEdit();
    QVERIFY(edit != nullptr);
    QTest::keyClick(w.ComboBox2, Qt::Key_1);
    for (const QString& text : Garbage()) {
        Assault(w.ComboBox2, text);
        if (w.ComboBox2->lineEdit() != nullptr) {
            Assault(w.ComboBox2->lineEdit(), text);
        }
        const QString now = w.ComboBox2->currentText();
        QVERIFY2(sixDigits.match(now).hasMatch(), qPrintable(now));
        if (!now.isEmpty()) {
            QCOMPARE(w.Comm1->BaudRate(), now.toUInt());
        }
    }
    QVERIFY(lw.Dialogs.Boxes.empty());
}

void WindowInputTest::spinEditorHoldsOnlyItsRange() {
    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // While typed: a signed decimal number at most, digit groups allowed (no
    // letters, no blanks).
    const QRegularExpression number(QStringLiteral("^[+-]?[0-9,]*$"));
    for (const QString& text : Garbage()) {
        w.SpinEdit1->setFocus();
        QTest::keyClick(w.SpinEdit1, Qt::Key_A, Qt::ControlModifier);
        Assault(w.SpinEdit1, text);
        QVERIFY2(number.match(w.SpinEdit1->cleanText()).hasMatch(),
                 qPrintable(w.SpinEdit1->cleanText()));
        // Leaving the box brings the value into its range and its text into
        // its plain form, and the period follows it.
        w.Memo2->setFocus();
        QVERIFY(w.SpinEdit1->value() >= 1 && w.SpinEdit1->value() <= 100000000);
        QCOMPARE(w.SpinEdit1->cleanText(), QString::number(w.SpinEdit1->value()));
        QCOMPARE(w.Timer1->Interval(), w.SpinEdit1->value());
    }
    QVERIFY(lw.Dialogs.Boxes.empty());
}

void WindowInputTest::sendAreaTakesAnythingAndSendsExactlyThat() {
    Pty pty;
    QVERIFY(pty.Ok() && pty.OpenObserver());
    QVERIFY(Runtime->Register("RELIN", pty.Slave()));
    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(lw.Open(QStringLiteral("RELIN")));

    QByteArray expected;  // everything the device should get, in order
    QStringList texts = Garbage();
    texts << QString(QChar(0)) + QStringLiteral("after a NUL") << QStringLiteral("0x41 4142 4 ZZ")
          << QStringLiteral("a\r\nb\rc\nd");
    for (const QString& text : texts) {
        for (const bool hex : {false, true}) {
            w.Memo2->clear();
            w.Memo2->setFocus();
            QApplication::clipboard()->setText(text);
            w.Memo2->paste();
            Type(w.Memo2, text.left(20));
            w.cbsendHex->setChecked(hex);
            const QByteArray asText = AreaAsSent(w.Memo2);
            const QByteArray bytes = hex ? ReferenceHex(asText) : asText;
            const int32_t before = w.TxCount;
            QTest::mouseClick(w.btnSend, Qt::LeftButton);
            QCOMPARE(w.TxCount - before, int32_t(bytes.size()));
            expected += bytes;
        }
    }
    w.cbsendHex->setChecked(false);
    MasterEnd end(pty, {Stream(), 0, false, Stream(), true, ToVector(expected), false});
    QVERIFY(end.WaitReceived(uint64_t(expected.size())));
    QVERIFY(QTest::qWaitFor([&] { return w.Comm1->SendQueueEmpty(); }, kPatienceMs));
    end.Stop();
    QCOMPARE(end.Received(), uint64_t(expected.size()));
    QCOMPARE(end.FirstMismatch(), UINT64_MAX);
    QCOMPARE(w.TxCount, int32_t(expected.size()));
    QVERIFY(lw.Dialogs.Boxes.empty());
    lw.ClickSwitch();
}

void WindowInputTest::failedSaveReportsAndLosesNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("two levels missing") << "missing"
                                        << "No such file or directory";
    QTest::newRow("a file in place of a folder") << "file"
                                                 << "Not a directory";
    QTest::newRow("read-only folder") << "readonly"
                                      << "Read-only file system";
    QTest::newRow("full folder") << "full"
                                 << "No space left on device";
}

void WindowInputTest::failedSaveReportsAndLosesNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder;
    QString mounted;
    if (kind == QLatin1String("missing")) {
        folder = dir.filePath(QStringLiteral("a/b")) + QLatin1Char('/');
    } else if (kind == QLatin1String("file")) {
        QVERIFY(rel::WriteFile(dir.filePath(QStringLiteral("blocker")), "a file"));
        folder = dir.filePath(QStringLiteral("blocker/sub")) + QLatin1Char('/');
    } else {
        if (!g_privateMounts) {
            QSKIP("no private mount namespace here (needs CAP_SYS_ADMIN): cannot mount the folder");
        }
        mounted = dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkdir(mounted));
        const QByteArray path = mounted.toLocal8Bit();
        if (kind == QLatin1String("readonly")) {
            QCOMPARE(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
            QCOMPARE(::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                             nullptr),
                     0);
        } else {
            QCOMPARE(::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k"), 0);
        }
        folder = mounted + QLatin1Char('/');
    }

    LiveWindow lw;
    TFrmMain& w = lw.W();
    w.cbAutoClean->setChecked(false);
    QByteArray data = QByteArray::fromStdString([] {
        const std::vector<uint8_t> v = Stream(31).Bytes(0, 200000);
        return std::string(v.begin(), v.end());
    }());
    Deliver(w, data);
    const std::string before = rel::AreaBytes(w);
    QCOMPARE(before.size(), size_t(data.size()));
    SaveClock() = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };

    w.edPath->setText(folder);
    w.Button8Click();
    QCOMPARE(lw.Dialogs.Boxes.size(), size_t{1});
    const FakeDialogs::Shown& box = lw.Dialogs.Boxes[0];
    QCOMPARE(box.kind, FakeDialogs::Kind::Exception);
    QCOMPARE(box.text,
             QStringLiteral("Cannot create file \"%1Rec240305140907.txt\". %2").arg(folder, error));
    // Nothing lost in the window ...
    QVERIFY(rel::AreaBytes(w) == before);
    QCOMPARE(w.RxCount, int32_t(data.size()));
    QCOMPARE(w.edPath->text(), folder);
    // No cut-off file passes for a saved one.
    QVERIFY(!QFile::exists(folder + QStringLiteral("Rec240305140907.txt")));
    // ... and it saves elsewhere afterwards.
    const QString good = dir.filePath(QStringLiteral("good")) + QLatin1Char('/');
    w.edPath->setText(good);
    w.Button8Click();
    QCOMPARE(lw.Dialogs.Boxes.size(), size_t{2});
    QCOMPARE(lw.Dialogs.Boxes[1].kind, FakeDialogs::Kind::Message);
    QFile saved(good + QStringLiteral("Rec240305140907.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == data);
    saved.close();
    SaveClock() = [] { return QDateTime::currentDateTime(); };
    if (!mounted.isEmpty()) {
        QCOMPARE(::umount2(mounted.toLocal8Bit().constData(), MNT_DETACH), 0);
    }
}

int main(int argc, char** argv) {
    // Mounts made from here on are this process's own and go with it.
    g_privateMounts = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    WindowInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_input_test.moc"
