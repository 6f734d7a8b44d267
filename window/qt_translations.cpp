// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QString>
#include <QTranslator>

// Picks the interface language from a locale-like code and installs one matching translator on the
// application. Codes other than Chinese and English give no value, so "de_DE" is left to the
// caller, while an empty code means Chinese.
std::optional<TLanguage> LanguageNamed(const QString& code) {
    QString lang = code.trimmed().toLower();
    if (lang.isEmpty()) {
        return TLanguage::Chinese;
    }
    // The language part of a locale name: "en_US.UTF-8" -> "en".
    const qsizetype end = lang.indexOf(QRegularExpression(QStringLiteral("[_.@-]")));
    if (end >= 0) {
        lang.truncate(end);
    }
    if (lang == QLatin1String("zh")) {
        return TLanguage::Chinese;
    }
    if (lang == QLatin1String("en")) {
        return TLanguage::English;
    }
    return std::nullopt;
}

bool InstallQtTranslations(QCoreApplication& app) {
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    // The application owns the translator, which must outlive this call because installing it does
    // not copy it; if neither folder has the file, it is deleted at once.
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}

bool InstallLanguage(QCoreApplication& app, TLanguage language) {
    // Chinese loads only Qt's own catalogue from disk, English only the one built into the
    // program's resources.
    if (language == TLanguage::Chinese) {
        return InstallQtTranslations(app);
    }
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral(":/i18n/zcom_en.qm"))) {
        return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}
