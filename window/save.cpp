// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/save.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>

#include "window/platform/files.h"

// Names files after a moment in time and writes bytes to disk in two steps: opening, then
// FinishNewFile, which writes, closes and cleans up. SaveToNewFile opens through OpenNewFile,
// which tries numbered names until one is free; WriteSaveFile opens the given name and empties
// what was there. Both end in FinishNewFile with WritePieces as the writer, so they share one rule
// for failures: the error text is kept and a regular file is deleted.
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

QString TimeFileName(const QString& folder, const QString& prefix, const QDateTime& when,
                     const QString& extension, int number) {
    QString name = folder + prefix + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (number > 1) {
        name += QLatin1Char('_') + QString::number(number);
    }
    return name + extension;
}

// The function-local static is built on the first call, and the returned reference lets a caller
// replace the clock for later calls. An empty std::function must not be assigned: calling it
// throws std::bad_function_call.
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

QString WriteErrorText(const QFile& file) {
    // QFile keeps no error number; the failed write left it in errno.
    if (errno == ENOSPC
#ifdef EDQUOT
        || errno == EDQUOT
#endif
    ) {
        return QCoreApplication::translate("SaveFiles", "磁盘已满");
    }
    return file.errorString();
}

bool OpenNewFile(QFile& file, const std::function<QString(int)>& nameFor, QString& error) {
    for (int number = 1;; ++number) {
        file.setFileName(nameFor(number));
        // NewOnly creates the file or fails when the name is taken, in one step.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return true;
        }
        // A name that still does not exist after the failed open means the cause is no collision
        // (a missing folder, no permission), so a higher number would not help. The limit check
        // stops the loop before ++number could overflow the int.
        if (!QFileInfo::exists(file.fileName()) || number == std::numeric_limits<int>::max()) {
            error = file.errorString();
            return false;
        }
    }
}

bool FinishNewFile(QFile& file, const std::function<bool(QFile&)>& write, QString& error) {
    // Only a plain file is removed: a device written to (/dev/full, a
    // printer) stays what it is.
    const bool plain = !file.isSequential() && QFileInfo(file.fileName()).isFile();
    // flush() pushes Qt's buffer to the system so that a write error shows here. The error text is
    // taken before close() and remove(), which can reset it.
    if (!write(file) || !file.flush()) {
        error = file.errorString();
        file.close();
        if (plain) {
            file.remove();
        }
        return false;
    }
    file.close();
    // Closing can fail even after the writes and the flush succeeded, so the error state is
    // checked once more before success is reported.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        if (plain) {
            file.remove();
        }
        return false;
    }
    return true;
}

namespace {

bool WritePieces(QFile& file, const std::vector<std::string_view>& pieces) {
    for (const std::string_view piece : pieces) {
        const qint64 size = static_cast<qint64>(piece.size());
        qint64 done = 0;
        while (done < size) {
            // write() may take fewer bytes than offered, hence the loop from `done`. A result of 0
            // counts as failure, since retrying it could loop forever; an empty piece never gets
            // here.
            const qint64 n = file.write(piece.data() + done, size - done);
            if (n <= 0) {
                return false;
            }
            done += n;
        }
    }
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
    return FinishNewFile(
        file, [&pieces](QFile& f) { return WritePieces(f, pieces); }, error);
}

bool SaveToNewFile(const QString& folder, const QDateTime& when,
                   const std::vector<std::string_view>& pieces, QString& fileName, QString& error) {
    QFile file;
    // The name as made here (QFile gives it back with '/' separators).
    return OpenNewFile(
               file,
               [&](int number) {
                   fileName = SaveFileName(folder, when, number);
                   return fileName;
               },
               error) &&
           FinishNewFile(
               file, [&pieces](QFile& f) { return WritePieces(f, pieces); }, error);
}

bool WriteSaveFile(const QString& fileName, std::string_view bytes, QString& error) {
    return WriteSaveFile(fileName, std::vector<std::string_view>{bytes}, error);
}
