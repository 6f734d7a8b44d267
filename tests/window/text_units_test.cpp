// SPDX-License-Identifier: GPL-3.0-or-later
// The character helpers on their own: UTF-8 unit lengths, including every
// kind of invalid sequence, and the codec a view decodes through.
#include <QTest>
#include <cstdint>

#include "window/text_units.h"

// Walks byte strings unit by unit with Utf8UnitLength and compares the lengths with a table, then
// decodes units through a TCharCodec. Each call gets the rest of the bytes and returns how many to
// take, or 0 when they could still become a character once more arrive. Invalid sequences also
// give units of positive length, each decoding to one U+FFFD, so a walk gets past them.
class TextUnitsTest : public QObject {
    Q_OBJECT
  private slots:
    void Utf8UnitLengthSplitsEveryByteIntoOneUnit_data();
    void Utf8UnitLengthSplitsEveryByteIntoOneUnit();
    void InvalidUnitsDecodeToReplacementMarks();
};

void TextUnitsTest::Utf8UnitLengthSplitsEveryByteIntoOneUnit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("units");  // the lengths in order; 0: incomplete at the end
    using L = QList<int>;
    QTest::newRow("ascii") << QByteArray("a\x7F") << L{1, 1};
    // The ends of the two-byte range, U+0080 and U+07FF.
    QTest::newRow("two bytes") << QByteArray("\xC2\x80\xDF\xBF") << L{2, 2};
    QTest::newRow("three bytes") << QByteArray("\xE0\xA0\x80\xE4\xB8\xAD\xEF\xBF\xBF")
                                 << L{3, 3, 3};
    // U+D7FF, the last character before the surrogates; after the lead ED, a second byte of A0 or
    // more would make one.
    QTest::newRow("ED below the surrogates") << QByteArray("\xED\x9F\xBF") << L{3};
    QTest::newRow("encoded high surrogate") << QByteArray("\xED\xA0\x80") << L{1, 1, 1};
    QTest::newRow("encoded low surrogate") << QByteArray("\xED\xBF\xBF") << L{1, 1, 1};
    QTest::newRow("surrogate pair in CESU form")
        << QByteArray("\xED\xA0\xBD\xED\xB8\x80") << L{1, 1, 1, 1, 1, 1};
    QTest::newRow("four bytes") << QByteArray("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF") << L{4, 4};
    QTest::newRow("overlong two") << QByteArray("\xC0\xAF\xC1\xBF") << L{1, 1, 1, 1};
    // After E0 the second byte must be at least A0, so the lead stands alone and the other two
    // bytes become stray trails.
    QTest::newRow("overlong three") << QByteArray("\xE0\x9F\xBF") << L{1, 1, 1};
    QTest::newRow("overlong four") << QByteArray("\xF0\x8F\xBF\xBF") << L{1, 1, 1, 1};
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << L{1, 1, 1, 1};
    QTest::newRow("F5 and up") << QByteArray("\xF5\xFF") << L{1, 1};
    // The literal is split because a hex escape takes in every hex digit that follows, and "a" is
    // one.
    QTest::newRow("stray trail") << QByteArray(
                                        "\x80"
                                        "a")
                                 << L{1, 1};
    // E4 B8 is a valid start, so both bytes form one unit, and the "a" that cuts it short is kept
    // as its own.
    QTest::newRow("cut by a non-trail") << QByteArray(
                                               "\xE4\xB8"
                                               "a")
                                        << L{2, 1};
    QTest::newRow("incomplete at the end") << QByteArray("a\xF0\x9F\x98") << L{1, 0};
    QTest::newRow("surrogate lead at the end waits") << QByteArray("\xED") << L{0};
    // A0 already rules out a character, so no third byte is awaited, whereas ED alone still has to
    // wait.
    QTest::newRow("surrogate known at its second byte") << QByteArray("\xED\xA0") << L{1, 1};
}

void TextUnitsTest::Utf8UnitLengthSplitsEveryByteIntoOneUnit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, units);
    QList<int> got;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    size_t at = 0;
    const size_t n = static_cast<size_t>(bytes.size());
    while (at < n) {
        const int k = Utf8UnitLength(p + at, n - at);
        got << k;
        // The 0 is recorded first so that a row can list it; going on would never advance.
        if (k == 0) {
            break;
        }
        at += static_cast<size_t>(k);
    }
    QCOMPARE(got, units);
}

// Every invalid unit shows as one replacement mark: nothing vanishes and
// nothing is joined into a character it is not.
void TextUnitsTest::InvalidUnitsDecodeToReplacementMarks() {
    TCharCodec codec(QStringConverter::Utf8, Utf8UnitLength);
    // The length is given by hand and has to match the literal: 1 + 3 + 1 + 3 + 2 bytes.
    const QByteArray bytes("x\xED\xA0\x80y\xE4\xB8\xAD\xC0\xAF", 10);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    QString shown;
    size_t at = 0;
    while (at < static_cast<size_t>(bytes.size())) {
        const int k = codec.UnitLength(p + at, static_cast<size_t>(bytes.size()) - at);
        QVERIFY(k > 0);
        char16_t buf[8];
        const int m = codec.Decode(p + at, k, buf);
        // One UTF-16 unit per step holds here because the only valid characters lie below U+10000.
        QCOMPARE(m, 1);
        shown += QChar(buf[0]);
        at += static_cast<size_t>(k);
    }
    QCOMPARE(shown, QStringLiteral(u"x\uFFFD\uFFFD\uFFFDy中\uFFFD\uFFFD"));
    QCOMPARE(codec.DecodeText(QByteArrayView("a\xE4\xB8\xAD")), QStringLiteral(u"a中"));
}

QTEST_MAIN(TextUnitsTest)
#include "text_units_test.moc"
