// The program: the application object, the one main window, the message loop.
// No command line is read beyond what Qt itself takes.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "window/dialogs.h"
#include "window/frm_main.h"
#include "window/pictures.h"
#include "serial/platform/platform.h"

namespace {

// Start-up timing for bench/: with ZCOM_REPORT_SHOWN=1 in the environment the
// program prints "ZCOM_SHOWN <seconds>" (CLOCK_MONOTONIC, the clock the
// benchmark reads before it starts the program) once the window has been
// exposed and painted for the first time. Nothing else changes.
class ShownReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            qApp->removeEventFilter(this);
            // The expose is painted before the loop runs the next timer.
            QTimer::singleShot(0, this, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("ZCOM_SHOWN %lld.%09ld\n", static_cast<long long>(ts.tv_sec),
                            ts.tv_nsec);
                std::fflush(stdout);
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(pictures::ProgramIcon());

    TFrmMain window(plat::SystemPlatform(), SystemDialogs());
    FrmMain = &window;
    const char* reportShown = std::getenv("ZCOM_REPORT_SHOWN");
    ShownReporter reporter;
    if (reportShown != nullptr && reportShown[0] == '1') {
        app.installEventFilter(&reporter);
    }
    window.show();
    const int code = app.exec();
    FrmMain = nullptr;
    return code;
}
