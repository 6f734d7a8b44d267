#include "tests/window/window_fixtures.h"

#include <QAction>
#include <QComboBox>
#include <cerrno>
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetOpenFileName
#undef MessageBox
#endif
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QMenu>

void FakeDialogs::MessageBox(QWidget* /*parent*/, const QString& text, const QString& title,
                             Icon icon) {
    Boxes.push_back({Kind::Message, text, title, icon});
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
    path.clear();
    if (BrowseAnswers.empty()) {
        return false;
    }
    std::optional<QString> answer = BrowseAnswers.front();
    BrowseAnswers.pop_front();
    if (!answer) {
        return false;
    }
    path = *answer;
    return true;
}

PortSource FixedPorts(std::vector<std::string> names) {
    return [names](std::vector<std::string>& out) {
        out = names;
        return true;
    };
}

PortSource FailingPorts() {
    return [](std::vector<std::string>& /*out*/) { return false; };
}

WindowRig::WindowRig(std::vector<std::string> ports, std::vector<std::string> devices)
    : WindowRig(FixedPorts(std::move(ports)), std::move(devices)) {}

WindowRig::WindowRig(PortSource ports, std::vector<std::string> devices) {
    for (const std::string& name : devices) {
        Platform.AddDevice(name);
    }
    Window = std::make_unique<TFrmMain>(Platform, Dialogs, std::move(ports));
}

WindowRig::~WindowRig() {
    Window.reset();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

void Choose(QComboBox* box, const QString& text) {
    Choose(box, box->findText(text));
}

QAction* PasteAction(const QMenu& menu) {
    const QString keys =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu.actions()) {
        if (action->objectName() == QLatin1String("edit-paste") || action->text().endsWith(keys)) {
            return action;
        }
    }
    return nullptr;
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

QString NoSuchFileText(bool folder) {
#ifdef Q_OS_WIN
    return qt_error_string(static_cast<int>(folder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND));
#else
    (void)folder;
    return qt_error_string(ENOENT);
#endif
}
