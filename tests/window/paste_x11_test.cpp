// SPDX-License-Identifier: GPL-3.0-or-later
// Pasting into every text field of the window on a real X server, from a
// clipboard whose owner has exited.
//
// The program starts its own Xvfb and runs on the xcb platform whatever the
// environment asks for. The clipboard's owner is this same program started
// again with --own-clipboard: it takes the clipboard, answers requests for it
// until it is told to quit, and exits, leaving the clipboard without owner.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/window/window_fixtures.h"
#include "window/receive_area.h"

namespace {

const QString kOwnedText = QStringLiteral("from the owner");

// An Xvfb of this program's own, on a display number the server picks.
class XServer {
  public:
    ~XServer() { Stop(); }

    // Starts the server; false (with `error` set) when it does not come up.
    bool Start(std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) {
            error = std::strerror(errno);
            return false;
        }
        Pid = fork();
        if (Pid < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (Pid == 0) {
            // The server goes with this program, however it ends, and keeps
            // its talk off this program's output.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            error = "Xvfb did not start (is the xvfb package installed?)";
            return false;
        }
        Display = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    void Stop() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
    }

    std::string Display;

  private:
    pid_t Pid = -1;
};

// The helper: owns the clipboard with `text` until a line "quit" arrives on
// its standard input, then exits.
int OwnClipboard(int argc, char** argv, const QString& text) {
    QApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    if (!QTest::qWaitFor([&] { return clipboard->ownsClipboard(); }, 30000)) {
        std::fputs("could not take the clipboard\n", stderr);
        return 1;
    }
    std::fputs("owned\n", stdout);
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0 || std::string(buf, static_cast<size_t>(n)).find("quit") != std::string::npos) {
            app.quit();
        }
    });
    return app.exec();
}

// Every control of the window that takes text or keys.
QList<QWidget*> TextFields(TFrmMain& w) {
    QList<QWidget*> fields;
    for (QLineEdit* edit : w.findChildren<QLineEdit*>()) {
        fields.append(edit);
    }
    for (QPlainTextEdit* edit : w.findChildren<QPlainTextEdit*>()) {
        fields.append(edit);
    }
    for (QAbstractSpinBox* box : w.findChildren<QAbstractSpinBox*>()) {
        fields.append(box);
    }
    for (QComboBox* box : w.findChildren<QComboBox*>()) {
        fields.append(box);
    }
    fields.append(w.Memo1);
    return fields;
}

QString TextOf(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        return edit->text();
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
        return edit->toPlainText();
    }
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field)) {
        return box->text();
    }
    if (auto* box = qobject_cast<QComboBox*>(field)) {
        return box->currentText();
    }
    return QString::number(static_cast<TReceiveArea*>(field)->LineCount());
}

// Runs the paste item of a field's own context menu as a user picks it.
// False when the field is an editable edit whose menu has no paste item.
bool PasteFromContextMenu(QWidget* field) {
    std::unique_ptr<QMenu> menu;
    bool editable = false;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        menu.reset(edit->createStandardContextMenu());
        editable = !edit->isReadOnly();
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
        menu.reset(edit->createStandardContextMenu());
        editable = !edit->isReadOnly();
    } else {
        return true;
    }
    QAction* paste = PasteAction(*menu);
    if (paste == nullptr) {
        return !editable;  // a read-only box offers no paste
    }
    paste->trigger();  // does nothing when disabled
    return true;
}

}  // namespace

class PasteX11Test : public QObject {
    Q_OBJECT
  private slots:
    void PastingFromAnExitedOwnerChangesNothing();
};

void PasteX11Test::PastingFromAnExitedOwnerChangesNothing() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             qPrintable(QGuiApplication::platformName()));
    WindowRig rig;
    TFrmMain& w = rig.W();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Choose(w.ComboBox2, 0);  // the rate box becomes editable: its edit field counts too
    QVERIFY(w.ComboBox2->lineEdit() != nullptr);

    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-clipboard")});
    QVERIFY(owner.waitForStarted(30000));
    QVERIFY2(QTest::qWaitFor([&] { return owner.canReadLine(); }, 60000),
             owner.readAllStandardError().constData());
    QCOMPARE(owner.readLine(), QByteArray("owned\n"));

    // While the owner runs, a paste brings its text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    QVERIFY(QTest::qWaitFor([&] { return clipboard->text() == kOwnedText; }, 30000));
    QTest::keySequence(w.Memo2, QKeySequence::Paste);
    QCOMPARE(w.Memo2->toPlainText(), kOwnedText);
    w.Memo2->clear();

    owner.write("quit\n");
    QVERIFY(owner.waitForFinished(30000));
    QCOMPARE(owner.exitCode(), 0);
    // Nobody owns the clipboard now: it offers no format at all.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QMimeData* data = clipboard->mimeData();
            return data == nullptr || data->formats().isEmpty();
        },
        30000));

    const QList<QWidget*> fields = TextFields(w);
    QVERIFY(fields.size() >= 9);
    for (QWidget* field : fields) {
        const QString before = TextOf(field);
        field->setFocus();
        QTest::keySequence(field, QKeySequence::Paste);
        QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
        QVERIFY2(PasteFromContextMenu(field), qPrintable(field->objectName()));
        QCOMPARE(TextOf(field), before);
    }
    QVERIFY(w.isVisible());
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--own-clipboard") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return OwnClipboard(argc, argv, kOwnedText);
    }
    XServer server;
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The helper inherits the display, and a session bus address that leads
    // nowhere: Qt's D-Bus parts (accessibility, the platform theme) then find
    // no bus at once, instead of libdbus autolaunching one for the private
    // display (which, failing, leaves a read buffer LeakSanitizer reports)
    // or the tests talking to the user's own session.
    qputenv("DISPLAY", server.Display.c_str());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/zcom-paste-x11-%2-no-bus")
                                            .arg(QDir::tempPath())
                                            .arg(getpid())
                                            .toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int code;
    {
        QApplication app(argc, argv);
        PasteX11Test test;
        code = QTest::qExec(&test, argc, argv);
    }
    server.Stop();
    return code;
}

#include "paste_x11_test.moc"
