// Qt's own texts (the buttons of standard dialogs, the file dialog, the edit
// menus of text fields) in the window's language, Simplified Chinese.
#pragma once

class QCoreApplication;

// Loads Qt's Simplified Chinese translations (qtbase_zh_CN.qm) and installs
// them in `app`, which owns them from then on. They are looked for in Qt's
// own translations folder, then in a "translations" folder beside the
// program. False when no file could be loaded: Qt's texts stay English.
bool InstallQtTranslations(QCoreApplication& app);
