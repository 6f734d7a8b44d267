// SPDX-License-Identifier: GPL-3.0-or-later
// The receive area's model in chunks: characters, lines, selections and
// re-wraps that straddle chunk boundaries come out as they do in one piece,
// full chunks never move, and saving writes every chunk in order.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTest>
#include <memory>

#include "tests/window/window_fixtures_data.h"
#include "window/browse.h"
#include "window/receive_area.h"
#include "window/save.h"

namespace {

void Append(TReceiveArea& a, const QByteArray& b) {
    a.Append(b.constData(), static_cast<size_t>(b.size()));
}

QByteArray Bytes(const TReceiveArea& a) {
    const std::string s = a.Bytes();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray Joined(const std::vector<std::string_view>& pieces) {
    QByteArray out;
    for (std::string_view p : pieces) {
        out.append(p.data(), static_cast<qsizetype>(p.size()));
    }
    return out;
}

// Text with everything the view treats specially: characters of two, three
// and four bytes, invalid and cut sequences, NUL and escape, tabs, blanks,
// CR, LF and CR LF, words longer than a line.
QByteArray MixedText(int items, quint32 seed) {
    static const char* const kParts[] = {
        "word",
        "a",
        " ",
        "  ",
        "\t",
        "\r\n",
        "\n",
        "\r",
        "\r\r\n",
        "\xC3\xA9",
        "\xE4\xB8\xAD",
        "\xE6\x96\x87\xE5\xAD\x97",
        "\xF0\x9F\x98\x80",
        "\xFF",
        "\x80",
        "\xE4\xB8",
        "\xF0\x9F",
        "\x1B[0m",
        "\x7F",
        "averyveryverylongwordthatdoesnotfitononelineofthisnarrowview"};
    QRandomGenerator rng(seed);
    QByteArray out;
    for (int i = 0; i < items; ++i) {
        const int k = rng.bounded(static_cast<int>(std::size(kParts)) + 1);
        if (k == static_cast<int>(std::size(kParts))) {
            out += '\0';
        } else {
            out += kParts[k];
        }
    }
    return out;
}

QStringList AllLines(const TReceiveArea& a) {
    QStringList lines;
    for (int i = 0; i < a.DisplayLineCount(); ++i) {
        lines << a.LineText(i);
    }
    return lines;
}

// Appends `text` to `a` in pieces of random sizes (1 to `longest` bytes).
void AppendInPieces(TReceiveArea& a, const QByteArray& text, int longest, quint32 seed) {
    QRandomGenerator rng(seed);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype n = std::min<qsizetype>(rng.bounded(1, longest + 1), text.size() - at);
        Append(a, text.mid(at, n));
        at += n;
    }
}

}  // namespace

class ReceiveChunksTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() {
        SaveClock() = [] { return QDateTime::currentDateTime(); };
    }
    void SplitCharacterAcrossChunksIsOneCharacter_data();
    void SplitCharacterAcrossChunksIsOneCharacter();
    void SmallChunksShowWhatOnePieceShows_data();
    void SmallChunksShowWhatOnePieceShows();
    void FullChunksNeverMove();
    void SlicedRewrapOverChunksStaysExact();
    void MouseSelectionAndCopyOverChunks();
    void SavingWritesEveryChunkInOrder();
    void WriteSaveFileReportsAFailedPiece();
};

void ReceiveChunksTest::SplitCharacterAcrossChunksIsOneCharacter_data() {
    QTest::addColumn<int>("chunk");
    for (int c : {1, 2, 3, 4, 5}) {
        QTest::addRow("chunk %d", c) << c;
    }
}

void ReceiveChunksTest::SplitCharacterAcrossChunksIsOneCharacter() {
    QFETCH(int, chunk);
    auto area = ShownArea(600, 200, static_cast<size_t>(chunk));
    QVERIFY(area);
    // Every character here crosses a boundary for one chunk size or another;
    // the NUL and the escape are marks of one character each. In UTF-8 the
    // characters take two to four bytes; in GBK (a Chinese Windows) two.
    const bool gbk = SystemCode() == SystemCodePage::Gbk;
    if (!gbk && SystemCode() != SystemCodePage::Utf8) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    const QByteArray text =
        gbk ? QByteArray("x\xD6\xD0\xCE\xC4y\xB0\xA1\0\x1Bz\r\nend", 16)
            : QByteArray("x\xE4\xB8\xAD\xF0\x9F\x98\x80y\xC3\xA9\0\x1Bz\r\nend", 19);
    const QString head = gbk ? QStringLiteral(u"x中文y啊") : QStringLiteral(u"x中😀yé");
    const qsizetype headBytes = gbk ? 8 : 11;
    Append(*area, text);
    QCOMPARE(Bytes(*area), text);
    QCOMPARE(area->DisplayLineCount(), 2);
    const QString first = area->LineText(0);
    QCOMPARE(first.size(), head.size() + 3);  // the head, two marks, z
    QVERIFY(first.startsWith(head));
    QVERIFY(first.endsWith(QLatin1Char('z')));
    QVERIFY(first.at(head.size()) != QChar(u'\0') && first.at(head.size() + 1) != QChar(0x1B));
    QCOMPARE(area->LineText(1), QStringLiteral("end"));
    area->SetSelection(0, static_cast<size_t>(headBytes));
    QCOMPARE(area->SelectedText(), head);
}

void ReceiveChunksTest::SmallChunksShowWhatOnePieceShows_data() {
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("longestAppend");
    QTest::newRow("chunk 1") << 1 << 9;
    QTest::newRow("chunk 3") << 3 << 40;
    QTest::newRow("chunk 7") << 7 << 5;
    QTest::newRow("chunk 64") << 64 << 200;
    QTest::newRow("chunk 4093") << 4093 << 3000;
}

void ReceiveChunksTest::SmallChunksShowWhatOnePieceShows() {
    QFETCH(int, chunk);
    QFETCH(int, longestAppend);
    const QByteArray text = MixedText(3000, 11);
    auto whole = ShownArea(300, 200, TReceiveArea::kChunkBytes);
    auto chunked = ShownArea(300, 200, static_cast<size_t>(chunk));
    QVERIFY(whole && chunked);
    Append(*whole, text);
    AppendInPieces(*chunked, text, longestAppend, 7);

    QCOMPARE(chunked->Size(), static_cast<size_t>(text.size()));
    QCOMPARE(Bytes(*chunked), text);
    const std::vector<std::string_view> pieces = chunked->Pieces();
    QCOMPARE(Joined(pieces), text);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        QCOMPARE(pieces[i].size(), static_cast<size_t>(chunk));
    }
    QCOMPARE(chunked->LineCount(), whole->LineCount());
    QCOMPARE(AllLines(*chunked), AllLines(*whole));

    // Copies and selections of ranges that start and end anywhere.
    QRandomGenerator rng(3);
    for (int i = 0; i < 200; ++i) {
        const size_t a = rng.bounded(static_cast<quint32>(text.size()));
        const size_t n = rng.bounded(1u, 300u);
        QByteArray got(static_cast<qsizetype>(n), '\0');
        const size_t copied = chunked->Copy(a, n, got.data());
        const QByteArray want = text.mid(static_cast<qsizetype>(a), static_cast<qsizetype>(n));
        QCOMPARE(copied, static_cast<size_t>(want.size()));
        QCOMPARE(got.left(static_cast<qsizetype>(copied)), want);
        chunked->SetSelection(a + n, a);
        whole->SetSelection(a, a + n);
        QCOMPARE(chunked->SelectedText(), whole->SelectedText());
    }
    QCOMPARE(chunked->Copy(text.size(), 10, nullptr), size_t{0});
}

void ReceiveChunksTest::FullChunksNeverMove() {
    const size_t chunk = 64 * 1024;
    auto area = ShownArea(300, 200, chunk);
    QVERIFY(area);
    const QByteArray data = Pattern(2 * 1024 * 1024 + 123, 9);
    std::vector<const char*> seen;  // where each full chunk was first seen
    for (qsizetype at = 0; at < data.size(); at += 3000) {
        Append(*area, data.mid(at, 3000));
        const std::vector<std::string_view> pieces = area->Pieces();
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].size() < chunk) {
                break;
            }
            if (i == seen.size()) {
                seen.push_back(pieces[i].data());
            }
            QVERIFY2(pieces[i].data() == seen[i], "a full chunk moved");
        }
    }
    QCOMPARE(seen.size(), static_cast<size_t>(data.size()) / chunk);
    QCOMPARE(Joined(area->Pieces()), data);
    // No doubling: the model holds at most one chunk beyond its bytes (the
    // line index takes a little more).
    QVERIFY(area->MemoryUsage() < static_cast<size_t>(data.size()) * 5 / 4);
    area->Clear();
    QCOMPARE(area->Size(), size_t{0});
    QVERIFY(area->Pieces().empty());
    Append(*area, "again");
    QCOMPARE(Bytes(*area), QByteArray("again"));
}

void ReceiveChunksTest::SlicedRewrapOverChunksStaysExact() {
    // Large enough to re-wrap in slices; a chunk size that is no power of two
    // puts boundaries at every position within a line sooner or later.
    QByteArray text;
    for (quint32 seed = 1; text.size() < 3 * 1024 * 1024; ++seed) {
        text += MixedText(2000, seed);
    }
    auto area = ShownArea(500, 250, 1021);
    QVERIFY(area);
    AppendInPieces(*area, text, 2048, 5);
    area->resize(280, 250);
    QVERIFY(QTest::qWaitFor([&] { return area->IsRewrapping(); }, kPatienceMs));
    Append(*area, "\ntail\n");
    QVERIFY(QTest::qWaitFor([&] { return !area->IsRewrapping(); }, kPatienceMs));
    auto fresh = ShownArea(280, 250, TReceiveArea::kChunkBytes);
    QVERIFY(fresh);
    Append(*fresh, text + "\ntail\n");
    QCOMPARE(area->DisplayLineCount(), fresh->DisplayLineCount());
    QCOMPARE(area->LineCount(), fresh->LineCount());
    const int n = fresh->DisplayLineCount();
    for (int i : {0, 1, 2, n / 3, n / 2, n - 4, n - 3, n - 2, n - 1}) {
        QCOMPARE(area->LineText(i), fresh->LineText(i));
    }
    QCOMPARE(area->LineText(n - 2), QStringLiteral("tail"));
}

void ReceiveChunksTest::MouseSelectionAndCopyOverChunks() {
    auto area = ShownArea(400, 300, 3);
    QVERIFY(area);
    if (ZhongBytes().isEmpty()) {
        QSKIP("needs a UTF-8 or GBK system code page");
    }
    AppendInPieces(*area, "first " + ZhongBytes() + QByteArray(" line\nsec\0ond", 13), 4, 1);
    QWidget* vp = area->viewport();
    const int lh = QFontMetricsF(area->font()).lineSpacing();
    const QPointF start(1, 2 + lh / 2);
    const QPointF end(vp->width() - 2, 2 + lh / 2);
    QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &press);
    QMouseEvent move(QEvent::MouseMove, end, vp->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QCOMPARE(area->SelectedText(), QStringLiteral(u"first 中 line"));
    QTest::keyClick(area.a, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area.a, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral(u"first 中 line\nsecond"));
}

void ReceiveChunksTest::SavingWritesEveryChunkInOrder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveClock() = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.cbAutoClean->setChecked(false);
    // Several chunks of the window's own size, the last one partly filled,
    // with a character cut at a block boundary.
    const QByteArray data = Pattern(2 * TReceiveArea::kChunkBytes + 4321, 4) + "\xE4\xB8";
    for (qsizetype at = 0; at < data.size(); at += 2048) {
        Deliver(w, data.mid(at, 2048));
    }
    QVERIFY(w.Memo1->Pieces().size() >= 3);
    w.edPath->setText(WithTrailingSeparator(dir.path()));
    w.Button8Click();
    bool ok = false;
    QCOMPARE(
        ReadWhole(WithTrailingSeparator(dir.path()) + QStringLiteral("Rec240305140907.txt"), &ok),
        data);
    QVERIFY(ok);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Message);
}

void ReceiveChunksTest::WriteSaveFileReportsAFailedPiece() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string big(300000, 'b');
    const std::vector<std::string_view> pieces = {"", "ab", "", big, "cd"};
    QString error;
    const QString name = dir.filePath(QStringLiteral("out.txt"));
    QVERIFY(WriteSaveFile(name, pieces, error));
    QCOMPARE(ReadWhole(name), QByteArray("ab") + QByteArray::fromStdString(big) + "cd");
    // A device that takes nothing: the writer stops and says why, whether
    // the failure shows on a piece or on the final flush.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
        QSKIP("no /dev/full here");
    }
    for (const std::vector<std::string_view>& failing :
         {pieces, std::vector<std::string_view>{"small"}}) {
        error.clear();
        QVERIFY(!WriteSaveFile(QStringLiteral("/dev/full"), failing, error));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    }
}

QTEST_MAIN(ReceiveChunksTest)
#include "receive_chunks_test.moc"
