// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program icon, as the window draws it, to PNG files:
//   render_icons OUTDIR SIZE...   ->  OUTDIR/SIZExSIZE/zcom.png
// The build runs it for the sizes the desktop installs.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>

#include "window/pictures.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_icons OUTDIR SIZE...\n");
        return 2;
    }
    const QIcon icon = pictures::ProgramIcon();
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString dir =
            QStringLiteral("%1/%2x%2").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (size <= 0 || !QDir().mkpath(dir) ||
            !icon.pixmap(size, size).save(dir + QStringLiteral("/zcom.png"), "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
