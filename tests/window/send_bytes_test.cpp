// SPDX-License-Identifier: GPL-3.0-or-later
// The send tools' pure parts: checksums (check values and a bitwise
// reference), the bytes of a send with line endings and line-break handling,
// the hex rules' ignored characters, the preview text, and the history.
#include <QtTest>
#include <random>

#include "window/extension/checksum.h"
#include "window/extension/send_bytes.h"
#include "window/extension/send_history.h"
#include "window/hex.h"
#include "window/send_text.h"

// Checks the functions that turn the text of a send into bytes, with no window involved.
// BuildSendBytes encodes the text or reads it as hex, adds the checksum of that payload and then
// the line ending, and reports where each part starts. The checksum functions are tested first,
// against fixed values and a slow second implementation, because the later tables use
// ChecksumBytes and ChecksumSize for their expectations. Preview text and send history are tested
// on their own. The enums are registered here because QTest carries table columns as QVariant
// values.
Q_DECLARE_METATYPE(TChecksum)
Q_DECLARE_METATYPE(TLineEnding)

namespace {

// Bit-at-a-time forms of the CRCs, written from their parameters.
uint32_t ReferenceCrc(TChecksum kind, const QByteArray& data) {
    switch (kind) {
        case TChecksum::Crc8: {
            // Works from the top bit down. For the single byte 01h, seven shifts give 80h; the
            // eighth pushes that bit out and leaves 07h. The cast drops the ninth bit that integer
            // promotion keeps.
            uint8_t c = 0;
            for (char ch : data) {
                c ^= static_cast<uint8_t>(ch);
                for (int k = 0; k < 8; ++k) {
                    c = static_cast<uint8_t>(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
                }
            }
            return c;
        }
        case TChecksum::Crc16Modbus: {
            // The mirrored form: bits leave at the low end, so the register shifts right, and
            // A001h is the polynomial 8005h with its bits reversed.
            uint16_t c = 0xFFFF;
            for (char ch : data) {
                c ^= static_cast<uint8_t>(ch);
                for (int k = 0; k < 8; ++k) {
                    c = static_cast<uint16_t>(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
                }
            }
            return c;
        }
        case TChecksum::Crc16CcittFalse: {
            uint16_t c = 0xFFFF;
            for (char ch : data) {
                // Bits leave at the top of the 16-bit register, so the byte has to enter in the
                // upper half; placed in the lower half it would give another checksum.
                c ^= static_cast<uint16_t>(static_cast<uint8_t>(ch) << 8);
                for (int k = 0; k < 8; ++k) {
                    c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
                }
            }
            return c;
        }
        case TChecksum::Crc32: {
            // Mirrored like the Modbus form, but the result is inverted at the end. With no data
            // the start value inverts to 0, which is what the "empty CRC-32" row expects.
            uint32_t c = 0xFFFFFFFF;
            for (char ch : data) {
                c ^= static_cast<uint8_t>(ch);
                for (int k = 0; k < 8; ++k) {
                    c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                }
            }
            return ~c;
        }
        // Only the four CRCs have a reference; a kind added to the comparison loop needs its own
        // case above, or it is compared with 0.
        default:
            return 0;
    }
}

// Uses the program's own HexToBytes, so the expected bytes in the tables rely on it reading digit
// pairs between blanks.
QByteArray Hex(const char* digits) {
    return HexToBytes(QByteArray(digits));
}

}  // namespace

class SendBytesTest : public QObject {
    Q_OBJECT
  private slots:
    void ChecksumCheckValues_data();
    void ChecksumCheckValues();
    void CrcsMatchTheBitwiseForm();
    void ChecksumKeysRoundTrip();
    void LineEndings_data();
    void LineEndings();
    void DefaultsAreTheClassicSend_data();
    void DefaultsAreTheClassicSend();
    void HexModeMarksIgnoredCharacters();
    void NamedEncoding();
    void PreviewShowsAllOrHeadAndTail();
    void HistoryKeepsDistinctNewestFirst();
    void HistoryRecallSteps();
};

void SendBytesTest::ChecksumCheckValues_data() {
    QTest::addColumn<TChecksum>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("bytes");  // as appended
    // The customary check input for CRCs. For the simple kinds it can be done by hand: 31h to 39h
    // add up to 1DDh, of which SUM8 keeps DDh, and their XOR is 31h.
    const QByteArray check("123456789");
    QTest::newRow("none") << TChecksum::None << check << 0u << QByteArray();
    QTest::newRow("SUM8") << TChecksum::Sum8 << check << 0xDDu << Hex("DD");
    QTest::newRow("XOR8") << TChecksum::Xor8 << check << 0x31u << Hex("31");
    QTest::newRow("CRC-8") << TChecksum::Crc8 << check << 0xF4u << Hex("F4");
    // Value and bytes are separate columns because the byte order differs by kind: 4B37h goes out
    // as 37 4B, while 29B1h below goes out as 29 B1.
    QTest::newRow("CRC-16/MODBUS low byte first")
        << TChecksum::Crc16Modbus << check << 0x4B37u << Hex("37 4B");
    QTest::newRow("CRC-16/CCITT-FALSE high byte first")
        << TChecksum::Crc16CcittFalse << check << 0x29B1u << Hex("29 B1");
    QTest::newRow("CRC-32") << TChecksum::Crc32 << check << 0xCBF43926u << Hex("CB F4 39 26");
    // A Modbus RTU request: read 1 holding register at 0 of slave 1.
    QTest::newRow("Modbus frame") << TChecksum::Crc16Modbus << Hex("01 03 00 00 00 01") << 0x0A84u
                                  << Hex("84 0A");
    // FFh + FFh + 03h = 201h, and only the low byte 01h is kept.
    QTest::newRow("SUM8 wraps") << TChecksum::Sum8 << Hex("FF FF 03") << 0x01u << Hex("01");
    // With no data the start value FFFFh comes out unchanged, and its two bytes are still
    // appended.
    QTest::newRow("empty MODBUS") << TChecksum::Crc16Modbus << QByteArray() << 0xFFFFu
                                  << Hex("FF FF");
    QTest::newRow("empty CRC-32") << TChecksum::Crc32 << QByteArray() << 0u << Hex("00 00 00 00");
}

void SendBytesTest::ChecksumCheckValues() {
    QFETCH(TChecksum, kind);
    QFETCH(QByteArray, data);
    QFETCH(uint, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ChecksumValue(kind, reinterpret_cast<const uint8_t*>(data.constData()),
                           static_cast<size_t>(data.size())),
             value);
    QCOMPARE(ChecksumBytes(kind, data), bytes);
    // The size must match the bytes really produced, including 0 for no checksum.
    QCOMPARE(ChecksumSize(kind), bytes.size());
}

void SendBytesTest::CrcsMatchTheBitwiseForm() {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Very short inputs, an odd length, both sides of 256 and one of several thousand bytes, so
    // that a mistake tied to length has a chance to show.
    for (int len : {1, 2, 3, 17, 255, 256, 4099}) {
        QByteArray data(len, '\0');
        for (char& c : data) {
            c = static_cast<char>(rng());
        }
        for (TChecksum k : {TChecksum::Crc8, TChecksum::Crc16Modbus, TChecksum::Crc16CcittFalse,
                            TChecksum::Crc32}) {
            QCOMPARE(ChecksumValue(k, reinterpret_cast<const uint8_t*>(data.constData()),
                                   static_cast<size_t>(len)),
                     ReferenceCrc(k, data));
        }
    }
}

void SendBytesTest::ChecksumKeysRoundTrip() {
    // Relies on the enum values running from 0 without gaps up to the count; a new kind is covered
    // once the count includes it.
    for (int i = 0; i < kChecksumKinds; ++i) {
        const auto k = static_cast<TChecksum>(i);
        TChecksum back = TChecksum::None;
        // For the first kind, back already holds the right value, so there only the returned true
        // shows that the key was found.
        QVERIFY(ChecksumFromKey(QLatin1String(ChecksumKey(k)), back));
        QCOMPARE(back, k);
    }
    for (int i = 0; i < kLineEndings; ++i) {
        const auto e = static_cast<TLineEnding>(i);
        TLineEnding back = TLineEnding::None;
        QVERIFY(LineEndingFromKey(QLatin1String(LineEndingKey(e)), back));
        QCOMPARE(back, e);
    }
    TChecksum k = TChecksum::Crc8;
    // An unknown key must return false and leave the output alone. Starting from Crc8 rather than
    // None would reveal a reset to the default.
    QVERIFY(!ChecksumFromKey(QStringLiteral("CRC32"), k));
    QCOMPARE(k, TChecksum::Crc8);
}

void SendBytesTest::LineEndings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("breaksAsEnding");
    QTest::addColumn<TLineEnding>("ending");
    QTest::addColumn<TChecksum>("checksum");
    QTest::addColumn<QByteArray>("bytes");
    const QString two = QStringLiteral("AT\nI");
    // Fixes the order of the five columns in one place; QTest matches streamed values to columns
    // by position and type.
    auto row = [](const char* name, const QString& text, bool breaks, TLineEnding e, TChecksum c,
                  const QByteArray& bytes) {
        QTest::newRow(name) << text << breaks << e << c << bytes;
    };
    // Without breaksAsEnding a line break in the text goes out as CR LF, whatever ending is chosen
    // for the end of the send.
    row("none", two, false, TLineEnding::None, TChecksum::None, "AT\r\nI");
    row("CR appended", two, false, TLineEnding::CR, TChecksum::None, "AT\r\nI\r");
    row("LF appended", two, false, TLineEnding::LF, TChecksum::None, "AT\r\nI\n");
    row("CR LF appended", two, false, TLineEnding::CRLF, TChecksum::None, "AT\r\nI\r\n");
    row("breaks as CR", two, true, TLineEnding::CR, TChecksum::None, "AT\rI\r");
    row("breaks as LF", two, true, TLineEnding::LF, TChecksum::None, "AT\nI\n");
    row("breaks as CR LF", two, true, TLineEnding::CRLF, TChecksum::None, "AT\r\nI\r\n");
    // Breaks take the form of the ending, so with no ending they vanish and the two lines run
    // together.
    row("breaks as nothing", two, true, TLineEnding::None, TChecksum::None, "ATI");
    row("empty text still ends", QString(), false, TLineEnding::CRLF, TChecksum::None, "\r\n");
    row("checksum before the ending, over the text only", QStringLiteral("123456789"), false,
        TLineEnding::CRLF, TChecksum::Crc16Modbus, "123456789\x37\x4B\r\n");
    // The break sent as LF counts, the final LF does not: 31h + 0Ah + 32h = 6Dh, then the ending.
    row("checksum over the joined lines", QStringLiteral("1\n2"), true, TLineEnding::LF,
        TChecksum::Sum8, QByteArray("1\n2") + char(0x31 + 0x0A + 0x32) + "\n");
}

void SendBytesTest::LineEndings() {
    QFETCH(QString, text);
    QFETCH(bool, breaksAsEnding);
    QFETCH(TLineEnding, ending);
    QFETCH(TChecksum, checksum);
    QFETCH(QByteArray, bytes);
    TSendOptions o;
    o.BreaksAsEnding = breaksAsEnding;
    o.Ending = ending;
    o.Checksum = checksum;
    const TSendBytes got = BuildSendBytes(text, o);
    QCOMPARE(got.Bytes, bytes);
    // The parts lie end to end: payload, checksum, ending. For "123456789" with the Modbus CRC and
    // CR LF that is 13 bytes, with ChecksumAt 9 and EndingAt 11, so both differences are 2.
    QCOMPARE(got.Bytes.size() - got.EndingAt, LineEndingBytes(ending).size());
    QCOMPARE(got.EndingAt - got.ChecksumAt, ChecksumSize(checksum));
    // Recomputes the checksum from the reported payload alone, which would expose a payload length
    // that is off or a checksum that also covered the ending.
    QCOMPARE(got.Bytes.left(got.Payload) + ChecksumBytes(checksum, got.Bytes.left(got.Payload)),
             got.Bytes.left(got.EndingAt));
}

void SendBytesTest::DefaultsAreTheClassicSend_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("lines") << QStringLiteral("one\ntwo\tthree\n");
    // These characters depend on the system codec, so the test compares with SendAreaBytes instead
    // of listing bytes.
    QTest::newRow("system codec") << QStringLiteral(u"中文\n€");
    QTest::newRow("hex pairs and odd digits") << QStringLiteral("41 42 4\n0x41 zz 7");
    QTest::newRow("digit before a break") << QStringLiteral("4\n1");
    QTest::newRow("empty") << QString();
}

void SendBytesTest::DefaultsAreTheClassicSend() {
    QFETCH(QString, text);
    for (bool hex : {false, true}) {
        TSendOptions o;
        o.Hex = hex;
        // In hex mode the text is first encoded as for a plain send and the digits are then read
        // from those bytes.
        const QByteArray classic = hex ? HexToBytes(SendAreaBytes(text)) : SendAreaBytes(text);
        QCOMPARE(BuildSendBytes(text, o).Bytes, classic);
        // Line breaks "as the ending" do not change hex reading.
        o.BreaksAsEnding = true;
        // Left out for plain text, where breaks sent as an ending of None would disappear and the
        // bytes would rightly differ.
        if (hex) {
            QCOMPARE(BuildSendBytes(text, o).Bytes, classic);
        }
    }
}

void SendBytesTest::HexModeMarksIgnoredCharacters() {
    TSendOptions o;
    o.Hex = true;
    o.Checksum = TChecksum::Xor8;
    o.Ending = TLineEnding::CR;
    const QString text = QStringLiteral("01 0G\t02\n0x3 中");
    const TSendBytes got = BuildSendBytes(text, o);
    // "0G": 0 alone is 00h and G is skipped; "0x3" gives 00h 03h.
    QCOMPARE(got.Bytes.left(got.Payload), Hex("01 00 02 00 03"));
    // The length is given because the checksum is a zero byte, which would otherwise end the
    // literal at once.
    QCOMPARE(got.Bytes.mid(got.Payload), QByteArray("\0\r", 2));  // 01^02^03 = 0
    // Positions count characters of the text, not encoded bytes: 中 is one entry at 13. The blanks,
    // the tab and the line break are skipped without being reported.
    QCOMPARE(got.Ignored, (std::vector<qsizetype>{4, 10, 13}));   // G, x, 中
    QCOMPARE(got.IgnoredCount, qsizetype{3});
    // Digits of either case and white space between them are proper hex input, so nothing is
    // counted.
    QCOMPARE(BuildSendBytes(QStringLiteral("0a 0B\t\n 0c"), o).IgnoredCount, qsizetype{0});
    // Past the reported maximum the count goes on.
    const TSendBytes many = BuildSendBytes(QString(3000, QLatin1Char('z')), o);
    QCOMPARE(many.Ignored.size(), kMaxIgnoredReported);
    QCOMPARE(many.IgnoredCount, qsizetype{3000});
}

void SendBytesTest::NamedEncoding() {
    TSendOptions o;
    o.Encoding = QStringLiteral("UTF-16BE");
    TSendBytes got = BuildSendBytes(QStringLiteral(u"A中"), o);
    QVERIFY(got.EncodingKnown);
    // High byte first and no byte order mark in front: A is 00 41, 中 is 4E 2D.
    QCOMPARE(got.Bytes, Hex("00 41 4E 2D"));
    o.Encoding = QStringLiteral("no-such-codec");
    got = BuildSendBytes(QStringLiteral(u"中"), o);
    // An unknown name is only flagged; the bytes still come out, in the system codec, so a caller
    // has to look at EncodingKnown.
    QVERIFY(!got.EncodingKnown);
    QCOMPARE(got.Bytes, SendAreaBytes(QStringLiteral(u"中")));
}

void SendBytesTest::PreviewShowsAllOrHeadAndTail() {
    QCOMPARE(PreviewHex(Hex("01 02 0A")), QStringLiteral("01 02 0A"));
    QByteArray big(5000, '\x11');
    big[0] = '\x22';
    big[4999] = '\x33';
    const QString shown = PreviewHex(big, 400);
    QVERIFY(shown.startsWith(QStringLiteral("22 11")));
    QVERIFY(shown.endsWith(QStringLiteral("11 33")));
    QVERIFY(shown.contains(QStringLiteral("4600 字节未显示")));
    // Of the 400 bytes shown, the first is 22 and the last is 33, which leaves 398; the other 4600
    // are only counted in the note.
    QCOMPARE(shown.count(QStringLiteral("11")), 398);

    // At the display bound (4096 bytes by default) everything shows; one
    // byte more and the middle gives way to the note.
    struct Bound {
        qsizetype size;
        qsizetype notShown;  // 0: all shown, no note
    };
    for (const Bound b : {Bound{4095, 0}, Bound{4096, 0}, Bound{4097, 1}, Bound{5000, 904}}) {
        QByteArray bytes(b.size, '\x5A');
        // A distinct last byte proves that the tail comes from the very end of the data.
        bytes[b.size - 1] = '\x7E';
        const QString text = PreviewHex(bytes);
        const QByteArray what = QByteArray::number(b.size);
        QCOMPARE(text.contains(QStringLiteral("字节未显示")), b.notShown > 0);
        QVERIFY2(text.endsWith(QStringLiteral("5A 7E")), what.constData());
        if (b.notShown == 0) {
            QCOMPARE(text, BytesToHex(bytes));
        } else {
            QVERIFY2(text.contains(QStringLiteral("(%1 字节未显示)").arg(b.notShown)),
                     qPrintable(text.mid(3072 * 3 - 4, 40)));
            // The one shown byte that is not 5A is the final 7E, hence the 1: head and tail
            // together still show exactly 4096 bytes.
            QCOMPARE(text.count(QStringLiteral("5A")) + 1, 4096);
        }
    }
}

void SendBytesTest::HistoryKeepsDistinctNewestFirst() {
    TSendHistory h;
    QVERIFY(h.Add(QStringLiteral("a"), false));
    QVERIFY(h.Add(QStringLiteral("b"), false));
    QVERIFY(h.Add(QStringLiteral("a"), true));    // same text, other mode: distinct
    // Sending an older entry again moves it instead of storing it twice, so the size stays at
    // three.
    QVERIFY(h.Add(QStringLiteral("b"), false));   // moves to the front
    QVERIFY(!h.Add(QStringLiteral("b"), false));  // already the newest
    QVERIFY(!h.Add(QString(), false));
    // One character over the limit is refused whole, not shortened; refused texts leave the list
    // as it was.
    QVERIFY(!h.Add(QString(TSendHistory::kMaxText + 1, QLatin1Char('x')), false));
    QCOMPARE(h.Size(), size_t{3});
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    QCOMPARE(h.At(0), (THistoryEntry{QStringLiteral("b"), false}));
    QCOMPARE(h.At(1), (THistoryEntry{QStringLiteral("a"), true}));
    QCOMPARE(h.At(2), (THistoryEntry{QStringLiteral("a"), false}));
    for (int i = 0; i < 250; ++i) {
        h.Add(QString::number(i), false);
    }
    QCOMPARE(h.Size(), TSendHistory::kCapacity);
    QCOMPARE(h.At(0).Text, QStringLiteral("249"));
    // Numbers 0 to 249 were added, so At(i) holds 249 - i and index 199 holds 50; the earliest
    // entries have dropped out.
    QCOMPARE(h.At(199).Text, QStringLiteral("50"));
}

void SendBytesTest::HistoryRecallSteps() {
    TSendHistory h;
    QVERIFY(!h.Older(QStringLiteral("x"), false));
    h.Add(QStringLiteral("old"), true);
    h.Add(QStringLiteral("new"), false);
    // The first step back stores the text being edited, "typing", and returns the newest entry.
    // Later calls pass what is then shown, and that must not replace the stored text.
    QCOMPARE(h.Older(QStringLiteral("typing"), false)->Text, QStringLiteral("new"));
    QCOMPARE(h.Older(QStringLiteral("new"), false)->Text, QStringLiteral("old"));
    // Failing at the oldest entry does not move the position, so the next step forward gives
    // "new", not "old".
    QVERIFY(!h.Older(QStringLiteral("old"), true));  // the oldest: no further step
    QCOMPARE(h.Newer()->Text, QStringLiteral("new"));
    const auto back = h.Newer();
    QCOMPARE(back->Text, QStringLiteral("typing"));  // what was being edited
    QVERIFY(!back->Hex);
    // Once the edited text has been handed back the recall is over, and there is nothing newer to
    // step to.
    QVERIFY(!h.Newer());
    // Starts a recall so that Add has one to end: after a send the position is -1 again, and the
    // next step back starts from the newest entry.
    h.Older(QString(), false);
    h.Add(QStringLiteral("sent"), false);
    QCOMPARE(h.RecallPosition(), -1);
}

// Runs on a QCoreApplication, so no display is needed; a test that creates widgets does not belong
// in this class.
QTEST_GUILESS_MAIN(SendBytesTest)
#include "send_bytes_test.moc"
