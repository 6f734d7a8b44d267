// SPDX-License-Identifier: GPL-3.0-or-later
// BytesToHex and HexToBytes.
#include <QTest>

#include "window/hex.h"

// Checks the conversion between bytes and hex text in both directions. Tables fix how loose input
// is read: digits pair up when adjacent, and anything that is not a digit ends a pair and is
// skipped. Output is strict by contrast, in upper case with one blank between pairs. A round trip
// over the 256 byte values then ties the two directions together, and the append form is checked
// on text that is already there.
class HexTest : public QObject {
    Q_OBJECT
  private slots:
    void HexToBytesReadsDigitPairs_data();
    void HexToBytesReadsDigitPairs();
    void BytesToHexWritesUpperCasePairs_data();
    void BytesToHexWritesUpperCasePairs();
    void EveryByteValueRoundTrips();
    void AppendHexAddsToWhatIsThere();
};

void HexTest::HexToBytesReadsDigitPairs_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    auto row = [](const char* name, const QByteArray& text, const QByteArray& bytes) {
        QTest::newRow(name) << text << bytes;
    };
    row("pairs with blanks", "41 42 43", "\x41\x42\x43");
    row("pairs without blanks", "414243", "\x41\x42\x43");
    // "12" makes 0x12 and the 3 left over makes 0x03.
    row("odd count: last digit alone", "123", QByteArray("\x12\x03", 2));
    row("single digits", "1 2 3", QByteArray("\x01\x02\x03", 3));
    row("upper case", "ABC", QByteArray("\xAB\x0C", 2));
    row("lower case, comma", "a,b", QByteArray("\x0A\x0B", 2));
    // The explicit size is needed: without it QByteArray would stop at the leading zero byte.
    row("0x prefix: x ends a one-digit byte", "0x41", QByteArray("\x00\x41", 2));
    row("trailing lone digit", "4142 4", QByteArray("\x41\x42\x04", 3));
    row("mixed case pair", "fF eE", QByteArray("\xFF\xEE", 2));
    row("no digit", "xyz !?", QByteArray());
    row("empty", "", QByteArray());
    row("line breaks and tabs skipped", "0\r\n1\t2", QByteArray("\x00\x01\x02", 3));
    // The test is made on single bytes: high bytes of a double-byte
    // character are skipped, a byte that equals a digit is a digit.
    row("high bytes skipped", "\x82\x41\x42\xB0", QByteArray("\xAB", 1));
    row("G is no digit", "1G2", QByteArray("\x01\x02", 2));
}

void HexTest::HexToBytesReadsDigitPairs() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    // Compared as hex text, so that a failure prints readable bytes.
    QCOMPARE(HexToBytes(text).toHex(' '), bytes.toHex(' '));
}

void HexTest::BytesToHexWritesUpperCasePairs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("one byte below 16") << QByteArray("\x0A", 1) << QStringLiteral("0A");
    QTest::newRow("01 AB 00") << QByteArray("\x01\xAB\x00", 3) << QStringLiteral("01 AB 00");
    QTest::newRow("FF 7F 80") << QByteArray("\xFF\x7F\x80", 3) << QStringLiteral("FF 7F 80");
}

void HexTest::BytesToHexWritesUpperCasePairs() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToHex(bytes), text);
}

void HexTest::EveryByteValueRoundTrips() {
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    const QString hex = BytesToHex(all);
    // Two digits for each byte and a blank between neighbours: 256 * 3 - 1 = 767.
    QCOMPARE(hex.size(), 256 * 3 - 1);
    QVERIFY(!hex.startsWith(QLatin1Char(' ')));
    QVERIFY(!hex.endsWith(QLatin1Char(' ')));
    // The pair of byte n begins at 3 * n, here at 513 for 171.
    QCOMPARE(hex.mid(3 * 0xAB, 2), QStringLiteral("AB"));
    QCOMPARE(HexToBytes(hex.toLatin1()), all);
    QCOMPARE(HexToBytes(hex.toLower().toLatin1()), all);
}

void HexTest::AppendHexAddsToWhatIsThere() {
    std::string out = "X";
    const uint8_t block[] = {0x01, 0x02};
    AppendHex(out, block, 2);
    // A length of zero adds nothing, not even a blank; nor does the first call put a blank after
    // the X.
    AppendHex(out, block, 0);
    QCOMPARE(QString::fromStdString(out), QStringLiteral("X01 02"));
}

QTEST_MAIN(HexTest)
#include "hex_test.moc"
