/*
 * Reads and writes command lists as JSON and turns one entry into the bytes to send.
 * CommandsFromJson checks the file from the outside in: syntax, format, version, known fields,
 * then each entry through ReadEntry. The first problem stops the reading with a message that says
 * where it is, and the caller's list is replaced only when the whole file has passed.
 * CommandsToJson writes the same field names that ReadEntry accepts, so the two must change
 * together.
 */
#include "window/extension/command_list.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <algorithm>

namespace {

constexpr char kFormat[] = "zcom-commands";

// The line and column (both from 1) of byte `offset` in `data`.
QString Where(const QByteArray& data, qsizetype offset) {
    // Clamping keeps the scan and the text length below inside the data, whatever offset comes in.
    offset = std::clamp<qsizetype>(offset, 0, data.size());
    int line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        if (data[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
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
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    // A key that is absent from an object reads as Undefined, so messages can say "found missing"
    // without a separate check.
    return QStringLiteral("missing");
}

// Fills `e` from one array element; `at` is its path, such as "commands[2]", and starts each
// message. On failure `e` may be partly filled, so the caller must discard it.
bool ReadEntry(const QJsonValue& value, const QString& at, TCommandEntry& e, QString& error) {
    if (!value.isObject()) {
        error = QStringLiteral("%1: expected an object, found %2").arg(at, TypeName(value));
        return false;
    }
    const QJsonObject o = value.toObject();
    static const QStringList kKeys = {QStringLiteral("name"),     QStringLiteral("text"),
                                      QStringLiteral("mode"),     QStringLiteral("ending"),
                                      QStringLiteral("checksum"), QStringLiteral("delay_ms"),
                                      QStringLiteral("checked")};
    // Unknown fields are refused, so a misspelt "endings" is reported instead of silently leaving
    // the default ending. A new field must be added to kKeys as well as read below.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!kKeys.contains(it.key())) {
            error = QStringLiteral("%1.%2: unknown field").arg(at, it.key());
            return false;
        }
    }
    // Leaves `out` alone when an optional field is absent, which is how the defaults below
    // survive. A field that is present with the wrong type, null included, is an error even if
    // optional.
    auto string = [&](const char* key, bool required, QString& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && !required) {
            return true;
        }
        if (!v.isString()) {
            error = QStringLiteral("%1.%2: expected a string, found %3")
                        .arg(at, QLatin1String(key), TypeName(v));
            return false;
        }
        out = v.toString();
        return true;
    };
    QString mode = QStringLiteral("text");
    QString ending = QStringLiteral("none");
    QString checksum = QStringLiteral("none");
    // Evaluation stops at the first failure, so `error` describes the first bad field in this
    // order.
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
        error = QStringLiteral("%1.mode: \"%2\" is neither \"text\" nor \"hex\"").arg(at, mode);
        return false;
    }
    if (!LineEndingFromKey(ending, e.Ending)) {
        error =
            QStringLiteral("%1.ending: \"%2\" is not one of none, cr, lf, crlf").arg(at, ending);
        return false;
    }
    if (!ChecksumFromKey(checksum, e.Checksum)) {
        error = QStringLiteral(
                    "%1.checksum: \"%2\" is not one of none, sum8, xor8, crc8, crc16-modbus, "
                    "crc16-ccitt-false, crc32")
                    .arg(at, checksum);
        return false;
    }
    const QJsonValue delay = o.value(QLatin1String("delay_ms"));
    if (!delay.isUndefined()) {
        // The range test comes before the cast, so the cast to int never sees a huge value. 1.5 is
        // refused because it differs from its truncation, 1, while 100.0 passes as 100.
        const double d = delay.toDouble(-1);
        if (!delay.isDouble() || d < 0 || d > kMaxCommandDelayMs || d != static_cast<int>(d)) {
            error = QStringLiteral("%1.delay_ms: expected a whole number 0-%2")
                        .arg(at)
                        .arg(kMaxCommandDelayMs);
            return false;
        }
        e.DelayMs = static_cast<int>(d);
    }
    // When absent, this field keeps the value `e` was created with, as the delay does.
    const QJsonValue checked = o.value(QLatin1String("checked"));
    if (!checked.isUndefined()) {
        if (!checked.isBool()) {
            error = QStringLiteral("%1.checked: expected true or false, found %2")
                        .arg(at, TypeName(checked));
            return false;
        }
        e.Checked = checked.toBool();
    }
    // The list keeps line breaks as '\n'.
    e.Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Runs after the pairs are gone, so "a\r\nb\rc" becomes "a\nb\nc" with no doubled break.
    e.Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return true;
}

}  // namespace

TSendBytes CommandBytes(const TCommandEntry& entry, const QString& encoding) {
    // The encoding comes from the caller because entries don't store one: the same entry can give
    // different bytes under another encoding.
    TSendOptions o;
    o.Hex = entry.Hex;
    o.Encoding = encoding;
    o.Ending = entry.Ending;
    o.Checksum = entry.Checksum;
    return BuildSendBytes(entry.Text, o);
}

QByteArray CommandsToJson(const std::vector<TCommandEntry>& entries) {
    QJsonArray list;
    for (const TCommandEntry& e : entries) {
        // Writes all seven fields, even those at their defaults, so a saved file doesn't depend on
        // the reader's defaults.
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
    // Valid JSON may also have an array at the top level, which parses without error and must be
    // turned away here.
    if (!doc.isObject()) {
        error = QStringLiteral("the file is not a command list: its top level is not an object");
        return false;
    }
    const QJsonObject root = doc.object();
    // A missing or non-string format reads as an empty string and so fails this comparison too;
    // the message then names the type found.
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormat)) {
        error = QStringLiteral("format: expected \"%1\", found %2")
                    .arg(QLatin1String(kFormat),
                         root.value(QLatin1String("format")).isString()
                             ? QStringLiteral("\"%1\"").arg(
                                   root.value(QLatin1String("format")).toString())
                             : TypeName(root.value(QLatin1String("format"))));
        return false;
    }
    const QJsonValue version = root.value(QLatin1String("version"));
    // The version must match exactly; an older or newer number is refused. Testing it before the
    // field names means a file of another version is reported as such and not as having an unknown
    // field.
    if (!version.isDouble() || version.toDouble() != kCommandFileVersion) {
        error =
            QStringLiteral("version: expected %1, found %2")
                .arg(kCommandFileVersion)
                .arg(version.isDouble() ? QString::number(version.toDouble()) : TypeName(version));
        return false;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("format") && it.key() != QLatin1String("version") &&
            it.key() != QLatin1String("commands")) {
            error = QStringLiteral("%1: unknown field").arg(it.key());
            return false;
        }
    }
    const QJsonValue commands = root.value(QLatin1String("commands"));
    if (!commands.isArray()) {
        error = QStringLiteral("commands: expected an array, found %1").arg(TypeName(commands));
        return false;
    }
    const QJsonArray list = commands.toArray();
    // Checked before any entry is read or memory is reserved for them.
    if (static_cast<size_t>(list.size()) > kMaxCommands) {
        error = QStringLiteral("commands: more than %1 entries").arg(kMaxCommands);
        return false;
    }
    std::vector<TCommandEntry> read;
    read.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A fresh entry each time keeps optional values from carrying over from the previous one.
        TCommandEntry e;
        if (!ReadEntry(list.at(i), QStringLiteral("commands[%1]").arg(i), e, error)) {
            return false;
        }
        read.push_back(std::move(e));
    }
    // Reached only after every entry has passed, so a failed load leaves the caller's list as it
    // was. An empty array is valid and clears the list.
    entries = std::move(read);
    return true;
}
