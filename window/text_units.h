// Characters in bytes: how long each character's byte sequence is, how it
// decodes, and what a view draws for it. No widget is needed here.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <cstddef>
#include <cstdint>

// How many bytes the UTF-8 character starting at `p` takes; 0 when the `n`
// (>= 1) bytes available are a valid but incomplete start (more bytes may
// complete it). An invalid sequence (a stray trail byte, an overlong form, an
// encoded surrogate, a code point above U+10FFFF) is split into units of its
// longest valid prefix, so every byte belongs to exactly one unit and
// decoding resumes right after it.
int Utf8UnitLength(const uint8_t* p, size_t n);

// What a view draws for a decoded character: control characters other than
// the tab become visible marks, so that a NUL or an escape shows instead of
// hiding or garbling what follows. The marks are the control pictures
// (U+2400 and on) when `pictures` (the font can draw them), else a middle dot.
char32_t DisplayCode(char32_t c, bool pictures);

// Appends `c` to `out` as one or two UTF-16 code units.
void AppendCode(QString& out, char32_t c);

// How a view reads bytes as characters: the byte length of each character
// (its unit) and the unit's decoding. Every view of the receive area decodes
// through one of these; the model holds bytes only.
class TCharCodec {
  public:
    // The byte length of the unit at `p`, as Utf8UnitLength describes it.
    using UnitLengthFn = int (*)(const uint8_t* p, size_t n);

    // The longest unit of any codec.
    static constexpr size_t kMaxUnit = 4;

    TCharCodec(QStringConverter::Encoding encoding, UnitLengthFn unitLength);

    // The system's 8-bit codec (window/platform/system_codec.h).
    static TCharCodec System();

    int UnitLength(const uint8_t* p, size_t n) const { return unitLength_(p, n); }

    // Decodes the `n` bytes of one unit into `out`; returns the number of
    // UTF-16 code units written (at most n + 1).
    int Decode(const uint8_t* p, int n, char16_t* out);

    // Decodes a run of whole units.
    QString DecodeText(QByteArrayView bytes) const;

  private:
    QStringConverter::Encoding encoding_;
    UnitLengthFn unitLength_;
    QStringDecoder dec_;
};
