// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the receive area: the default folder, the time-stamped file name and
// writing the bytes out unchanged.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folder that the window shows first, ending with the platform's
// separator: "C:\COMRec\" on Windows, the home folder's "COMRec/" elsewhere.
QString DefaultSavePath();

// Twelve digits: year within the century, month, day, hour (0-23), then the
// SECOND before the minute ("yymmddhhssnn"). 2024-03-05 14:07:09 gives
// "240305140907".
QString SaveStamp(const QDateTime& when);

// `folder` (already ending with a separator) + "Rec" + stamp + ".txt"; from
// `number` 2 on, "_" + number comes before ".txt" ("Rec240305140907_2.txt").
QString SaveFileName(const QString& folder, const QDateTime& when, int number = 1);

// `folder` + `prefix` + the date and time in their natural order + the
// extension: "Log20270101-221705.log"; from `number` 2 on, "_" + number
// comes before the extension ("Log20270101-221705_2.log").
QString TimeFileName(const QString& folder, const QString& prefix, const QDateTime& when,
                     const QString& extension, int number = 1);

// Creates a new file and opens it for writing: the first of nameFor(1),
// nameFor(2), ... that is free, each created in one step that fails when the
// name is taken, so that a file is never replaced, not even one made
// meanwhile. On failure returns false, sets `error` to the system's error
// text and leaves `file` closed. (QFile::fileName() gives the name with '/'
// separators: a caller that shows it keeps the name nameFor made.)
bool OpenNewFile(QFile& file, const std::function<QString(int)>& nameFor, QString& error);

// Writes `write`'s output into `file` (open for writing, from OpenNewFile)
// and closes it; `write` returns false when a write failed. A file that could
// not be written whole (a full disk, say) is removed: a cut-off copy must not
// pass for a saved one. On failure `error` is the system's error text.
bool FinishNewFile(QFile& file, const std::function<bool(QFile&)>& write, QString& error);

// The text for a write of `file` that just failed: "磁盘已满" when the disk
// (or the user's quota) is full, the system's error text otherwise. Read it
// right after the failed call (it looks at errno).
QString WriteErrorText(const QFile& file);

// The clock that stamps saved files: the local date and time unless a test
// sets another.
std::function<QDateTime()>& SaveClock();

// Creates `folder` when no directory of that name exists; only its last level
// is made, and a failure is not reported (writing the file reports it).
void EnsureSaveFolder(const QString& folder);

// Creates or replaces `fileName` with exactly the bytes of `pieces`, one after
// the other. On failure returns false and sets `error` to the system's error
// text.
bool WriteSaveFile(const QString& fileName, const std::vector<std::string_view>& pieces,
                   QString& error);
// The same with the bytes in one piece.
bool WriteSaveFile(const QString& fileName, std::string_view bytes, QString& error);

// Saves `pieces` in a new file of `folder` named for `when`: the first of
// SaveFileName's numbers 1, 2, 3, ... whose name is free, so that saves within
// the same second never replace each other. `fileName` is set to the name
// tried last (the saved file on success). On failure returns false and sets
// `error` to the system's error text; a file cut off by a write error is
// removed.
bool SaveToNewFile(const QString& folder, const QDateTime& when,
                   const std::vector<std::string_view>& pieces, QString& fileName, QString& error);
