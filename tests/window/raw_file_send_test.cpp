// SPDX-License-Identifier: GPL-3.0-or-later
// The raw file sender on a simulated line that carries a set number of bytes
// a millisecond: the bytes arrive unchanged; without a delay it keeps only
// about 50 ms of the line's pace in the port's queue (so a cancel on a slow
// line stops it soon), yet fills a fast line in large batches; with a delay
// it waits that long after each block has gone out.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "window/extension/raw_file_send.h"

namespace {

// A port whose queue drains at `BytesPerMs`.
struct SimLine {
    double BytesPerMs = 1;
    uint32_t Baud = 9600;
    QElapsedTimer Clock;
    double Queued = 0;
    double LastAt = 0;
    double MaxQueued = 0;
    QByteArray Taken;
    std::vector<std::pair<double, qsizetype>> Writes;  // (ms, bytes queued before)

    void Drain() {
        const double now = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
        Queued = std::max(0.0, Queued - (now - LastAt) * BytesPerMs);
        LastAt = now;
    }
    TRawFileSender::Port Port() {
        Clock.start();
        return TRawFileSender::Port{[this](const uint8_t* data, uint16_t count) {
                                        Drain();
                                        Writes.emplace_back(LastAt, static_cast<qsizetype>(Queued));
                                        Queued += count;
                                        MaxQueued = std::max(MaxQueued, Queued);
                                        Taken.append(reinterpret_cast<const char*>(data), count);
                                        return true;
                                    },
                                    [this] {
                                        Drain();
                                        return Queued < 0.5;
                                    },
                                    [] { return true; }, [this] { return Baud; }};
    }
};

QString MakeFile(const QTemporaryDir& dir, qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    }
    QString path = dir.filePath(QStringLiteral("f.bin"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != size) {
        return {};
    }
    return path;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class RawFileSendTest : public QObject {
    Q_OBJECT
  private slots:
    void SlowLineKeepsLittleQueuedAndCancelsSoon();
    void FastLineGetsLargeBatches();
    void DelayWaitsAfterEachBlock();
};

void RawFileSendTest::SlowLineKeepsLittleQueuedAndCancelsSoon() {
    QTemporaryDir dir;
    const QString path = MakeFile(dir, 100000);
    SimLine line;
    line.BytesPerMs = 0.96;  // 9600 baud
    TRawFileSender sender(line.Port());
    QString error;
    QVERIFY(sender.Start(path, 4096, 0, error));
    QTest::qWait(800);
    sender.Cancel();
    QVERIFY(!sender.Running());
    line.Drain();
    // What is left to go out after the cancel: at most about 100 ms of line.
    QVERIFY2(line.Queued <= 0.96 * 100, qPrintable(QString::number(line.Queued)));
    QVERIFY2(line.MaxQueued <= 0.96 * 100, qPrintable(QString::number(line.MaxQueued)));
    QVERIFY(sender.Sent() > 0);
    QCOMPARE(sender.Sent(), line.Taken.size());
    QCOMPARE(line.Taken, ReadAll(path).left(line.Taken.size()));
}

void RawFileSendTest::FastLineGetsLargeBatches() {
    QTemporaryDir dir;
    const QString path = MakeFile(dir, 8 << 20);
    SimLine line;
    line.BytesPerMs = 20000;  // 20 MB/s
    TRawFileSender sender(line.Port());
    QSignalSpy finished(&sender, &TRawFileSender::Finished);
    QString error;
    QVERIFY(sender.Start(path, 65535, 0, error));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[0][0].value<TRawFileSender::Outcome>(), TRawFileSender::Outcome::Done);
    QCOMPARE(line.Taken, ReadAll(path));
    QCOMPARE(sender.Sent(), qint64{8 << 20});
    // The batches grew from the first small one to the largest.
    QVERIFY2(line.MaxQueued >= TRawFileSender::kBatch - 65535,
             qPrintable(QString::number(line.MaxQueued)));
    QVERIFY(line.MaxQueued <= TRawFileSender::kBatch);
}

void RawFileSendTest::DelayWaitsAfterEachBlock() {
    QTemporaryDir dir;
    const QString path = MakeFile(dir, 1000);
    SimLine line;
    line.BytesPerMs = 1000;
    TRawFileSender sender(line.Port());
    QSignalSpy finished(&sender, &TRawFileSender::Finished);
    QString error;
    QVERIFY(sender.Start(path, 200, 30, error));
    QVERIFY(finished.wait(30000));
    QCOMPARE(line.Taken, ReadAll(path));
    QCOMPARE(line.Writes.size(), size_t{5});
    for (size_t i = 0; i < line.Writes.size(); ++i) {
        QCOMPARE(line.Writes[i].second, qsizetype{0});  // the previous block had gone out
        if (i > 0) {
            QVERIFY(line.Writes[i].first - line.Writes[i - 1].first >= 30);
        }
    }
}

QTEST_GUILESS_MAIN(RawFileSendTest)
#include "raw_file_send_test.moc"
