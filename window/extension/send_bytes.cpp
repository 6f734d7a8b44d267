// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/send_bytes.h"

#include <QCoreApplication>
#include <QStringEncoder>

#include "window/hex.h"

namespace {

// Turns the text of one send into its bytes and records where each part begins. BuildSendBytes
// rewrites the line breaks, encodes the result, in hex mode reads digit pairs out of the encoded
// bytes, then appends the checksum and the line ending. The line ending lookups all draw on one
// table, kEndings. PreviewHex renders finished bytes as text and shortens long ones.
struct Ending {
    TLineEnding ending;
    const char* bytes;
    const char* name;  // UTF-8
    const char* key;
};

// Find indexes this table with the enum's value, so the rows must stay in the order of
// TLineEnding. The names are only marked for translation here; LineEndingName translates them when
// called.
constexpr Ending kEndings[kLineEndings] = {
    {TLineEnding::None, "", QT_TRANSLATE_NOOP("TSendTools", "无"), "none"},
    {TLineEnding::CR, "\r", "CR", "cr"},
    {TLineEnding::LF, "\n", "LF", "lf"},
    {TLineEnding::CRLF, "\r\n", "CR LF", "crlf"},
};

const Ending& Find(TLineEnding e) {
    const auto i = static_cast<size_t>(e);
    return kEndings[i < kLineEndings ? i : 0];
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 ||
           c == 0xA0 || c == 0x3000;
}

QByteArray Encode(const QString& text, const QString& encoding, bool& known) {
    known = true;
    if (!encoding.isEmpty()) {
        QStringEncoder named(encoding.toUtf8().constData(), QStringConverter::Flag::Stateless);
        if (named.isValid()) {
            return named.encode(text);
        }
        known = false;
    }
    QStringEncoder system(QStringConverter::System, QStringConverter::Flag::Stateless);
    return system.encode(text);
}

}  // namespace

QByteArray LineEndingBytes(TLineEnding ending) {
    return QByteArray(Find(ending).bytes);
}

QString LineEndingName(TLineEnding ending) {
    return QCoreApplication::translate("TSendTools", Find(ending).name);
}

const char* LineEndingKey(TLineEnding ending) {
    return Find(ending).key;
}

// The match is exact, case included, so "CRLF" is not a key. On false, `ending` keeps the value
// the caller gave it.
bool LineEndingFromKey(const QString& key, TLineEnding& ending) {
    for (const Ending& e : kEndings) {
        if (key == QLatin1String(e.key)) {
            ending = e.ending;
            return true;
        }
    }
    return false;
}

TSendBytes BuildSendBytes(const QString& text, const TSendOptions& options) {
    TSendBytes out;
    QString joined = text;
    if (options.Hex || !options.BreaksAsEnding) {
        // Hex mode reads digits from the classic 8-bit text, CR LF joins
        // included, so a digit before a line break stays a byte of its own.
        joined.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    } else {
        joined.replace(QLatin1Char('\n'), QString::fromLatin1(LineEndingBytes(options.Ending)));
    }
    QByteArray payload = Encode(joined, options.Encoding, out.EncodingKnown);
    if (options.Hex) {
        payload = HexToBytes(payload);
        const qsizetype n = text.size();
        const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
        // The scan runs over the original text, not the encoded bytes, so the recorded indices are
        // positions in `text` whatever the encoding and the CR LF joins did to the length.
        for (qsizetype i = 0; i < n; ++i) {
            if (!IsHexDigit(p[i]) && !IsSeparator(p[i])) {
                if (out.Ignored.size() < kMaxIgnoredReported) {
                    out.Ignored.push_back(i);
                }
                ++out.IgnoredCount;
            }
        }
    }
    out.Payload = payload.size();
    out.ChecksumAt = payload.size();
    // The checksum covers the payload alone, not the line ending, and is taken before the payload
    // is moved into out.Bytes.
    const QByteArray sum = ChecksumBytes(options.Checksum, payload);
    const QByteArray ending = LineEndingBytes(options.Ending);
    out.Bytes = std::move(payload);
    out.Bytes.reserve(out.Bytes.size() + sum.size() + ending.size());
    out.Bytes.append(sum);
    out.EndingAt = out.Bytes.size();
    out.Bytes.append(ending);
    return out;
}

QString PreviewHex(const QByteArray& bytes, qsizetype maxShown) {
    if (bytes.size() <= maxShown) {
        return BytesToHex(bytes);
    }
    // For 5000 bytes with maxShown 4096, the tail is 1024, the head 3072 and the note says 904.
    const qsizetype tail = maxShown / 4;
    const qsizetype head = maxShown - tail;
    return BytesToHex(bytes.left(head)) +
           QCoreApplication::translate("TSendTools", " … (%1 字节未显示) … ")
               .arg(bytes.size() - head - tail) +
           BytesToHex(bytes.right(tail));
}
