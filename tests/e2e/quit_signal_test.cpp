// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP end zcom as 退出 does: a program built as zcom
// is (tests/e2e/quit_child.cpp) logs a fast continuous stream from the
// simulator and gets the signal in the middle of it; it closes its window,
// and its log holds every byte it received, in order.
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <string>

#include "tests/e2e/e2e_fixtures.h"

class QuitSignalTest : public QObject {
    Q_OBJECT
  private slots:
    void signalEndsWithEveryByteLogged_data();
    void signalEndsWithEveryByteLogged();
};

void QuitSignalTest::signalEndsWithEveryByteLogged_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("format");
    QTest::newRow("SIGTERM .bin") << int{SIGTERM} << QStringLiteral("bin");
    QTest::newRow("SIGTERM .log") << int{SIGTERM} << QStringLiteral("log");
    QTest::newRow("SIGINT .bin") << int{SIGINT} << QStringLiteral("bin");
    QTest::newRow("SIGHUP .log") << int{SIGHUP} << QStringLiteral("log");
}

void QuitSignalTest::signalEndsWithEveryByteLogged() {
    QFETCH(int, signal);
    QFETCH(QString, format);
    e2e::RuntimeDir runtime;
    QVERIFY(runtime.IsValid());
    QTemporaryDir root;
    QVERIFY(root.isValid());
    e2e::SimProcess sim;
    QString error;
    const QString port = e2e::UniquePortName(QStringLiteral("QUIT"));
    // About 200 kB a second, without a pause.
    QVERIFY2(
        sim.Start(port,
                  {QStringLiteral("--rate"), QStringLiteral("200000"), QStringLiteral("lines")},
                  error),
        qPrintable(error));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(ZCOM_QUIT_CHILD_PATH),
                {port, root.path() + QLatin1Char('/'), format});
    QVERIFY2(QTest::qWaitFor(
                 [&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                 kPatienceMs),
             "the program did not start");
    const QByteArray ready = child.readLine().trimmed();
    QVERIFY2(ready.startsWith("READY "), ready.constData());
    const QString path = QString::fromLocal8Bit(ready.mid(6));

    // Running: the log grows on disk while the stream goes on. The signal
    // comes once the program has received 8 KiB more than it had when the
    // file last grew: bytes it holds and has not written yet.
    qint64 lastSize = -1;
    qint64 rxAtGrowth = 0;
    qint64 rx = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     while (child.canReadLine()) {
                         const QByteArray line = child.readLine().trimmed();
                         if (line.startsWith("RX ")) {
                             rx = line.mid(3).toLongLong();
                         }
                     }
                     const qint64 size = QFileInfo(path).size();
                     if (size != lastSize) {
                         lastSize = size;
                         rxAtGrowth = rx;
                     }
                     return size > 0 && rx >= rxAtGrowth + 8192;
                 },
                 kPatienceMs),
             "nothing logged");
    ::kill(static_cast<pid_t>(child.processId()), signal);
    QVERIFY2(child.waitForFinished(kPatienceMs), "the signal did not end the program");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QByteArray last;
    while (child.canReadLine()) {
        last = child.readLine().trimmed();
    }
    QVERIFY2(last.startsWith("FINAL "), last.constData());
    const qsizetype received = last.mid(6).toLongLong();

    QByteArray logged = e2e::ReadWhole(path);
    if (format == QStringLiteral("log")) {
        QString why;
        logged = BytesOfFramesText(logged, why);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QCOMPARE(logged.size(), received);
    // The stream from where the port's open let it begin (the kernel's
    // 68 KiB at most), to the last byte received.
    std::string stream;
    for (uint64_t i = 0; stream.size() < static_cast<size_t>(received) + 70000; ++i) {
        stream += e2e::ExpectedLine(i);
    }
    const std::string got = logged.toStdString();
    const size_t at = stream.find(got.substr(0, 64));
    QVERIFY2(at != std::string::npos && at <= 70000, "the log does not begin in the stream");
    QVERIFY2(stream.compare(at, got.size(), got) == 0,
             qPrintable(e2e::FirstDifference(got, std::string_view(stream).substr(at))));
}

QTEST_GUILESS_MAIN(QuitSignalTest)
#include "quit_signal_test.moc"
