#include "tests/reliability/window_rig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include "window/receive_area.h"

namespace rel {

LiveWindow::LiveWindow() : Platform(plat::SystemPlatform()) {
    Window = std::make_unique<TFrmMain>(Platform, Dialogs);
}

LiveWindow::~LiveWindow() {
    Destroy();
}

void LiveWindow::Destroy() {
    Window.reset();
}

bool LiveWindow::Open(const QString& port, const QString& baud) {
    const int index = Window->ComboBox1->findText(port);
    if (index < 0) {
        return false;
    }
    Choose(Window->ComboBox1, index);
    Choose(Window->ComboBox2, baud);
    ClickSwitch();
    return IsOpen();
}

void LiveWindow::ClickSwitch() {
    QTest::mouseClick(Window->btnSwitch, Qt::LeftButton);
}

void EndIdlePoolThreads() {
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    QThreadPool::globalInstance()->waitForDone();
}

std::string AreaBytes(TFrmMain& w) {
    return std::string(w.Memo1->Bytes());
}

QByteArray TextLines(size_t n, uint64_t seed) {
    QByteArray out(static_cast<qsizetype>(n), ' ');
    const Stream s(seed);
    for (size_t i = 0; i < n; ++i) {
        const size_t col = i % 64;
        char c;
        if (col == 62) {
            c = '\r';
        } else if (col == 63) {
            c = '\n';
        } else {
            c = static_cast<char>(0x21 + s.At(i) % 94);
        }
        out[static_cast<qsizetype>(i)] = c;
    }
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace rel
