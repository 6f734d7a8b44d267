// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving from the simulator: a megabyte of numbered, checksummed text
// lines shown in the receive area and saved to a file, and the binary
// stream shown in hexadecimal. Every byte is checked.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "tests/e2e/e2e_fixtures.h"
#include "tests/window/window_fixtures_data.h"
#include "window/receive_area.h"

class LinesReceiveTest : public QObject {
    Q_OBJECT
  private slots:
    void megabyteOfLinesIsExactInAreaAndSavedFile();
    void binaryStreamIsExactInHexDisplay();
};

void LinesReceiveTest::megabyteOfLinesIsExactInAreaAndSavedFile() {
    // 16400 lines of 61 bytes: 1000400 bytes.
    constexpr uint64_t kLines = 16400;
    const size_t total = kLines * e2e::ExpectedLine(0).size();
    QCOMPARE(total, size_t{1000400});

    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    QTemporaryDir saveRoot;
    QVERIFY(saveRoot.isValid());

    e2e::SimProcess sim;
    QString error;
    const QString port = e2e::UniquePortName(QStringLiteral("LINES"));
    QVERIFY2(sim.Start(port,
                       {QStringLiteral("lines"), QStringLiteral("--rate"), QStringLiteral("max"),
                        QStringLiteral("--count"), QString::number(kLines)},
                       error),
             qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    QVERIFY2(w.OpenPort(port), qPrintable(w->edStatus->text()));
    QCOMPARE(w->edStatus->text(), QStringLiteral(" STATUS: %1 Opened 9600 None 8 1").arg(port));

    // The simulator sends from the moment the port's device is opened, and
    // the open clears what has arrived before the port is set up, as with a
    // serial device: at most what the kernel holds for a reader that has not
    // read yet (its line discipline's 4 KiB and its flip buffers' 64 KiB)
    // may be missing at the start. Everything after it is the stream exactly,
    // to its last line.
    std::string stream;
    for (uint64_t i = 0; i < kLines; ++i) {
        stream += e2e::ExpectedLine(i);
    }
    QCOMPARE(stream.size(), total);
    const std::string lastLine = e2e::ExpectedLine(kLines - 1);
    QVERIFY2(
        QTest::qWaitFor(
            [&] {
                const std::string got = w.Received();
                return got.size() >= total ||
                       (got.size() >= lastLine.size() &&
                        got.compare(got.size() - lastLine.size(), lastLine.size(), lastLine) == 0);
            },
            kPatienceMs),
        qPrintable(QStringLiteral("received %1 of %2 bytes").arg(w.Received().size()).arg(total)));
    // Nothing more is on its way: the simulator stopped after the last line.
    const std::string got = w.Received();
    constexpr size_t kKernelHolds = 64 * 1024 + 4 * 1024;
    QVERIFY2(got.size() <= total && got.size() + kKernelHolds >= total,
             qPrintable(QStringLiteral("received %1 of %2 bytes").arg(got.size()).arg(total)));
    const size_t cleared = total - got.size();
    QVERIFY2(got == stream.substr(cleared),
             qPrintable(QStringLiteral("the %1 bytes received are not the stream's last ones")
                            .arg(got.size())));
    QCOMPARE(w->RxCount, int32_t(got.size()));
    QCOMPARE(w->edRx->text(), QStringLiteral("Rx:%1").arg(got.size()));
    QCOMPARE(w->TxCount, 0);

    // Save into a folder that does not exist yet: the window makes it.
    const QString folder = saveRoot.path() + QStringLiteral("/received/");
    w->edPath->setText(folder);
    QTest::mouseClick(w->Button8, Qt::LeftButton);
    QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});
    const FakeDialogs::Shown& box = w.Dialogs.Boxes.front();
    QCOMPARE(box.kind, FakeDialogs::Kind::Message);
    QCOMPARE(box.title, QStringLiteral("信息"));
    const QString suffix = QStringLiteral("\r\r\t已保存");
    QVERIFY2(box.text.endsWith(suffix), qPrintable(box.text));
    const QString saved = box.text.chopped(suffix.size());

    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QDir(folder).filePath(files.front()), saved);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Rec[0-9]{12}\\.txt$")).match(files.front()).hasMatch(),
        qPrintable(files.front()));

    bool ok = false;
    const QByteArray file = e2e::ReadWhole(saved, &ok);
    QVERIFY(ok);
    QVERIFY(file.toStdString() == got);

    QVERIFY(w.ClosePort());
    QCOMPARE(w->edStatus->text(), QStringLiteral(" STATUS: COM Port Closed"));
    QCOMPARE(w.Dialogs.Boxes.size(), size_t{1});
}

void LinesReceiveTest::binaryStreamIsExactInHexDisplay() {
    // Every byte value many times over; NUL bytes and bytes above 7Fh too.
    constexpr uint64_t kBytes = 96 * 1024;

    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    e2e::SimProcess sim;
    QString error;
    const QString port = e2e::UniquePortName(QStringLiteral("BINARY"));
    QVERIFY2(sim.Start(port,
                       {QStringLiteral("binary"), QStringLiteral("--rate"), QStringLiteral("max"),
                        QStringLiteral("--bytes"), QString::number(kBytes)},
                       error),
             qPrintable(error));

    WindowRig w(e2e::SystemWindow());
    w->cbRecHex->click();
    QVERIFY(w->cbRecHex->isChecked());
    // The simulated port sorts before the system's tty names and is chosen
    // at start: opening needs no choice, as on a first run.
    QCOMPARE(w->ComboBox1->currentIndex(), 0);
    QCOMPARE(w->ComboBox1->currentText(), port);
    QTest::mouseClick(w->btnSwitch, Qt::LeftButton);
    QVERIFY2(w.IsOpen(), qPrintable(w->edStatus->text()));

    std::string stream(kBytes, '\0');
    for (uint64_t i = 0; i < kBytes; ++i) {
        stream[i] = static_cast<char>(e2e::ExpectedBinaryByte(i));
    }
    const std::string want = e2e::HexDisplay(stream);
    QVERIFY2(WaitCount([&] { return static_cast<int64_t>(w->RxCount); }, int32_t(kBytes)),
             qPrintable(QStringLiteral("received %1 of %2 bytes").arg(w->RxCount).arg(kBytes)));
    QCOMPARE(w->RxCount, int32_t(kBytes));
    QVERIFY2(w.Received() == want, qPrintable(e2e::FirstDifference(w.Received(), want)));
    QVERIFY(w.ClosePort());
}

QTEST_MAIN(LinesReceiveTest)
#include "lines_receive_test.moc"
