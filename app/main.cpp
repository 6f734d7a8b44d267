// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the command line, the application object, the one main
// window, the message loop. --help and --version answer without a display.
#include <QApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "app/command_line.h"
#include "app/quit_signals.h"
#include "serial/platform/platform.h"
#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/frm_main.h"
#include "window/pictures.h"
#include "window/qt_translations.h"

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

// With ZCOM_SCREENSHOT=FILE in the environment the program saves a picture
// of its window to FILE (PNG) once it has been shown for
// ZCOM_SCREENSHOT_DELAY milliseconds (default 1500), and then ends: for
// scripts/run.sh --screenshot on machines without a screen.
void ScheduleScreenshot(QWidget& window) {
    const char* file = std::getenv("ZCOM_SCREENSHOT");
    if (file == nullptr || file[0] == '\0') {
        return;
    }
    int delay = 1500;
    if (const char* d = std::getenv("ZCOM_SCREENSHOT_DELAY"); d != nullptr) {
        delay = std::max(0, std::atoi(d));
    }
    const QString path = QString::fromLocal8Bit(file);
    QTimer::singleShot(delay, &window, [&window, path] {
        const bool saved = window.grab().save(path, "PNG");
        std::fprintf(stderr, saved ? "zcom: window saved to %s\n" : "zcom: cannot write %s\n",
                     path.toLocal8Bit().constData());
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args.append(QString::fromLocal8Bit(argv[i]));
    }
    const StartOptions options = ParseStartOptions(args);
    switch (options.action) {
        case StartOptions::Action::Help:
            std::fputs(HelpText().toLocal8Bit().constData(), stdout);
            return 0;
        case StartOptions::Action::Version:
            std::fputs(VersionText().toLocal8Bit().constData(), stdout);
            return 0;
        case StartOptions::Action::Error:
            std::fprintf(stderr, "%s\n", options.error.toLocal8Bit().constData());
            return 2;
        case StartOptions::Action::Run:
            break;
    }
    const std::optional<TLanguage> language = LanguageNamed(options.lang);
    if (!language) {
        std::fprintf(stderr, "zcom: unknown language '%s': zh_CN or en\n",
                     options.lang.toLocal8Bit().constData());
        return 2;
    }
    if (!HasDisplay(args)) {
        std::fputs(
            "zcom: no display: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to the "
            "desktop's display, or run it on a virtual one (xvfb-run zcom)\n",
            stderr);
        return 1;
    }
    if (const QString display = SilentDisplay(args); !display.isEmpty()) {
        std::fprintf(stderr,
                     "zcom: no display: %s does not answer; set DISPLAY (X11) or WAYLAND_DISPLAY "
                     "(Wayland) to the desktop's display, or run it on a virtual one (xvfb-run "
                     "zcom)\n",
                     display.toLocal8Bit().constData());
        return 1;
    }

    QApplication app(argc, argv);
    app.setWindowIcon(pictures::ProgramIcon());
    // Before the window is built: its texts are read in the language chosen.
    // Without Qt's Chinese translations Qt's own texts stay English; the
    // program runs.
    if (!InstallLanguage(app, *language) && *language == TLanguage::English) {
        std::fputs("zcom: the English translation is missing; the window stays Chinese\n", stderr);
    }

    TFrmMain window(plat::SystemPlatform(), SystemDialogs());
    // The tools beside the window, on it as their host, once its own
    // handlers are wired.
    AttachExtensionPanel(window);
    FrmMain = &window;
    CloseOnQuitSignals(window);
    ApplyStartOptions(window, options);
    const char* reportShown = std::getenv("ZCOM_REPORT_SHOWN");
    ShownReporter reporter;
    if (reportShown != nullptr && reportShown[0] == '1') {
        app.installEventFilter(&reporter);
    }
    window.show();
    ScheduleScreenshot(window);
    const int code = app.exec();
    FrmMain = nullptr;
    return code;
}
