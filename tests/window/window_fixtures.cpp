// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/window/window_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <cerrno>
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetOpenFileName
#undef GetSaveFileName
#undef MessageBox
#endif
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "window/extension/extension_panel.h"
#include "window/receive_area.h"

// Stands in for the window's dialogs, port list and serial platform so that tests can drive the
// real main window unattended. A test queues answers in FakeDialogs; the window's calls take them
// from the front, and the boxes it showed can be read back from Boxes. WindowRig adds the devices,
// builds the window over the platform and the dialogs, and then works it through its combo boxes
// and switch button. The free functions below supply port sources, user-like choices, texts and
// bytes that depend on the system, and a reader for frames text.
void FakeDialogs::MessageBox(QWidget* /*parent*/, const QString& text, const QString& title,
                             Icon icon) {
    Boxes.push_back({Kind::Message, text, title, icon});
    // The box is recorded before the callback runs, so the callback finds it as the last entry of
    // Boxes.
    if (WhileShown) {
        WhileShown();
    }
}

void FakeDialogs::ShowException(QWidget* /*parent*/, const QString& message) {
    Boxes.push_back({Kind::Exception, message, QString(), Icon::Error});
    if (WhileShown) {
        WhileShown();
    }
}

QString FakeDialogs::GetSaveFileName(QWidget* /*parent*/, const QString& /*title*/,
                                     const QString& /*filter*/) {
    if (SaveFileAnswers.empty()) {
        return {};
    }
    QString answer = SaveFileAnswers.front();
    SaveFileAnswers.pop_front();
    return answer;
}

QString FakeDialogs::GetOpenFileName(QWidget* /*parent*/) {
    Boxes.push_back({Kind::OpenFile, QString(), QString(), Icon::None});
    if (OpenFileAnswers.empty()) {
        return QString();
    }
    QString answer = OpenFileAnswers.front();
    OpenFileAnswers.pop_front();
    return answer;
}

bool FakeDialogs::BrowseForDirectory(QWidget* /*parent*/, const QString& title, QString& path) {
    Boxes.push_back({Kind::Browse, title, QString(), Icon::None});
    // Cleared first, so a cancelled dialog leaves the caller with an empty path whatever it passed
    // in.
    path.clear();
    if (BrowseAnswers.empty()) {
        return false;
    }
    std::optional<QString> answer = BrowseAnswers.front();
    BrowseAnswers.pop_front();
    // A queued nullopt uses up one turn, unlike an empty queue: with nullopt then "/tmp" queued,
    // the first call cancels and the second returns "/tmp".
    if (!answer) {
        return false;
    }
    path = *answer;
    return true;
}

int FakeDialogs::Choose(QWidget* /*parent*/, const QString& text, const QString& title,
                        const QStringList& choices) {
    Boxes.push_back({Kind::Choose, text, title, Icon::None});
    // Runs before ChooseAnswers is looked at, so the callback can still queue the answer to this
    // very box.
    if (WhileShown) {
        WhileShown();
    }
    if (ChooseAnswers.empty()) {
        // With three choices this is 2; with an empty list it is -1. A queued answer is returned
        // as it is, without a check against the choices.
        return static_cast<int>(choices.size()) - 1;
    }
    const int answer = ChooseAnswers.front();
    ChooseAnswers.pop_front();
    return answer;
}

PortSource FixedPorts(std::vector<std::string> names) {
    // The source owns its copy of the names and replaces what was in out, so it can be asked
    // repeatedly and gives the same list.
    return [names = std::move(names)](std::vector<std::string>& out) {
        out = names;
        return true;
    };
}

PortSource FailingPorts() {
    return [](std::vector<std::string>& /*out*/) { return false; };
}

WindowRig::WindowRig(std::vector<std::string> ports, const std::vector<std::string>& devices)
    : WindowRig(FixedPorts(std::move(ports)), devices) {}

WindowRig::WindowRig(PortSource ports, const std::vector<std::string>& devices)
    : WindowRig(Options{nullptr, std::move(ports), devices}) {}

WindowRig::WindowRig(const Options& options) {
    // Devices go on the rig's own fake platform before the window is built, even when the options
    // name another platform for the window.
    for (const std::string& name : options.devices) {
        Platform.AddDevice(name);
    }
    plat::IPlatform& platform = options.platform != nullptr ? *options.platform : Platform;
    if (options.ports) {
        Window = std::make_unique<TFrmMain>(platform, Dialogs, *options.ports);
    } else {
        Window = std::make_unique<TFrmMain>(platform, Dialogs);
    }
    AttachExtensionPanel(*Window);
    if (!options.autoClean) {
        Window->cbAutoClean->setChecked(false);
    }
    if (options.show) {
        Window->show();
    }
}

WindowRig::~WindowRig() {
    // The window goes while Platform and Dialogs, which its constructor was given, still exist.
    // After Destroy() this does nothing.
    Window.reset();
}

std::string WindowRig::Received() const {
    return Window->Memo1->Bytes();
}

bool WindowRig::Open(const QString& port, const QString& baud) {
    const int index = Window->ComboBox1->findText(port);
    if (index < 0) {
        return false;
    }
    Choose(Window->ComboBox1, index);
    if (!baud.isEmpty()) {
        Choose(Window->ComboBox2, baud);
    }
    ClickSwitch();
    return IsOpen();
}

bool WindowRig::OpenPort(const QString& port) {
    const int index = Window->ComboBox1->findText(port);
    // Both conditions are tested before anything is touched, so a false from here leaves the
    // window's choices as they were.
    if (index < 0 || Window->btnSwitch->text() != QStringLiteral("打开串口")) {
        return false;
    }
    Choose(Window->ComboBox1, index);
    ClickSwitch();
    // The port handle and the button's caption must agree; a port that opened under an unchanged
    // caption counts as a failure.
    return IsOpen() && Window->btnSwitch->text() == QStringLiteral("关闭串口");
}

bool WindowRig::ClosePort() {
    if (Window->btnSwitch->text() != QStringLiteral("关闭串口")) {
        return false;
    }
    ClickSwitch();
    return !IsOpen() && Window->btnSwitch->text() == QStringLiteral("打开串口");
}

void WindowRig::ClickSwitch() {
    QTest::mouseClick(Window->btnSwitch, Qt::LeftButton);
}

void Choose(QComboBox* box, int index) {
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so handlers connected
    // to it need the explicit signal.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void Choose(QComboBox* box, const QString& text) {
    // A text that is not in the list gives index -1, which leaves the box with no current item.
    Choose(box, box->findText(text));
}

QAction* PasteAction(const QMenu& menu) {
    // Menu texts carry the shortcut after a tab, as in "Paste\tCtrl+V". Keeping the tab in the
    // pattern compares the whole shortcut and not just its tail.
    const QString keys =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String("edit-paste") || action->text().endsWith(keys)) {
            return action;
        }
    }
    return nullptr;
}

std::vector<uint8_t> ToVector(const QByteArray& b) {
    // Each char is converted to its unsigned value, so a signed -28 becomes 228 (E4).
    return std::vector<uint8_t>(b.begin(), b.end());
}

SystemCodePage SystemCode() {
#ifdef Q_OS_WIN
    switch (GetACP()) {
        case CP_UTF8:
            return SystemCodePage::Utf8;
        case 936:
            return SystemCodePage::Gbk;
        default:
            return SystemCodePage::Other;
    }
#else
    return SystemCodePage::Utf8;
#endif
}

QByteArray ZhongBytes() {
    switch (SystemCode()) {
        case SystemCodePage::Utf8:
            return QByteArray("\xE4\xB8\xAD");
        case SystemCodePage::Gbk:
            return QByteArray("\xD6\xD0");
        case SystemCodePage::Other:
            break;
    }
    return QByteArray();
}

bool FileOpenForReadingIsLocked() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString NoSuchFileText(bool folder) {
#ifdef Q_OS_WIN
    return qt_error_string(static_cast<int>(folder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND));
#else
    (void)folder;
    return qt_error_string(ENOENT);
#endif
}

QByteArray BytesOfFramesText(const QByteArray& text, QString& why) {
    // "[hh:mm:ss.zzz] RX 12  " or "RX+ 12  " (a frame continued) before the
    // first row of a frame, blanks before the others.
    static const QRegularExpression row(
        QStringLiteral("^(?:\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ([RT])X\\+? \\d+  | +)"
                       "((?:[0-9A-F]{2} )*[0-9A-F]{2})  \\|.*\\|\r$"));
    QByteArray out;
    // Direction of the current frame. Rows that begin with blanks name none, so they keep the one
    // set by the last row with RX or TX.
    bool tx = false;
    int n = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // Blank lines are skipped before this count, so the number reported in why is that of the
        // row among the non-empty lines.
        ++n;
        // Splitting at the line feed leaves the carriage return on the row, and the pattern
        // demands it. Latin-1 gives one character per byte, so no byte in the text column can
        // upset the decoding.
        const QRegularExpressionMatch m = row.match(QString::fromLatin1(line));
        if (!m.hasMatch()) {
            why = QStringLiteral("line %1 is not a row: %2").arg(n).arg(QString::fromLatin1(line));
            return {};
        }
        if (!m.captured(1).isEmpty()) {
            tx = m.captured(1) == QLatin1String("T");
        }
        if (!tx) {
            // fromHex skips the blanks between pairs: an RX row with "41 42" adds the two bytes 41
            // and 42, while the same row under TX adds nothing.
            out += QByteArray::fromHex(m.captured(2).toLatin1());
        }
    }
    return out;
}
