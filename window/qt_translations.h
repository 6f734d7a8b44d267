// SPDX-License-Identifier: GPL-3.0-or-later
// The window's language: its own texts (written in Simplified Chinese, the
// window's own language, translated by a file built into the program) and
// Qt's own texts (the buttons of standard dialogs, the file dialog, the edit
// menus of text fields).
#pragma once

#include <optional>

class QCoreApplication;
class QString;

enum class TLanguage { Chinese, English };

// The language a code names: empty or zh... (zh_CN, zh-CN, zh_CN.UTF-8) is
// Simplified Chinese, en... (en, en_US, en-GB) English, case ignored;
// nothing for any other code.
std::optional<TLanguage> LanguageNamed(const QString& code);

// Loads Qt's Simplified Chinese translations (qtbase_zh_CN.qm) and installs
// them in `app`, which owns them from then on. They are looked for in Qt's
// own translations folder, then in a "translations" folder beside the
// program. False when no file could be loaded: Qt's texts stay English.
bool InstallQtTranslations(QCoreApplication& app);

// Installs in `app` what the window needs to speak `language`; call it
// before the window is built. Chinese: Qt's Chinese texts (as above), the
// window's texts need none. English: the window's English translation from
// the program's resources, and Qt's texts stay in their own English. False
// when a translation could not be loaded.
bool InstallLanguage(QCoreApplication& app, TLanguage language);
