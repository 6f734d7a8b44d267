// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/send_area.h"

#include <QMimeData>
#include <QTextCursor>

bool TSendArea::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr && source->hasText();
}

void TSendArea::insertFromMimeData(const QMimeData* source) {
    // hasText looks for the plain-text format by name; it never assumes the
    // list of formats has a first entry.
    if (source == nullptr || !source->hasText()) {
        return;
    }
    const QString text = source->text();
    if (!text.isEmpty()) {
        insertPlainText(text);
        ensureCursorVisible();
    }
}

QMimeData* TSendArea::createMimeDataFromSelection() const {
    QString text = textCursor().selectedText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
