// SPDX-License-Identifier: GPL-3.0-or-later
// Word wrap of plain one-byte text in the receive area: every display line
// holds as many whole words as fit, breaks only after blanks, cuts a word
// only when it is longer than a line, and hex digits wrap the same way.
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QTest>
#include <memory>

#include "tests/window/window_fixtures_data.h"
#include "window/hex.h"
#include "window/receive_area.h"

namespace {

// Width of `s` as the area lays it out: character by character, no kerning.
double Advance(const QFontMetricsF& fm, const QString& s) {
    double x = 0;
    for (QChar c : s) {
        x += fm.horizontalAdvance(c);
    }
    return x;
}

// Words of 1 to `longest` letters and digits between single blanks.
QByteArray Words(int count, int longest, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += ' ';
        }
        const int n = rng.bounded(1, longest + 1);
        for (int k = 0; k < n; ++k) {
            out += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#%&"[rng.bounded(
                66)];
        }
    }
    return out;
}

QString FirstWord(const QString& line) {
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? line : line.left(blank);
}

}  // namespace

class ReceiveWrapTest : public QObject {
    Q_OBJECT
  private slots:
    void LinesHoldAsManyWordsAsFit_data();
    void LinesHoldAsManyWordsAsFit();
};

void ReceiveWrapTest::LinesHoldAsManyWordsAsFit_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("words, narrow") << 160 << Words(600, 9, 1);
    QTest::newRow("words, wide") << 517 << Words(1500, 12, 2);
    QTest::newRow("long words get cut") << 120 << Words(300, 40, 3);
    std::string hex;
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes += static_cast<char>(i * 167);
    }
    AppendHex(hex, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    QTest::newRow("hex digits") << 333 << QByteArray::fromStdString(hex + ' ');
}

void ReceiveWrapTest::LinesHoldAsManyWordsAsFit() {
    QFETCH(int, width);
    QFETCH(QByteArray, text);
    auto area = ShownArea(width, 400);
    QVERIFY(area);
    // Whole appends and small ones must give the same lines.
    area->Append(text.constData(), static_cast<size_t>(text.size()));
    auto pieces = ShownArea(width, 400);
    QVERIFY(pieces);
    for (qsizetype at = 0; at < text.size(); at += 7) {
        const qsizetype n = std::min<qsizetype>(7, text.size() - at);
        pieces->Append(text.constData() + at, static_cast<size_t>(n));
    }

    QFont font = area->font();
    font.setKerning(false);
    const QFontMetricsF fm(font);
    const double room = area->viewport()->width() - 4;  // the margin on each side
    const int lines = area->DisplayLineCount();
    QVERIFY(lines > 10);
    QCOMPARE(pieces->DisplayLineCount(), lines);
    QString joined;
    for (int i = 0; i < lines; ++i) {
        const QString line = area->LineText(i);
        QCOMPARE(pieces->LineText(i), line);
        joined += line;
        QString ink = line;
        while (ink.endsWith(QLatin1Char(' '))) {
            ink.chop(1);
        }
        QVERIFY2(Advance(fm, ink) <= room + 1, qPrintable(QString("line %1 too wide").arg(i)));
        if (i + 1 < lines && line.endsWith(QLatin1Char(' '))) {
            // Broken after a blank: the next word did not fit here.
            const QString next = FirstWord(area->LineText(i + 1));
            QVERIFY2(Advance(fm, line + next) > room - 1,
                     qPrintable(QString("line %1 broke before \"%2\" would fit").arg(i).arg(next)));
        } else if (i + 1 < lines) {
            // A cut word: only a word longer than a whole line is cut, so
            // the line holds no blank, and it is full up to its last character.
            const QString next = area->LineText(i + 1);
            QVERIFY2(!line.contains(QLatin1Char(' ')),
                     qPrintable(QString("line %1 cut a word that fits on a line").arg(i)));
            QVERIFY(!next.isEmpty());
            QVERIFY2(Advance(fm, line + next[0]) > room - 1,
                     qPrintable(QString("line %1 cut too early").arg(i)));
        }
    }
    QCOMPARE(joined, QString::fromLatin1(text));
}

QTEST_MAIN(ReceiveWrapTest)
#include "receive_wrap_test.moc"
