// SPDX-License-Identifier: GPL-3.0-or-later
// Sending to the simulator: the send area as text and as hexadecimal digits
// (small and 200 kB sends) echoed back byte for byte, a file sent as CR LF
// lines and checked in the simulator's log, and auto-send ticks.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/receive_area.h"

namespace {

// A window on a fresh echo simulator, opened.
struct EchoRig {
    e2e::RuntimeDir Runtime;
    e2e::SimProcess Sim;
    std::unique_ptr<WindowRig> W;
    QString Error;

    bool Start(const QString& role, const QStringList& extra = {}) {
        if (!Runtime.IsValid()) {
            Error = QStringLiteral("no runtime directory");
            return false;
        }
        if (!Sim.Start(e2e::UniquePortName(role), QStringList{QStringLiteral("echo")} + extra,
                       Error)) {
            return false;
        }
        W = std::make_unique<WindowRig>(e2e::SystemWindow());
        if (!W->OpenPort(Sim.Name())) {
            Error = QStringLiteral("the port did not open: ") + (*W)->edStatus->text();
            return false;
        }
        return true;
    }
};

QString Progress(const TFrmMain& w) {
    return QStringLiteral("Tx %1, Rx %2").arg(w.TxCount).arg(w.RxCount);
}

// Text lines of printable characters, '\n' between them, none after the last.
QString TextLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("line %1 ").arg(i, 6, 10, QLatin1Char('0'));
        for (int j = 0; line.size() < 60; ++j) {
            line += QLatin1Char(static_cast<char>('!' + (i * 7 + j) % 94));
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// The bytes as hexadecimal digit pairs, 32 to a line, alternately upper and
// lower case.
QString HexLines(const QByteArray& bytes) {
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QString pair = QString::number(static_cast<unsigned char>(bytes[i]), 16)
                           .rightJustified(2, QLatin1Char('0'));
        out += (i / 32) % 2 == 0 ? pair.toUpper() : pair;
        out += (i % 32 == 31) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

}  // namespace

class EchoSendTest : public QObject {
    Q_OBJECT
  private slots:
    void sendAreaRoundTrip_data();
    void sendAreaRoundTrip();
    void fileIsSentWithCrLfLineEnds();
    void autoSendRepeatsTheSendArea();
};

void EchoSendTest::sendAreaRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hexSend");
    QTest::addColumn<bool>("hexDisplay");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("text: lines, a tab, Chinese")
        << QStringLiteral("hello\tworld\n第二行 中文\nend") << false << false
        << QByteArray(
               "hello\tworld\r\n\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C "
               "\xE4\xB8\xAD\xE6\x96\x87\r\nend");
    QTest::newRow("hex: either case, lone digits, DC1 and DC3")
        << QStringLiteral("41 42 43 0d0A ff 7 00 11 13") << true << true
        << QByteArray("\x41\x42\x43\x0D\x0A\xFF\x07\x00\x11\x13", 10);

    const QString lines = TextLines(3300);
    QByteArray linesSent = lines.toUtf8();
    linesSent.replace("\n", "\r\n");
    QTest::newRow("text: 200 kB of lines") << lines << false << false << linesSent;

    const QByteArray random = e2e::RandomBytes(200 * 1000, 7);
    QTest::newRow("hex: 200 kB of every byte value") << HexLines(random) << true << true << random;
}

void EchoSendTest::sendAreaRoundTrip() {
    QFETCH(QString, text);
    QFETCH(bool, hexSend);
    QFETCH(bool, hexDisplay);
    QFETCH(QByteArray, sent);

    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("ECHO")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    w->cbsendHex->setChecked(hexSend);
    w->cbRecHex->setChecked(hexDisplay);
    w->Memo2->setPlainText(text);

    // Once by the button, once by Alt+S in the send area.
    const std::string once = sent.toStdString();
    QTest::mouseClick(w->btnSend, Qt::LeftButton);
    QCOMPARE(w->TxCount, int32_t(sent.size()));
    QTest::keyClick(w->Memo2, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(w->TxCount, int32_t(2 * sent.size()));
    QCOMPARE(w->Memo2->toPlainText(), text);  // Alt+S typed nothing

    const std::string echoed = once + once;
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, w->TxCount),
             qPrintable(Progress(w.W())));
    QCOMPARE(w->RxCount, int32_t(echoed.size()));
    QCOMPARE(w->edTx->text(), QStringLiteral("Tx:%1").arg(echoed.size()));
    QCOMPARE(w->edRx->text(), QStringLiteral("Rx:%1").arg(echoed.size()));
    const std::string shown = hexDisplay ? e2e::HexDisplay(echoed) : echoed;
    QVERIFY2(w.Received() == shown, qPrintable(e2e::FirstDifference(w.Received(), shown)));
    QVERIFY(w.Dialogs.Boxes.empty());
    QVERIFY(w.ClosePort());
}

void EchoSendTest::fileIsSentWithCrLfLineEnds() {
    // More than one block of the component: lines of every length from 0 to
    // 199 characters, LF line ends, and none after the last line.
    QByteArray content;
    QByteArray crlf;
    for (int i = 0; i < 1000; ++i) {
        QByteArray line;
        for (int j = 0; j < (i * 37) % 200; ++j) {
            line += static_cast<char>('a' + (i + j) % 26);
        }
        content += line;
        crlf += line + "\r\n";
        if (i != 999) {
            content += '\n';
        }
    }
    QVERIFY(crlf.size() > 65535);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("FILE"), {QStringLiteral("--log"), log}),
             qPrintable(rig.Error));
    WindowRig& w = *rig.W;
    w->cbsendHex->setChecked(true);  // files are sent as text all the same

    w.Dialogs.OpenFileAnswers.push_back(path);
    QTest::mouseClick(w->Button3, Qt::LeftButton);
    QCOMPARE(w->edSendFile->text(), path);
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    QCOMPARE(w->TxCount, int32_t(crlf.size()));

    QVERIFY2(QTest::qWaitFor(
                 [&] { return QFileInfo(log).size() >= crlf.size() && w->RxCount >= crlf.size(); },
                 kPatienceMs),
             qPrintable(Progress(w.W())));
    QCOMPARE(w->RxCount, int32_t(crlf.size()));
    bool ok = false;
    const QByteArray logged = e2e::ReadWhole(log, &ok);
    QVERIFY(ok);
    QVERIFY2(logged == crlf,
             qPrintable(e2e::FirstDifference(logged.toStdString(), crlf.toStdString())));
    QVERIFY2(w.Received() == crlf.toStdString(),
             qPrintable(e2e::FirstDifference(w.Received(), crlf.toStdString())));
    QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});  // the file-open dialog only
    QCOMPARE(w.Dialogs.Boxes.front().kind, FakeDialogs::Kind::OpenFile);
    QVERIFY(w.ClosePort());
}

void EchoSendTest::autoSendRepeatsTheSendArea() {
    EchoRig rig;
    QVERIFY2(rig.Start(QStringLiteral("AUTO")), qPrintable(rig.Error));
    WindowRig& w = *rig.W;

    const QByteArray unit("tick \xE5\xAE\x9A\xE6\x97\xB6\r\n");  // "tick 定时" and a line end
    w->Memo2->setPlainText(QStringLiteral("tick 定时\n"));
    w->SpinEdit1->setValue(50);
    QCOMPARE(w->Timer1->Interval(), 50);
    w->cbAutoSend->click();
    QVERIFY(w->cbAutoSend->isChecked());
    QVERIFY(!w->SpinEdit1->isEnabled());

    // Echoes come back once the line has been quiet for the read interval
    // (100 ms), longer than the period: stop after three ticks, then count.
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->TxCount); }, 3 * unit.size()),
             qPrintable(Progress(w.W())));
    w->cbAutoSend->click();
    QVERIFY(!w->cbAutoSend->isChecked());
    QVERIFY(!w->Timer1->Running());
    QVERIFY(w->SpinEdit1->isEnabled());

    // Every tick sent the whole text once; every echo is back.
    QCOMPARE(w->TxCount % unit.size(), 0);
    const int ticks = w->TxCount / int32_t(unit.size());
    QVERIFY2(ticks >= 3, qPrintable(Progress(w.W())));
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, w->TxCount),
             qPrintable(Progress(w.W())));
    QCOMPARE(w->RxCount, w->TxCount);
    const std::string want = unit.repeated(ticks).toStdString();
    QVERIFY2(w.Received() == want, qPrintable(e2e::FirstDifference(w.Received(), want)));
    QVERIFY(w.ClosePort());
}

QTEST_MAIN(EchoSendTest)
#include "echo_send_test.moc"
