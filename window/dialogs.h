// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs of the window, behind one interface so that tests answer
// them without a person. The real implementation shows Qt's boxes.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class IDialogs {
  public:
    enum class Icon { None, Exclamation, Error };

    virtual ~IDialogs() = default;

    // A modal box with one OK button.
    virtual void MessageBox(QWidget* parent, const QString& text, const QString& title,
                            Icon icon) = 0;
    // The application's standard error report: the message, an error icon and
    // the application's title.
    virtual void ShowException(QWidget* parent, const QString& message) = 0;
    // The system's file-open dialog; empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent) = 0;
    // The folder browser; true with `path` set (a full path ending in one
    // separator) when a folder was chosen.
    virtual bool BrowseForDirectory(QWidget* parent, const QString& title, QString& path) = 0;
    // The system's file-save dialog (`filter` as Qt's file dialogs take it);
    // empty when cancelled, which is all a dialogs object without one does.
    virtual QString GetSaveFileName(QWidget* parent, const QString& title, const QString& filter) {
        (void)parent;
        (void)title;
        (void)filter;
        return {};
    }
    // A modal question answered by one of the buttons `choices`, the first
    // the default and the last the one Esc or the close box stand for; the
    // index of the button chosen. A dialogs object without one answers with
    // the last.
    virtual int Choose(QWidget* parent, const QString& text, const QString& title,
                       const QStringList& choices) {
        (void)parent;
        (void)text;
        (void)title;
        return static_cast<int>(choices.size()) - 1;
    }
};

// The dialogs a person answers.
IDialogs& SystemDialogs();
