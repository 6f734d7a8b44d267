// Writes the program's icon (pictures::ProgramIcon) as one PNG per size into
// the folder named on the command line: icon-16.png, icon-24.png, ...
// scripts/make-icon.sh turns them into app/zcom.ico, the icon of zcom.exe.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "window/pictures.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QIcon icon = pictures::ProgramIcon();
    for (const QSize& size : icon.availableSizes()) {
        const QString name = out.filePath(QStringLiteral("icon-%1.png").arg(size.width()));
        if (!icon.pixmap(size).save(name, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
