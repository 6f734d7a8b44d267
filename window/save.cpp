#include "window/save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "window/platform/files.h"

QString DefaultSavePath() {
    return winos::DefaultSaveFolder();
}

QString SaveStamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%02d%02d%02d%02d%02d%02d", d.year() % 100, d.month(), d.day(),
                             t.hour(), t.second(), t.minute());
}

QString SaveFileName(const QString& folder, const QDateTime& when) {
    return folder + QStringLiteral("Rec") + SaveStamp(when) + QStringLiteral(".txt");
}

std::function<QDateTime()>& SaveClock() {
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

void EnsureSaveFolder(const QString& folder) {
    if (folder.isEmpty() || QFileInfo(folder).isDir()) {
        return;
    }
    // mkdir (not mkpath): only the last level is created.
    QDir().mkdir(folder);
}

bool WriteSaveFile(const QString& fileName, const std::vector<std::string_view>& pieces,
                   QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    // A file that could not be written whole (a full disk, say) is removed:
    // the error says it was not created, and a cut-off copy must not pass
    // for a saved one.
    auto fail = [&] {
        error = file.errorString();
        file.remove();
        return false;
    };
    for (const std::string_view piece : pieces) {
        const qint64 size = static_cast<qint64>(piece.size());
        qint64 done = 0;
        while (done < size) {
            const qint64 n = file.write(piece.data() + done, size - done);
            if (n <= 0) {
                return fail();
            }
            done += n;
        }
    }
    if (!file.flush()) {
        return fail();
    }
    file.close();
    return true;
}

bool WriteSaveFile(const QString& fileName, std::string_view bytes, QString& error) {
    return WriteSaveFile(fileName, std::vector<std::string_view>{bytes}, error);
}
