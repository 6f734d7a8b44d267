// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs a person answers: Qt's message boxes and file dialogs.
#pragma once

#include "window/dialogs.h"

class TSystemDialogs final : public IDialogs {
  public:
    void MessageBox(QWidget* parent, const QString& text, const QString& title, Icon icon) override;
    void ShowException(QWidget* parent, const QString& message) override;
    QString GetOpenFileName(QWidget* parent) override;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) override;
    int Choose(QWidget* parent, const QString& text, const QString& title,
               const QStringList& choices) override;
    // Defined beside the folder browser (dialogs_browse.cpp).
    bool BrowseForDirectory(QWidget* parent, const QString& title, QString& path) override;
};

// Line breaks written as a lone CR (or CR LF) shown as Qt's line breaks.
QString DisplayLines(const QString& text);
