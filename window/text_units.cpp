// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/text_units.h"

#include <QCoreApplication>

#include "window/platform/system_codec.h"

// Splits bytes into character units for several encodings, decodes each unit and picks the code to
// draw for a character. A unit-length function looks at the leading bytes and answers a length, or
// 0 to ask for more; the multi-byte ones read p[0] unchecked, so n must be at least 1. TCharCodec
// pairs such a function with a Qt decoder, and the two must describe the same encoding for units
// to decode whole. Choices() builds the list that name lookup searches.
int Utf8UnitLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) {
        return 1;
    }
    int need;
    // lo and hi bound the second byte alone; some branches narrow them, and later trail bytes take
    // 80h to BFh.
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2;
        lo = 0xA0;  // below: overlong
    } else if (b == 0xED) {
        need = 2;
        hi = 0x9F;  // above: a surrogate (U+D800 to U+DFFF)
    } else if (b >= 0xE1 && b <= 0xEF) {
        need = 2;
    } else if (b == 0xF0) {
        need = 3;
        lo = 0x90;  // below: overlong
    } else if (b == 0xF4) {
        need = 3;
        hi = 0x8F;  // above: past U+10FFFF
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else {
        // Stray trail bytes and C0, C1 and F5 to FF can't start a character, so each stands alone.
        return 1;
    }
    for (int i = 1; i <= need; ++i) {
        if (static_cast<size_t>(i) >= n) {
            return 0;
        }
        const uint8_t c = p[i];
        const uint8_t l = i == 1 ? lo : uint8_t{0x80};
        const uint8_t h = i == 1 ? hi : uint8_t{0xBF};
        if (c < l || c > h) {
            // Byte i isn't consumed: E2 82 41 fails at i = 2 and gives a unit of 2, so 41 starts
            // the next one.
            return i;
        }
    }
    return need + 1;
}

namespace {

constexpr bool In(uint8_t b, uint8_t lo, uint8_t hi) {
    return b >= lo && b <= hi;
}

// A lead byte followed by one trail byte: 2, or 1 when the byte after the
// lead is no trail, or 0 when the lead is all there is.
template <class Trail>
int DoubleByte(const uint8_t* p, size_t n, Trail trail) {
    // A lone lead may still be completed, so this asks for more instead of giving it up.
    if (n < 2) {
        return 0;
    }
    return trail(p[1]) ? 2 : 1;
}

}  // namespace

int Gb18030UnitLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (!In(b, 0x81, 0xFE)) {
        return 1;  // ASCII, or 80h / FFh: no character starts there
    }
    if (n < 2) {
        return 0;
    }
    const uint8_t c = p[1];
    if (In(c, 0x40, 0x7E) || In(c, 0x80, 0xFE)) {
        return 2;
    }
    if (!In(c, 0x30, 0x39)) {
        return 1;
    }
    if (n < 3) {
        return 0;
    }
    if (!In(p[2], 0x81, 0xFE)) {
        // Only the lead is given up: in 81 30 41 the 30 is then read again as an ASCII digit.
        return 1;
    }
    if (n < 4) {
        return 0;
    }
    return In(p[3], 0x30, 0x39) ? 4 : 1;
}

int Big5UnitLength(const uint8_t* p, size_t n) {
    if (!In(p[0], 0x81, 0xFE)) {
        return 1;
    }
    return DoubleByte(p, n, [](uint8_t c) { return In(c, 0x40, 0x7E) || In(c, 0xA1, 0xFE); });
}

int ShiftJisUnitLength(const uint8_t* p, size_t n) {
    if (!In(p[0], 0x81, 0x9F) && !In(p[0], 0xE0, 0xFC)) {
        return 1;  // ASCII, half-width katakana, or no lead
    }
    return DoubleByte(p, n, [](uint8_t c) { return In(c, 0x40, 0x7E) || In(c, 0x80, 0xFC); });
}

int EucKrUnitLength(const uint8_t* p, size_t n) {
    if (!In(p[0], 0xA1, 0xFE)) {
        return 1;
    }
    return DoubleByte(p, n, [](uint8_t c) { return In(c, 0xA1, 0xFE); });
}

int SingleByteUnitLength(const uint8_t* /*p*/, size_t /*n*/) {
    return 1;
}

char32_t DisplayCode(char32_t c, bool pictures) {
    if (c < 0x20 && c != U'\t') {
        // Adding the code gives its picture: escape, 1Bh, becomes U+241B.
        return pictures ? 0x2400 + c : 0xB7;
    }
    if (c == 0x7F) {
        return pictures ? 0x2421 : 0xB7;
    }
    return c;
}

void AppendCode(QString& out, char32_t c) {
    // Beyond the 16-bit range a surrogate pair is needed: U+1F600 becomes D83D DE00.
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

namespace {
// Stateless keeps a broken unit from affecting the next one, and ConvertInitialBom keeps a leading
// byte order mark as a character instead of dropping it.
constexpr QStringConverter::Flags kUnitFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
}  // namespace

TCharCodec::TCharCodec(QStringConverter::Encoding encoding, UnitLengthFn unitLength)
    : encoding_(encoding), unitLength_(unitLength), dec_(encoding, kUnitFlags) {}

// encoding_ is only a filler here: DecodeText goes by name_ whenever it isn't empty.
TCharCodec::TCharCodec(const QByteArray& name, UnitLengthFn unitLength)
    : name_(name),
      encoding_(QStringConverter::System),
      unitLength_(unitLength),
      dec_(name.constData(), kUnitFlags) {}

const std::vector<TCharCodec::Choice>& TCharCodec::Choices() {
    // Only what this program's Qt can decode and encode (a Qt built without
    // ICU, as for Windows, knows UTF-8 and ISO-8859-1 only).
    static const std::vector<Choice> choices = [] {
        const Choice all[] = {
            {"", QT_TRANSLATE_NOOP("TCharCodec", "系统默认"), winos::SystemUnitLength},
            {"UTF-8", "UTF-8", Utf8UnitLength},
            {"GB18030", "GB18030 (GBK, GB2312)", Gb18030UnitLength},
            {"Big5", "Big5", Big5UnitLength},
            {"Shift_JIS", "Shift_JIS", ShiftJisUnitLength},
            {"EUC-KR", "EUC-KR", EucKrUnitLength},
            {"ISO-8859-1", "ISO-8859-1", SingleByteUnitLength},
            {"Windows-1252", "Windows-1252", SingleByteUnitLength},
        };
        std::vector<Choice> usable;
        for (const Choice& c : all) {
            // The system entry has an empty name, so it is kept without a lookup by name.
            if (c.name[0] == '\0' ||
                (QStringDecoder(c.name).isValid() && QStringEncoder(c.name).isValid())) {
                usable.push_back(c);
            }
        }
        return usable;
    }();
    return choices;
}

bool TCharCodec::CanonicalName(const QString& name, QByteArray& out) {
    const QString key = name.trimmed();
    if (key.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
        out.clear();
        return true;
    }
    for (const Choice& c : Choices()) {
        // An empty key matches the system entry, so out is empty while the result is true; only
        // the return value tells this from an unknown name.
        if (key.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            out = QByteArray(c.name);
            return true;
        }
    }
    out.clear();
    return false;
}

bool TCharCodec::FromName(const QString& name, TCharCodec& out) {
    QByteArray canonical;
    if (!CanonicalName(name, canonical)) {
        return false;
    }
    if (canonical.isEmpty()) {
        out = System();
        return true;
    }
    for (const Choice& c : Choices()) {
        if (canonical == c.name) {
            // Built in a local first, so out stays untouched when the decoder is invalid.
            TCharCodec codec(canonical, c.unitLength);
            if (!codec.dec_.isValid()) {
                return false;  // a Qt built without this codec
            }
            out = std::move(codec);
            return true;
        }
    }
    return false;
}

QStringEncoder TCharCodec::Encoder(const QByteArray& name) {
    if (name.isEmpty()) {
        // An empty name means the system encoding, matching what CanonicalName returns for it.
        return QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    }
    return QStringEncoder(name.constData(), QStringConverter::Flag::Stateless);
}

TCharCodec TCharCodec::System() {
    return TCharCodec(QStringConverter::System, winos::SystemUnitLength);
}

int TCharCodec::Decode(const uint8_t* p, int n, char16_t* out) {
    QChar* q = reinterpret_cast<QChar*>(out);
    // appendToBuffer returns the end of what it wrote, so e - q is the count of code units.
    QChar* e = dec_.appendToBuffer(q, QByteArrayView(p, n));
    if (e == q && n > 0) {
        // A unit the codec turns into nothing (Wine's code-page conversion
        // drops a lone lead byte) shows as U+FFFD: every byte received is
        // seen.
        out[0] = u'\uFFFD';
        return 1;
    }
    return static_cast<int>(e - q);
}

QString TCharCodec::DecodeText(QByteArrayView bytes) const {
    // A fresh decoder is made because decoding can change a decoder's state and this method is
    // const.
    QStringDecoder dec = name_.isEmpty() ? QStringDecoder(encoding_, kUnitFlags)
                                         : QStringDecoder(name_.constData(), kUnitFlags);
    return dec.decode(bytes);
}
