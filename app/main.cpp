// The program: the application object, the one main window, the message loop.
// No command line is read beyond what Qt itself takes.
#include <QApplication>

#include "main/dialogs.h"
#include "main/frm_main.h"
#include "main/pictures.h"
#include "serial/platform/platform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(pictures::ProgramIcon());

    TFrmMain window(plat::SystemPlatform(), SystemDialogs());
    FrmMain = &window;
    window.show();
    const int code = app.exec();
    FrmMain = nullptr;
    return code;
}
