// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings a user may choose: the unit length of each against Qt's own
// decoders, split characters, undecodable bytes, and the receive area and
// the window decoding again when the choice changes.
#include <QComboBox>
#include <QTest>
#include <cstdint>
#include <string>

#include "window/frm_main.h"
#include "window/receive_area.h"
#include "window/send_text.h"
#include "window/text_units.h"
#include "window_fixtures.h"

// Checks how a chosen encoding cuts received bytes into characters, and how the choice reaches
// both the display and the text sent. The codec is tested on its own first: UnitLength gives the
// number of bytes in the next character, or 0 when the data ends inside one, and Decode turns one
// such unit into UTF-16. It is then handed to a TReceiveArea, which is given single bytes or has
// its codec changed while it holds data. At the end a name is set on a whole window, which must
// pass it to its receive area and to its send encoder.
class EncodingTest : public QObject {
    Q_OBJECT
  private slots:
    void UnitLengthsSplitBytesIntoCharacters_data();
    void UnitLengthsSplitBytesIntoCharacters();
    void UnitsDecodeLikeTheWholeText_data();
    void UnitsDecodeLikeTheWholeText();
    void UndecodableBytesShowAsMarks();
    void NamesAreCheckedAndCanonical();
    void AreaDecodesAgainAndKeepsItsBytes();
    void CharactersSplitAcrossAppendsAndChunksShowWhole_data();
    void CharactersSplitAcrossAppendsAndChunksShowWhole();
    void SendAreaTextIsEncodedInTheChoice();
};

namespace {

// FromName fills the codec passed in and returns false for an unknown name. The run is ended then,
// because going on would test the system codec under the wrong name.
TCharCodec Codec(const char* name) {
    TCharCodec c = TCharCodec::System();
    if (!TCharCodec::FromName(QString::fromLatin1(name), c)) {
        qFatal("no codec %s", name);
    }
    return c;
}

// What the area shows for `bytes` in `codec`, line by line joined with '\n'.
QString Shown(TCharCodec codec, const QByteArray& bytes) {
    TReceiveArea area(nullptr, 3);
    area.resize(600, 200);
    // Set before the first byte is added, so the text comes from decoding piece by piece and not
    // from decoding everything again after a change.
    area.SetCodec(std::move(codec));
    for (char c : bytes) {  // one byte at a time: every character is split
        area.Append(&c, 1);
    }
    QStringList lines;
    // All lines are joined, so an unexpected line break shows up as a difference from the expected
    // text.
    for (int i = 0; i < area.DisplayLineCount(); ++i) {
        lines << area.LineText(i);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void EncodingTest::UnitLengthsSplitBytesIntoCharacters_data() {
    QTest::addColumn<QString>("encoding");
    // The rows build these from C strings, so a row cannot contain a zero byte: the array would
    // end there.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("units");  // 0: an incomplete start at the end
    using L = QList<int>;
    auto row = [](const char* name, const char* enc, const QByteArray& b, const L& u) {
        QTest::newRow(name) << QString::fromLatin1(enc) << b << u;
    };
    row("gb ascii and two bytes", "GB18030", QByteArray("a\xC4\xE3\xBA\xC3"), L{1, 2, 2});
    // A second byte from 30 to 39 marks a four-byte character, so these eight bytes are two
    // characters and not four pairs.
    row("gb four bytes", "GB18030", QByteArray("\x81\x30\x81\x30\x95\x32\x82\x36"), L{4, 4});
    row("gb 80 and FF alone", "GB18030", QByteArray("\x80\xFF"), L{1, 1});
    row("gb lead before blank", "GB18030", QByteArray("\x81 "), L{1, 1});
    // The third byte cannot continue the character, so only the lead 81 is given up. 30 and 20 are
    // then read afresh as '0' and a blank.
    row("gb four cut at third", "GB18030", QByteArray("\x81\x30\x20"), L{1, 1, 1});
    // Here the fourth byte is wrong. After 81 and 30 have been taken singly, the remaining 81 41
    // is a valid pair, which a cut of all four bytes would lose.
    row("gb four cut at fourth", "GB18030", QByteArray("\x81\x30\x81\x41"), L{1, 1, 2});
    row("gb lead at the end", "GB18030", QByteArray("a\xC4"), L{1, 0});
    // Not an error yet: two more bytes could complete it, so the answer is 0 (wait) and not 1.
    row("gb two of four at the end", "GB18030", QByteArray("\x81\x30"), L{0});
    row("gb three of four at the end", "GB18030", QByteArray("\x81\x30\x81"), L{0});
    // A hex escape in C++ takes all hex digits that follow. The plain letter after it must
    // therefore not be one of a to f, as with the z here and the k in a later row.
    row("big5", "Big5", QByteArray("\xA4\x40\xA4\xA1z"), L{2, 2, 1});
    row("big5 bad trail", "Big5", QByteArray("\xA4\x30"), L{1, 1});
    row("big5 FF and 7F are no trail", "Big5", QByteArray("\xA4\xFF\xA4\x7F"), L{1, 1, 1, 1});
    // A4 is given up because A0 cannot follow it. A0 itself may begin a character, so at the end
    // of the data it is incomplete.
    row("big5 A0 is no trail", "Big5", QByteArray("\xA4\xA0"), L{1, 0});
    row("big5 at the end", "Big5", QByteArray("\xA4"), L{0});
    // Three kinds in a row: the pair 82 A0, the single-byte half-width katakana B1, and the pair
    // E0 40.
    row("sjis", "Shift_JIS", QByteArray("\x82\xA0\xB1\xE0\x40"), L{2, 1, 2});
    row("sjis bad trail", "Shift_JIS", QByteArray("\x82\x20\xA0\xFD"), L{1, 1, 1, 1});
    row("sjis at the end", "Shift_JIS", QByteArray("\xE0"), L{0});
    row("euc-kr", "EUC-KR", QByteArray("\xB0\xA1k\xC7\xD1"), L{2, 1, 2});
    row("euc-kr 81 is single", "EUC-KR", QByteArray("\x81\x41\xB0\x41"), L{1, 1, 1, 1});
    row("euc-kr at the end", "EUC-KR", QByteArray("\xB0"), L{0});
    row("latin-1", "ISO-8859-1", QByteArray("\x81\xFF"), L{1, 1});
    row("cp1252", "Windows-1252", QByteArray("\x80\x81"), L{1, 1});
    row("utf-8", "UTF-8", QByteArray("\xE4\xB8\xAD\xE4\xB8"), L{3, 0});
}

void EncodingTest::UnitLengthsSplitBytesIntoCharacters() {
    QFETCH(QString, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, units);
    TCharCodec c = Codec(encoding.toLatin1().constData());
    const auto fn = [&c](const uint8_t* p, size_t n) { return c.UnitLength(p, n); };
    QList<int> got;  // lengths in order
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    size_t at = 0;
    while (at < static_cast<size_t>(bytes.size())) {
        // The number of bytes left is passed in, since it is what tells an incomplete character
        // from a wrong one.
        const int k = fn(p + at, static_cast<size_t>(bytes.size()) - at);
        got << k;
        // The 0 is recorded first, so that a row can expect it, and then ends the loop, which
        // could not advance any further.
        if (k == 0) {
            break;
        }
        at += static_cast<size_t>(k);
    }
    QCOMPARE(got, units);
}

// Text encoded by Qt, cut into units, each unit decoded alone: the same text.
// A unit length that took too few or too many bytes would garble it.
void EncodingTest::UnitsDecodeLikeTheWholeText_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    // Covers one-byte letters, two-byte Chinese characters and, with U+1F600, a character that
    // takes four bytes in GB18030.
    QTest::newRow("gb18030") << "GB18030" << QStringLiteral(u"Ab 中文，汉字€ \U0001F600 ÿ\u0080");
    QTest::newRow("big5") << "Big5" << QStringLiteral(u"x 中文繁體 y");
    QTest::newRow("sjis") << "Shift_JIS" << QStringLiteral(u"x あいう ｱｲｳ 漢字 y");
    QTest::newRow("euc-kr") << "EUC-KR" << QStringLiteral(u"x 한국어 y");
    QTest::newRow("latin-1") << "ISO-8859-1" << QStringLiteral(u"café ÿ");
    QTest::newRow("cp1252") << "Windows-1252" << QStringLiteral(u"€ “quote” ž");
    QTest::newRow("utf-8") << "UTF-8" << QStringLiteral(u"中 \U0001F600");
}

void EncodingTest::UnitsDecodeLikeTheWholeText() {
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    TCharCodec c = Codec(encoding.toLatin1().constData());
    QStringEncoder enc = TCharCodec::Encoder(c.Name());
    // encode() works only when its result is converted to a QByteArray, so hasError() has to be
    // asked after this line. It makes sure that the sample text exists in the encoding.
    const QByteArray bytes = enc.encode(text);
    QVERIFY(!enc.hasError());
    QString joined;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    size_t at = 0;
    while (at < static_cast<size_t>(bytes.size())) {
        const int k = c.UnitLength(p + at, static_cast<size_t>(bytes.size()) - at);
        // Complete text has no unfinished character, so 0 would be wrong here and would also keep
        // the loop from ending.
        QVERIFY2(k > 0, qPrintable(QString::number(at)));
        // Decode writes UTF-16 and returns the number of units: U+1F600 comes back as two, most
        // characters here as one.
        char16_t buf[8];
        const int m = c.Decode(p + at, k, buf);
        joined += QString(reinterpret_cast<const QChar*>(buf), m);
        at += static_cast<size_t>(k);
    }
    QCOMPARE(joined, text);
}

void EncodingTest::UndecodableBytesShowAsMarks() {
    struct Case {
        const char* encoding;
        QByteArray bytes;
        QString shown;
    };
    // A wrong lead byte becomes one mark and must not swallow what follows. In the first case 80,
    // FF and 81 give three marks and the blank after 81 is kept; in the second, 30 still shows as
    // 0.
    const Case cases[] = {
        {"GB18030", QByteArray("a\x80\xFF\x81 b"), QStringLiteral(u"a\uFFFD\uFFFD\uFFFD b")},
        {"Big5", QByteArray("\xA4\x30"), QStringLiteral(u"\uFFFD0")},
        {"Shift_JIS", QByteArray("\x82 z"), QStringLiteral(u"\uFFFD z")},
        {"EUC-KR", QByteArray("\xB0 x"), QStringLiteral(u"\uFFFD x")},
        {"UTF-8", QByteArray("\xC0\xAF"), QStringLiteral(u"\uFFFD\uFFFD")},
    };
    for (const Case& k : cases) {
        QCOMPARE(Shown(Codec(k.encoding), k.bytes), k.shown);
    }
}

void EncodingTest::NamesAreCheckedAndCanonical() {
    QByteArray name;
    QVERIFY(TCharCodec::CanonicalName(QStringLiteral("gb18030"), name));
    QCOMPARE(name, QByteArray("GB18030"));
    QVERIFY(TCharCodec::CanonicalName(QStringLiteral("System"), name));
    QCOMPARE(name, QByteArray());
    TCharCodec c = Codec("Big5");
    QVERIFY(!TCharCodec::FromName(QStringLiteral("KOI8-X"), c));
    // A refused name must leave the codec as it was, so that a caller can keep using its earlier
    // choice.
    QCOMPARE(c.Name(), QByteArray("Big5"));  // untouched
    // Every encoding offered must work in both directions: as a codec for the bytes received and
    // as an encoder for the text sent.
    for (const TCharCodec::Choice& choice : TCharCodec::Choices()) {
        TCharCodec k = TCharCodec::System();
        QVERIFY2(TCharCodec::FromName(QString::fromLatin1(choice.name), k), choice.name);
        QVERIFY(TCharCodec::Encoder(k.Name()).isValid());
    }
}

void EncodingTest::AreaDecodesAgainAndKeepsItsBytes() {
    TReceiveArea area(nullptr, 4);
    area.resize(600, 200);
    area.SetCodec(Codec("UTF-8"));
    const QByteArray gbk("\xC4\xE3\xBA\xC3 ok");  // 你好 in GBK
    area.Append(gbk.constData(), static_cast<size_t>(gbk.size()));
    // Read as UTF-8, each of the four bytes gets its own mark. That includes E3 BA, which begins a
    // three-byte character but is cut off by C3.
    QCOMPARE(area.LineText(0), QStringLiteral(u"\uFFFD\uFFFD\uFFFD\uFFFD ok"));
    area.SetCodec(Codec("GB18030"));
    // Changing the codec decodes the stored bytes again. This works only because the area keeps
    // the bytes and not the marks it showed for them.
    QCOMPARE(area.LineText(0), QStringLiteral(u"你好 ok"));
    area.SetCodec(Codec("ISO-8859-1"));
    QCOMPARE(area.LineText(0), QStringLiteral(u"ÄãºÃ ok"));
    QCOMPARE(QByteArray::fromStdString(area.Bytes()), gbk);
}

void EncodingTest::CharactersSplitAcrossAppendsAndChunksShowWhole_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    // A four-byte character stands between two-byte ones, so a wrong split would also spoil the
    // character after it.
    QTest::newRow("gb18030") << "GB18030" << QStringLiteral(u"中\U0001F600文");
    QTest::newRow("big5") << "Big5" << QStringLiteral(u"中文");
    QTest::newRow("sjis") << "Shift_JIS" << QStringLiteral(u"あｱ漢");
    QTest::newRow("euc-kr") << "EUC-KR" << QStringLiteral(u"한국");
}

void EncodingTest::CharactersSplitAcrossAppendsAndChunksShowWhole() {
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    TCharCodec c = Codec(encoding.toLatin1().constData());
    QStringEncoder enc = TCharCodec::Encoder(c.Name());
    // The encoder was made from the codec's name before this line, because the codec is moved away
    // here and must not be used afterwards.
    QCOMPARE(Shown(std::move(c), enc.encode(text)), text);
}

void EncodingTest::SendAreaTextIsEncodedInTheChoice() {
    // Besides being encoded, the line break is sent as CR LF. Without an encoding name, as in the
    // next check, the text goes out as UTF-8.
    QCOMPARE(SendAreaBytes(QStringLiteral(u"你好\nA"), "GB18030"),
             QByteArray("\xC4\xE3\xBA\xC3\r\nA"));
    QCOMPARE(SendAreaBytes(QStringLiteral(u"你好\nA")),
             QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\r\nA"));

    WindowRig rig;
    TFrmMain& form = rig.W();
    QString error;
    // An unknown name is refused with a message that repeats it, and the window's choice stays as
    // it was.
    QVERIFY(!form.SetTextEncoding(QStringLiteral("nonsense"), error));
    QVERIFY(error.contains(QStringLiteral("nonsense")));
    QCOMPARE(form.TextEncoding, QByteArray());
    QVERIFY(form.SetTextEncoding(QStringLiteral("gb18030"), error));
    QCOMPARE(form.TextEncoding, QByteArray("GB18030"));
    // One call has to reach both directions: the receive area's codec here, and the encoder for
    // sending below. The name is kept in its canonical spelling, whatever case was typed.
    QCOMPARE(form.Memo1->Codec().Name(), QByteArray("GB18030"));
    QStringEncoder enc = form.SendEncoder();
    QCOMPARE(QByteArray(enc.encode(QStringLiteral(u"你"))), QByteArray("\xC4\xE3"));
}

// Creates the QApplication that the receive area and the window need as widgets.
QTEST_MAIN(EncodingTest)
#include "encoding_test.moc"
