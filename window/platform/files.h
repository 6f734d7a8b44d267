// SPDX-License-Identifier: GPL-3.0-or-later
// What differs per operating system in the window's files: the default save
// folder and opening a file to send.
//
//   Windows: the save folder is C:\COMRec\; a file to send is opened with
//            CreateFileW sharing reads only, so no other program writes it
//            while it is sent.
//   Linux:   the save folder is COMRec/ in the home folder; a file to send is
//            opened for reading by Qt (Linux has no mandatory share modes).
#pragma once

#include <QString>

class QFile;

namespace winos {

// The save folder the window starts with, ending in a separator.
QString DefaultSaveFolder();

// Opens `name` for reading into `file`; other programs may read it but not
// write it where the system can say so. On failure `error` says why.
bool OpenForSending(QFile& file, const QString& name, QString& error);

}  // namespace winos
