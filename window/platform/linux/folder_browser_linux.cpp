// The folder browser where the system has none of its own: Qt's directory
// dialog, showing folders only.
#include <QFileDialog>

#include "window/browse.h"

QString ChooseDirectoryQt(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}
