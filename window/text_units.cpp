#include "window/text_units.h"

#include "window/platform/system_codec.h"

int Utf8UnitLength(const uint8_t* p, size_t n) {
    const uint8_t b = p[0];
    if (b < 0x80) {
        return 1;
    }
    int need;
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
            return i;
        }
    }
    return need + 1;
}

char32_t DisplayCode(char32_t c, bool pictures) {
    if (c < 0x20 && c != U'\t') {
        return pictures ? 0x2400 + c : 0xB7;
    }
    if (c == 0x7F) {
        return pictures ? 0x2421 : 0xB7;
    }
    return c;
}

void AppendCode(QString& out, char32_t c) {
    if (c >= 0x10000) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

namespace {
constexpr QStringConverter::Flags kUnitFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
}  // namespace

TCharCodec::TCharCodec(QStringConverter::Encoding encoding, UnitLengthFn unitLength)
    : encoding_(encoding), unitLength_(unitLength), dec_(encoding, kUnitFlags) {}

TCharCodec TCharCodec::System() {
    return TCharCodec(QStringConverter::System, winos::SystemUnitLength);
}

int TCharCodec::Decode(const uint8_t* p, int n, char16_t* out) {
    QChar* q = reinterpret_cast<QChar*>(out);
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
    QStringDecoder dec(encoding_, kUnitFlags);
    return dec.decode(bytes);
}
