// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the receive area: the folder, the time-stamped name, the bytes.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "tests/window/window_fixtures_data.h"
#include "window/browse.h"
#include "window/receive_area.h"
#include "window/save.h"

namespace {

// Runs the save path of the real window against temporary folders and reads the files back from
// disk. A typical test delivers bytes into the receive area, puts a folder into edPath, clicks
// Button8 and compares both the file and the box recorded by the rig's fake dialogs. The save
// clock is shared state: init pins it to the moment below, which makes file names predictable, and
// cleanup sets it running again. Stamp, separator and default-folder rules are checked directly on
// their functions, and the last test answers a Qt folder dialog from a timer.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

// The folder `dir` as the window shows it: ending with one separator.
QString Folder(const QString& dir) {
    // The tests put this string into edPath and also build the expected file names and box texts
    // from it, so both sides use the same separators.
    return WithTrailingSeparator(QDir::toNativeSeparators(dir));
}

}  // namespace

class SaveTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        // QTest calls init before every test function and every data row, so no test depends on
        // what an earlier one left in the clock.
        SaveClock() = [] { return kWhen; };
    }
    void cleanup() {
        SaveClock() = [] { return QDateTime::currentDateTime(); };
    }

    void StampHasSecondsBeforeMinutes_data();
    void StampHasSecondsBeforeMinutes();
    void TrailingSeparator_data();
    void TrailingSeparator();
    void DefaultFolderIsTheHomeFoldersCOMRec();
    void SavesTheBytesExactly();
    void EmptyAreaGivesAnEmptyFile();
    void HexAreaKeepsItsBlanks();
    void SavesInTheSameSecondKeepEveryFile();
    void CreatesOnlyTheLastLevel();
    void ChangePathTakesTheChosenFolder();
    void FolderBrowserEndsInOneSeparator_data();
    void FolderBrowserEndsInOneSeparator();
};

// The stamp is two digits each of year, month, day, hour, second and minute, in that order:
// 14:07:09 on 5 March 2024 gives 240305 14 09 07.
void SaveTest::StampHasSecondsBeforeMinutes_data() {
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("14:07:09") << kWhen << QStringLiteral("240305140907");
    QTest::newRow("end of 1999") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))
                                 << QStringLiteral("991231235859");
    // Every part keeps its leading zero, so the stamp stays twelve digits long even when year,
    // hour, minute and second are all 0.
    QTest::newRow("start of 2000")
        << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)) << QStringLiteral("000101000000");
    // Second 1 and minute 59 give 100159; the usual order would give 105901. Unequal values are
    // needed here, since equal ones would hide a swap.
    QTest::newRow("10:59:01") << QDateTime(QDate(2024, 7, 8), QTime(10, 59, 1))
                              << QStringLiteral("240708100159");
    QTest::newRow("10:00:30") << QDateTime(QDate(2024, 7, 8), QTime(10, 0, 30))
                              << QStringLiteral("240708103000");
}

void SaveTest::StampHasSecondsBeforeMinutes() {
    QFETCH(QDateTime, when);
    QFETCH(QString, stamp);
    QCOMPARE(SaveStamp(when), stamp);
    // The folder is put in front as it stands, so it must already end in a separator.
    QCOMPARE(SaveFileName(QStringLiteral("/data/"), when),
             QStringLiteral("/data/Rec") + stamp + QStringLiteral(".txt"));
    // A number given as third argument goes between stamp and extension; without it there is no
    // suffix at all.
    QCOMPARE(SaveFileName(QStringLiteral("/data/"), when, 2),
             QStringLiteral("/data/Rec") + stamp + QStringLiteral("_2.txt"));
}

void SaveTest::TrailingSeparator_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
#ifdef Q_OS_WIN
    // Windows' separator; a folder Qt wrote with '/' keeps it.
    QTest::newRow("root stays") << QStringLiteral("D:\\") << QStringLiteral("D:\\");
    QTest::newRow("one added") << QStringLiteral("C:\\u") << QStringLiteral("C:\\u\\");
    QTest::newRow("not doubled") << QStringLiteral("C:\\u\\") << QStringLiteral("C:\\u\\");
    QTest::newRow("slash kept") << QStringLiteral("C:/u/") << QStringLiteral("C:/u/");
#else
    // A root is already a complete path ending in its separator; adding another blindly would give
    // "//".
    QTest::newRow("root stays") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("one added") << QStringLiteral("/home/u") << QStringLiteral("/home/u/");
    QTest::newRow("not doubled") << QStringLiteral("/home/u/") << QStringLiteral("/home/u/");
#endif
}

void SaveTest::TrailingSeparator() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(WithTrailingSeparator(folder), path);
}

void SaveTest::DefaultFolderIsTheHomeFoldersCOMRec() {
#ifdef Q_OS_WIN
    QCOMPARE(DefaultSavePath(), QStringLiteral("C:\\COMRec\\"));
#else
    QCOMPARE(DefaultSavePath(), QDir::homePath() + QStringLiteral("/COMRec/"));
#endif
    // A new window must show the default before any button is clicked.
    WindowRig rig;
    QCOMPARE(rig.W().edPath->text(), DefaultSavePath());
}

void SaveTest::SavesTheBytesExactly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    TFrmMain& w = rig.W();
    // The mix catches any conversion on the way to disk: a CR LF pair, a lone LF, a tab, and at
    // the end the first two bytes of a three-byte UTF-8 character. Decoding and encoding again
    // would alter that unfinished character. The explicit length 15 covers the whole literal.
    const QByteArray data = QByteArray("line 1\r\nline\t2\n", 15) + Pattern(1500, 5) + "\xE4\xB8";
    // Two deliveries, cut at byte 700, must join in the file with nothing between them.
    Deliver(w, data.left(700));
    Deliver(w, data.mid(700));
    w.edPath->setText(Folder(dir.path()));
    w.Button8Click();
    const QString name = Folder(dir.path()) + QStringLiteral("Rec240305140907.txt");
    bool ok = false;
    QCOMPARE(ReadWhole(name, &ok), data);
    QVERIFY(ok);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    const FakeDialogs::Shown& box = rig.Dialogs.Boxes[0];
    QCOMPARE(box.kind, FakeDialogs::Kind::Message);
    QCOMPARE(box.text, name + QStringLiteral("\r\r\t已保存"));
    QCOMPARE(box.title, QStringLiteral("信息"));
    QCOMPARE(box.icon, IDialogs::Icon::Exclamation);
}

void SaveTest::EmptyAreaGivesAnEmptyFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    rig.W().edPath->setText(Folder(dir.path()));
    rig.W().Button8Click();
    const QString name = Folder(dir.path()) + QStringLiteral("Rec240305140907.txt");
    QVERIFY(QFileInfo(name).isFile());
    // Saving nothing is not an error: a file of 0 bytes is made and the ordinary message follows.
    QCOMPARE(QFileInfo(name).size(), 0);
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{1});
    QCOMPARE(rig.Dialogs.Boxes[0].kind, FakeDialogs::Kind::Message);
}

void SaveTest::HexAreaKeepsItsBlanks() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    TFrmMain& w = rig.W();
    // Hex display is switched on before the bytes arrive, so they enter the area as digits, and
    // the save writes those digits rather than the received bytes.
    w.cbRecHex->setChecked(true);
    Deliver(w, QByteArray("\x01\x02", 2));
    Deliver(w, QByteArray("\x03\xFF", 2));
    w.edPath->setText(Folder(dir.path()));
    w.Button8Click();
    // Each byte is followed by a blank, the last one too, so separate deliveries join without
    // running digits together.
    QCOMPARE(ReadWhole(Folder(dir.path()) + QStringLiteral("Rec240305140907.txt")),
             QByteArray("01 02 03 FF "));
}

// With the clock standing still, all three saves ask for the same name. The first gets it, the
// second gets _2, and the third finds _3 occupied and moves on to _4.
void SaveTest::SavesInTheSameSecondKeepEveryFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    TFrmMain& w = rig.W();
    const QString folder = Folder(dir.path());
    w.edPath->setText(folder);
    // A file of the second name made by someone else is not replaced either.
    const QString taken = folder + QStringLiteral("Rec240305140907_3.txt");
    {
        // The inner block destroys the QFile, which closes it and flushes its text before the
        // saves begin.
        QFile other(taken);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not ours");
    }
    // The first text is the longest, so a later save written over it would show up as changed
    // content.
    const QByteArray texts[] = {"a much longer first text", "second", "third"};
    for (const QByteArray& text : texts) {
        // Empties the receive area; otherwise the second file would also hold the first text.
        w.Button6Click();
        Deliver(w, text);
        w.Button8Click();
    }
    const QString names[] = {QStringLiteral("Rec240305140907.txt"),
                             QStringLiteral("Rec240305140907_2.txt"),
                             QStringLiteral("Rec240305140907_4.txt")};
    QCOMPARE(rig.Dialogs.Boxes.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        QCOMPARE(ReadWhole(folder + names[i]), texts[i]);
        QCOMPARE(rig.Dialogs.Boxes[i].kind, FakeDialogs::Kind::Message);
        QCOMPARE(rig.Dialogs.Boxes[i].text, folder + names[i] + QStringLiteral("\r\r\t已保存"));
    }
    QCOMPARE(ReadWhole(taken), QByteArray("not ours"));
    // Three saves and the foreign file make four, so nothing extra is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

void SaveTest::CreatesOnlyTheLastLevel() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WindowRig rig;
    TFrmMain& w = rig.W();
    Deliver(w, "data");
    // One missing level is created.
    const QString one = Folder(dir.filePath(QStringLiteral("COMRec")));
    w.edPath->setText(one);
    w.Button8Click();
    QCOMPARE(ReadWhole(one + QStringLiteral("Rec240305140907.txt")), QByteArray("data"));
    // Two missing levels: the file cannot be created, and nothing is made.
    const QString two = Folder(dir.filePath(QStringLiteral("a/b")));
    w.edPath->setText(two);
    w.Button8Click();
    // The successful save above showed a box too, so the failure is the one at index 1.
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{2});
    const FakeDialogs::Shown& box = rig.Dialogs.Boxes[1];
    QCOMPARE(box.kind, FakeDialogs::Kind::Exception);
    // The two-argument arg() fills both places in one pass, so a percent sign inside the path is
    // not taken for a place marker.
    QCOMPARE(box.text, QStringLiteral("Cannot create file \"%1Rec240305140907.txt\". %2")
                           .arg(two, NoSuchFileText(true)));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
}

void SaveTest::ChangePathTakesTheChosenFolder() {
    WindowRig rig;
    TFrmMain& w = rig.W();
    const QString start = w.edPath->text();
    // No answer is queued yet, and the fake dialogs treat that as a cancel.
    w.Button9Click();  // cancelled
    QCOMPARE(w.edPath->text(), start);
    rig.Dialogs.BrowseAnswers.push_back(QStringLiteral("/srv/data/"));
    w.Button9Click();
    QCOMPARE(w.edPath->text(), QStringLiteral("/srv/data/"));
    // A cancel after a choice must keep the chosen folder, not go back to the default.
    rig.Dialogs.BrowseAnswers.push_back(std::nullopt);
    w.Button9Click();
    QCOMPARE(w.edPath->text(), QStringLiteral("/srv/data/"));
    QCOMPARE(rig.Dialogs.Boxes.size(), size_t{3});
    for (const FakeDialogs::Shown& box : rig.Dialogs.Boxes) {
        QCOMPARE(box.kind, FakeDialogs::Kind::Browse);
        QCOMPARE(box.text, QStringLiteral("请选择要保存接收数据的目录"));
    }
}

void SaveTest::FolderBrowserEndsInOneSeparator_data() {
    QTest::addColumn<QString>("chosen");  // empty: cancelled
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("path");
    // canonicalPath resolves symbolic links, so the expected text is the real location of the
    // temporary folder.
    const QString tmp = QDir(QDir::tempPath()).canonicalPath();
    QTest::newRow("folder") << tmp << true << tmp + QStringLiteral("/");
    QTest::newRow("root not doubled") << QStringLiteral("/") << true << QStringLiteral("/");
    QTest::newRow("cancelled") << QString() << false << QString();
}

void SaveTest::FolderBrowserEndsInOneSeparator() {
#ifdef Q_OS_WIN
    QSKIP("Windows: the shell's folder browser, answered in tests/win32/folder_browser_test");
#endif
    QFETCH(QString, chosen);
    QFETCH(bool, result);
    QFETCH(QString, path);
    QWidget owner;
    QString title;
    // Answers the dialog once it is up, as a person would.
    QTimer answer;
    // The call below blocks in the dialog's own event loop, so the timer has to be running
    // beforehand; its ticks are delivered inside that loop.
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        // Null until the dialog is the active modal widget; the handler then just waits for the
        // next tick.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Stopped before answering, so a later tick cannot answer a second time.
        answer.stop();
        title = dialog->windowTitle();
        if (chosen.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject");
        } else {
            dialog->setDirectory(chosen);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start();
    // A starting value no row expects: it proves the path is written on success and emptied on
    // cancel.
    QString got = QStringLiteral("unchanged");
    QCOMPARE(BrowseForDirectory(&owner, QStringLiteral("请选择要保存接收数据的目录"),
                                QStringLiteral(" "), got),
             result);
    QCOMPARE(got, path);
    QCOMPARE(title, QStringLiteral("请选择要保存接收数据的目录"));
}

QTEST_MAIN(SaveTest)
#include "save_test.moc"
