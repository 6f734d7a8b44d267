// SPDX-License-Identifier: GPL-3.0-or-later
// The send area's edit control: a plain-text edit that takes nothing but
// plain text from the clipboard and from drops.
//
// Qt's own paste hands the edit whatever the clipboard offers and reads its
// formats itself; with an X11 clipboard whose owner has exited, Qt 6.4 reads
// the first of an empty list of formats and crashes. Here every insertion
// reads the offered data's plain text only, and an absent, empty or
// ownerless clipboard inserts nothing. Copying from the area gives its plain
// text as well.
#pragma once

#include <QPlainTextEdit>

class TSendArea : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
};
