// SPDX-License-Identifier: GPL-3.0-or-later
// Characters in bytes: how long each character's byte sequence is, how it
// decodes, and what a view draws for it. No widget is needed here.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstddef>
#include <cstdint>
#include <vector>

// How many bytes the UTF-8 character starting at `p` takes; 0 when the `n`
// (>= 1) bytes available are a valid but incomplete start (more bytes may
// complete it). An invalid sequence (a stray trail byte, an overlong form, an
// encoded surrogate, a code point above U+10FFFF) is split into units of its
// longest valid prefix, so every byte belongs to exactly one unit and
// decoding resumes right after it.
int Utf8UnitLength(const uint8_t* p, size_t n);

// The unit lengths of the double-byte and GB18030 encodings, with the same
// contract as Utf8UnitLength: 1 to 4, or 0 for a valid but incomplete start
// when `n` bytes are all there is. A lead byte whose next byte cannot follow
// it is a unit of its own (decoding resumes at that next byte); a byte that
// is no lead and no single-byte character is a unit of its own too.
//   GB18030:   81-FE + 40-7E/80-FE (2), 81-FE + 30-39 + 81-FE + 30-39 (4)
//   Big5:      81-FE + 40-7E/A1-FE (2)
//   Shift_JIS: 81-9F/E0-FC + 40-7E/80-FC (2); A1-DF single (katakana)
//   EUC-KR:    A1-FE + A1-FE (2)
int Gb18030UnitLength(const uint8_t* p, size_t n);
int Big5UnitLength(const uint8_t* p, size_t n);
int ShiftJisUnitLength(const uint8_t* p, size_t n);
int EucKrUnitLength(const uint8_t* p, size_t n);
// Single-byte encodings: every byte is a character.
int SingleByteUnitLength(const uint8_t* p, size_t n);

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
    // A codec that Qt knows by `name` ("GB18030", "Shift_JIS", ...).
    TCharCodec(const QByteArray& name, UnitLengthFn unitLength);

    // The system's 8-bit codec (window/platform/system_codec.h).
    static TCharCodec System();

    // The encodings a user may choose: the name (empty for the system's
    // codec) and the caption a choice list shows; only those the running
    // program can decode and encode.
    struct Choice {
        const char* name;
        const char* caption;  // UTF-8
        UnitLengthFn unitLength;
    };
    static const std::vector<Choice>& Choices();
    // The codec of a choice's name, case-insensitive ("" and "System" are the
    // system's codec); false, `out` untouched, for a name not in Choices().
    static bool FromName(const QString& name, TCharCodec& out);
    // The name as Choices() spells it ("" for the system's codec); empty
    // and false for an unknown name.
    static bool CanonicalName(const QString& name, QByteArray& out);
    // The encoder for text sends in the chosen encoding ("" the system's).
    static QStringEncoder Encoder(const QByteArray& name);

    // "" for the system's codec, else the name it was made from.
    const QByteArray& Name() const { return name_; }

    int UnitLength(const uint8_t* p, size_t n) const { return unitLength_(p, n); }

    // Decodes the `n` bytes of one unit into `out`; returns the number of
    // UTF-16 code units written (1 to n + 1): a unit that does not decode
    // gives U+FFFD, so no byte vanishes from the view.
    int Decode(const uint8_t* p, int n, char16_t* out);

    // Decodes a run of whole units.
    QString DecodeText(QByteArrayView bytes) const;

  private:
    QByteArray name_;
    QStringConverter::Encoding encoding_;
    UnitLengthFn unitLength_;
    QStringDecoder dec_;
};
