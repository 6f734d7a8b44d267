// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/shortcuts.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QStringList>
#include <QWidget>
#include <cstring>

namespace {

// Holds the table of shortcuts and builds key bindings and tooltip text. ShortcutTip searches the
// table by control name and WithShortcutTip joins its result to a caller's tip, while MakeShortcut
// takes its keys from the caller and doesn't consult the table. One control may own several rows,
// as ComboBox1 does, and then gets one tooltip line for each.
const TShortcut kShortcuts[] = {
    {"Ctrl+O", "btnSwitch", QT_TRANSLATE_NOOP("TShortcut", "打开或关闭串口"),
     "open or close the port"},
    {"Ctrl+PgUp", "ComboBox1", QT_TRANSLATE_NOOP("TShortcut", "上一个端口"),
     "choose the previous port (port closed)"},
    {"Ctrl+PgDown", "ComboBox1", QT_TRANSLATE_NOOP("TShortcut", "下一个端口"),
     "choose the next port (port closed)"},
    {"Ctrl+L", "Button6", QT_TRANSLATE_NOOP("TShortcut", "清空接收区"), "clear the receive area"},
    {"Ctrl+Shift+L", "Button1", QT_TRANSLATE_NOOP("TShortcut", "清空发送区"),
     "clear the send area"},
    {"Ctrl+P", "btnStopShow", QT_TRANSLATE_NOOP("TShortcut", "停止或继续显示"),
     "stop or resume showing received data"},
    {"Ctrl+H", "cbRecHex", QT_TRANSLATE_NOOP("TShortcut", "十六进制显示开关"),
     "hex display on or off"},
    {"Ctrl+Shift+D", "cbDTR", QT_TRANSLATE_NOOP("TShortcut", "DTR 开关"),
     "DTR on or off (port open)"},
    {"Ctrl+Shift+R", "cbRTS", QT_TRANSLATE_NOOP("TShortcut", "RTS 开关"),
     "RTS on or off (port open)"},
};

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const TShortcut> Shortcuts() {
    return kShortcuts;
}

QShortcut* MakeShortcut(QWidget* window, const char* keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), window);
    shortcut->setObjectName(QStringLiteral("shortcut ") + QString::fromLatin1(keys));
    shortcut->setContext(Qt::WindowShortcut);
    // With the window as context, Qt drops the connection when the window is destroyed, which also
    // deletes the shortcut as its child.
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(action));
    return shortcut;
}

QString ShortcutTip(const char* control) {
    QStringList lines;
    for (const TShortcut& s : kShortcuts) {
        if (std::strcmp(s.control, control) == 0) {
            // The table holds untranslated source text, so translation happens on each call and
            // follows the translators installed then.
            lines << QCoreApplication::translate("TShortcut", s.tip) + QStringLiteral(" (") +
                         QKeySequence(QString::fromLatin1(s.keys))
                             .toString(QKeySequence::NativeText) +
                         QLatin1Char(')');
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString WithShortcutTip(const QString& tip, const char* control) {
    QString keys = ShortcutTip(control);
    if (tip.isEmpty()) {
        return keys;
    }
    // Without keys for the control, no empty line is added below the tip.
    return keys.isEmpty() ? tip : tip + QLatin1Char('\n') + keys;
}
