// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/command_list.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <algorithm>

namespace {

// Converts command entries to their JSON file form and back, and builds the bytes an entry sends.
// Reading goes from the outside in: syntax, the root's format, version and keys, then each entry
// through ReadEntry(), and the first fault ends it with a message that says where it is. Entries
// are gathered in a separate vector and handed over only when the last one has passed. Hex entries
// are tried out with CommandBytes(), the same function that builds the bytes for sending, so
// reading and sending follow one set of rules.
constexpr char kFormat[] = "zcom-commands";

// The line and column (both from 1) of byte `offset` in `data`.
QString Where(const QByteArray& data, qsizetype offset) {
    // Keeps the loop and the slice below inside `data`, whatever offset the parser reports.
    offset = std::clamp<qsizetype>(offset, 0, data.size());
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        if (data[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    // Columns count UTF-16 units, not bytes, so the start of the line is decoded first. For an
    // offset just after "无" in quotes at the start of a line, 5 bytes decode to 3 units and the
    // column is 4.
    const int column =
        static_cast<int>(
            QString::fromUtf8(data.constData() + lineStart, offset - lineStart).size()) +
        1;
    return QCoreApplication::translate("TCommandTools", "第 %1 行第 %2 列").arg(line).arg(column);
}

QString TypeName(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QCoreApplication::translate("TCommandTools", "布尔值");
        case QJsonValue::Double:
            return QCoreApplication::translate("TCommandTools", "数字");
        case QJsonValue::String:
            return QCoreApplication::translate("TCommandTools", "字符串");
        case QJsonValue::Array:
            return QCoreApplication::translate("TCommandTools", "数组");
        case QJsonValue::Object:
            return QCoreApplication::translate("TCommandTools", "对象");
        case QJsonValue::Undefined:
            break;
    }
    // QJsonObject::value() gives Undefined for a key that is not there, which is why this case
    // reads as "missing" in the messages.
    return QCoreApplication::translate("TCommandTools", "缺失");
}

// Characters that change how a text is shown rather than what it says:
// control characters and the bidirectional marks, embeddings, overrides and
// isolates.
bool HidesOrReorders(char16_t c) {
    // Each UTF-16 unit is tested alone. Surrogate halves lie outside these ranges, so characters
    // beyond U+FFFF pass unchanged; '\n' and tab do count as hidden.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `at` is the entry's place, such as "commands[2]", and starts each message. On false `e` may be
// half filled, so the caller must drop it. Fields the object leaves out keep the defaults `e` came
// with.
bool ReadEntry(const QJsonValue& value, const QString& at, TCommandEntry& e, QString& error) {
    if (!value.isObject()) {
        error = QCoreApplication::translate("TCommandTools", "%1：应为对象，实为%2")
                    .arg(at, TypeName(value));
        return false;
    }
    const QJsonObject o = value.toObject();
    static const QStringList kKeys = {QStringLiteral("name"),     QStringLiteral("text"),
                                      QStringLiteral("mode"),     QStringLiteral("ending"),
                                      QStringLiteral("checksum"), QStringLiteral("delay_ms"),
                                      QStringLiteral("checked")};
    // Done before any value is read, so that a misspelt optional key such as "cheksum" is reported
    // instead of quietly leaving the default in force.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!kKeys.contains(it.key())) {
            // arg() with two strings fills both places in one pass, so a key that itself contains
            // "%1" is shown as written.
            error =
                QCoreApplication::translate("TCommandTools", "%1.%2：未知字段").arg(at, it.key());
            return false;
        }
    }
    // An absent optional key leaves `out` alone, which is how the defaults set below survive. A
    // null is not absent: "mode": null is refused as a non-string.
    auto string = [&](const char* key, bool required, QString& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required) {
            return true;
        }
        if (!v.isString()) {
            error = QCoreApplication::translate("TCommandTools", "%1.%2：应为字符串，实为%3")
                        .arg(at, QLatin1String(key), TypeName(v));
            return false;
        }
        out = v.toString();
        return true;
    };
    // The defaults are written as file keys, so that they take the same path through the lookups
    // below as values read from the file.
    QString mode = QStringLiteral("text");
    QString ending = QStringLiteral("none");
    QString checksum = QStringLiteral("none");
    if (!string("name", true, e.Name) || !string("text", true, e.Text) ||
        !string("mode", false, mode) || !string("ending", false, ending) ||
        !string("checksum", false, checksum)) {
        return false;
    }
    if (mode == QLatin1String("hex")) {
        e.Hex = true;
    } else if (mode == QLatin1String("text")) {
        e.Hex = false;
    } else {
        error = QCoreApplication::translate("TCommandTools", "%1.mode：“%2”既不是“text”也不是“hex”")
                    .arg(at, mode);
        return false;
    }
    if (!LineEndingFromKey(ending, e.Ending)) {
        error = QCoreApplication::translate("TCommandTools",
                                            "%1.ending：“%2”不是 none、cr、lf、crlf 之一")
                    .arg(at, ending);
        return false;
    }
    if (!ChecksumFromKey(checksum, e.Checksum)) {
        error = QCoreApplication::translate(
                    "TCommandTools",
                    "%1.checksum：“%2”不是 none、sum8、xor8、crc8、crc16-modbus、"
                    "crc16-ccitt-false、crc32 之一")
                    .arg(at, checksum);
        return false;
    }
    const QJsonValue delay = o.value(QLatin1String("delay_ms"));
    if (!delay.isUndefined()) {
        const double d = delay.toDouble(-1);
        // The order matters: the range is tested before the cast to int, which would be undefined
        // for a value such as 1e20. 100.0 passes, 1.5 fails the last test, and 60001 fails the
        // range.
        if (!delay.isDouble() || d < 0 || d > kMaxCommandDelayMs || d != static_cast<int>(d)) {
            error = QCoreApplication::translate("TCommandTools", "%1.delay_ms：应为 0-%2 的整数")
                        .arg(at)
                        .arg(kMaxCommandDelayMs);
            return false;
        }
        e.DelayMs = static_cast<int>(d);
    }
    const QJsonValue checked = o.value(QLatin1String("checked"));
    if (!checked.isUndefined()) {
        if (!checked.isBool()) {
            error = QCoreApplication::translate("TCommandTools",
                                                "%1.checked：应为 true 或 false，实为%2")
                        .arg(at, TypeName(checked));
            return false;
        }
        e.Checked = checked.toBool();
    }
    // A longer name is refused, not cut. The count is of UTF-16 units, so a character beyond
    // U+FFFF uses up two of them.
    if (e.Name.size() > kMaxCommandName) {
        error = QCoreApplication::translate("TCommandTools", "%1.name：长于 %2 个字符")
                    .arg(at)
                    .arg(kMaxCommandName);
        return false;
    }
    // The list keeps line breaks as '\n'.
    e.Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only lone '\r' are left by now. Had they been replaced first, each "\r\n" would have become
    // two line breaks; as it is, "a\r\nb\rc" ends as "a\nb\nc".
    e.Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (e.Hex) {
        // What the hex rules would skip (and the preview mark) is refused:
        // the entry would not send what it says.
        const TSendBytes bytes = CommandBytes(e);
        if (bytes.IgnoredCount > 0) {
            // The position is an index into e.Text after its line breaks were unified, so a former
            // "\r\n" counts as one character. It starts at 0 and the message counts from 1:
            // position 4 is reported as the 5th character.
            const qsizetype first = bytes.Ignored.front();
            error =
                QCoreApplication::translate(
                    "TCommandTools", "%1.text：十六进制命令含非十六进制字符“%2”（第 %3 个字符）")
                    .arg(at, ShownText(e.Text.mid(first, 1)))
                    .arg(first + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

QString ShownText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!HidesOrReorders(u)) {
            out.append(c);
        } else {
            const bool small = u < 0x100;
            out.append(small ? QStringLiteral("\\x") : QStringLiteral("\\u"));
            out.append(QString::number(u, 16).toUpper().rightJustified(small ? 2 : 4, u'0'));
        }
    }
    return out;
}

// Name, DelayMs and Checked have no part in the bytes. The hex checks call this without an
// encoding and look only at what was ignored; TCommandTools::SendEntry() passes the encoding in
// use.
TSendBytes CommandBytes(const TCommandEntry& entry, const QString& encoding) {
    TSendOptions o;
    o.Hex = entry.Hex;
    o.Encoding = encoding;
    o.Ending = entry.Ending;
    o.Checksum = entry.Checksum;
    return BuildSendBytes(entry.Text, o);
}

QByteArray CommandsToJson(const std::vector<TCommandEntry>& entries) {
    QJsonArray list;
    // All seven keys are written even where they hold the default, so a saved file does not depend
    // on the defaults of its reader.
    for (const TCommandEntry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), e.Name);
        o.insert(QStringLiteral("text"), e.Text);
        o.insert(QStringLiteral("mode"), e.Hex ? QStringLiteral("hex") : QStringLiteral("text"));
        o.insert(QStringLiteral("ending"), QLatin1String(LineEndingKey(e.Ending)));
        o.insert(QStringLiteral("checksum"), QLatin1String(ChecksumKey(e.Checksum)));
        o.insert(QStringLiteral("delay_ms"), e.DelayMs);
        o.insert(QStringLiteral("checked"), e.Checked);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), QLatin1String(kFormat));
    root.insert(QStringLiteral("version"), kCommandFileVersion);
    root.insert(QStringLiteral("commands"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool CommandsFromJson(const QByteArray& json, std::vector<TCommandEntry>& entries, QString& error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: %2").arg(Where(json, parse.offset), parse.errorString());
        return false;
    }
    // Valid JSON may also have an array at the top, so "[]" gets past the parser and is refused
    // here.
    if (!doc.isObject()) {
        error = QCoreApplication::translate("TCommandTools", "文件不是命令列表：顶层不是对象");
        return false;
    }
    const QJsonObject root = doc.object();
    // toString() gives an empty string for a missing or non-string value, so this one comparison
    // covers absence, a wrong type and a wrong text; the message then tells them apart.
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormat)) {
        const QJsonValue format = root.value(QLatin1String("format"));
        error = QCoreApplication::translate("TCommandTools", "format：应为“%1”，实为%2")
                    .arg(QLatin1String(kFormat), format.isString()
                                                     ? QStringLiteral("“%1”").arg(format.toString())
                                                     : TypeName(format));
        return false;
    }
    const QJsonValue version = root.value(QLatin1String("version"));
    // Compared as a double, so 1.0 is accepted while 1.5 and the string "1" are not.
    if (!version.isDouble() || version.toDouble() != kCommandFileVersion) {
        error =
            QCoreApplication::translate("TCommandTools", "version：应为 %1，实为 %2")
                .arg(kCommandFileVersion)
                .arg(version.isDouble() ? QString::number(version.toDouble()) : TypeName(version));
        return false;
    }
    // Comes after the version test, so that a file of another version is reported as that and not
    // by the first key it happens to add.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("format") && it.key() != QLatin1String("version") &&
            it.key() != QLatin1String("commands")) {
            error = QCoreApplication::translate("TCommandTools", "%1：未知字段").arg(it.key());
            return false;
        }
    }
    const QJsonValue commands = root.value(QLatin1String("commands"));
    if (!commands.isArray()) {
        error = QCoreApplication::translate("TCommandTools", "commands：应为数组，实为%1")
                    .arg(TypeName(commands));
        return false;
    }
    const QJsonArray list = commands.toArray();
    // Tested before the reserve and the loop, so the limit also bounds the work: 10000 entries are
    // read, 10001 are refused as a whole.
    if (static_cast<size_t>(list.size()) > kMaxCommands) {
        error = QCoreApplication::translate("TCommandTools", "commands：多于 %1 条命令")
                    .arg(kMaxCommands);
        return false;
    }
    std::vector<TCommandEntry> read;
    read.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        TCommandEntry e;
        if (!ReadEntry(list.at(i), QStringLiteral("commands[%1]").arg(i), e, error)) {
            return false;
        }
        read.push_back(std::move(e));
    }
    // The first write to `entries`; every failure above has returned before it. An empty
    // "commands" array gets here too and empties the list. `error` is not cleared on success, so a
    // caller that tests it must pass it in empty.
    entries = std::move(read);
    return true;
}
