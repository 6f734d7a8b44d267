#include "window/save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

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

QString SaveFileName(const QString& folder, const QDateTime& when, int number) {
    QString name = folder + QStringLiteral("Rec") + SaveStamp(when);
    if (number > 1) {
        name += QLatin1Char('_') + QString::number(number);
    }
    return name + QStringLiteral(".txt");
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

namespace {

// Writes the pieces into `file`, which is open for writing.
bool WritePieces(QFile& file, const std::vector<std::string_view>& pieces, QString& error) {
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

}  // namespace

bool WriteSaveFile(const QString& fileName, const std::vector<std::string_view>& pieces,
                   QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    return WritePieces(file, pieces, error);
}

bool SaveToNewFile(const QString& folder, const QDateTime& when,
                   const std::vector<std::string_view>& pieces, QString& fileName, QString& error) {
    for (int number = 1;; ++number) {
        fileName = SaveFileName(folder, when, number);
        QFile file(fileName);
        // NewOnly creates the file or fails when the name is taken, in one
        // step: a save never replaces a file, not even one made meanwhile.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return WritePieces(file, pieces, error);
        }
        if (!QFileInfo::exists(fileName) || number == std::numeric_limits<int>::max()) {
            error = file.errorString();
            return false;
        }
    }
}

bool WriteSaveFile(const QString& fileName, std::string_view bytes, QString& error) {
    return WriteSaveFile(fileName, std::vector<std::string_view>{bytes}, error);
}
