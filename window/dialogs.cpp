// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include "window/system_dialogs.h"

// Shows the application's modal dialogs through Qt. MessageBox and ShowException share ShowBox,
// while Choose builds its own box; both routes pass the text through DisplayLines, which turns CR
// LF and lone CR into plain line feeds. The file choosers go straight to QFileDialog, and
// SystemDialogs hands out one shared object.
QString DisplayLines(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Must come second: done first, it would turn one CR LF into two line feeds.
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

namespace {

QMessageBox::Icon BoxIcon(IDialogs::Icon icon) {
    switch (icon) {
        case IDialogs::Icon::Exclamation:
            return QMessageBox::Warning;
        case IDialogs::Icon::Error:
            return QMessageBox::Critical;
        case IDialogs::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

void ShowBox(QWidget* parent, const QString& text, const QString& title, QMessageBox::Icon icon) {
    QMessageBox box(icon, title, DisplayLines(text), QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

void TSystemDialogs::MessageBox(QWidget* parent, const QString& text, const QString& title,
                                Icon icon) {
    ShowBox(parent, text, title, BoxIcon(icon));
}

void TSystemDialogs::ShowException(QWidget* parent, const QString& message) {
    ShowBox(parent, message, QGuiApplication::applicationDisplayName(), QMessageBox::Critical);
}

QString TSystemDialogs::GetOpenFileName(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent);
}

QString TSystemDialogs::GetSaveFileName(QWidget* parent, const QString& title,
                                        const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, QString(), filter);
}

int TSystemDialogs::Choose(QWidget* parent, const QString& text, const QString& title,
                           const QStringList& choices) {
    QMessageBox box(QMessageBox::Question, title, DisplayLines(text), QMessageBox::NoButton,
                    parent);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices) {
        buttons.append(box.addButton(choice, QMessageBox::AcceptRole));
    }
    // Returns before anything is shown, and keeps first() and last() below off an empty list.
    if (buttons.isEmpty()) {
        return -1;
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape or closing the window counts as the last choice, so with three choices it yields 2.
    box.setEscapeButton(buttons.last());
    box.exec();
    // The answer is found by the button's position, as exec() gives no usable index for custom
    // buttons.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return static_cast<int>(chosen >= 0 ? chosen : buttons.size() - 1);
}

IDialogs& SystemDialogs() {
    // Built on the first call and kept until the program exits, so callers may hold the reference
    // but must not delete it.
    static TSystemDialogs dialogs;
    return dialogs;
}
