// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders' split-character handling: bytes read from the input, in one
// of the chosen encodings, appended to a receive area with tiny chunks in
// pieces of random sizes, must show exactly as the same bytes appended at
// once; every byte belongs to one unit of the encoding's unit length (units
// cover the bytes without gap or overlap, an incomplete unit only at the
// end), and every unit decodes to at least one character.
#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "window/receive_area.h"
#include "window/text_units.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

QStringList Lines(TReceiveArea& a) {
    QStringList out;
    for (int i = 0; i < a.DisplayLineCount(); ++i) {
        out << a.LineText(i);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    FuzzedDataProvider in(data, size);
    const auto& choices = TCharCodec::Choices();
    const auto& choice = choices[in.ConsumeIntegralInRange<size_t>(0, choices.size() - 1)];
    const size_t chunk = in.ConsumeIntegralInRange<size_t>(1, 9);
    std::vector<size_t> cuts;
    for (int i = 0; i < 8; ++i) {
        cuts.push_back(in.ConsumeIntegralInRange<size_t>(1, 7));
    }
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    TCharCodec codec = TCharCodec::System();
    Check(TCharCodec::FromName(QString::fromLatin1(choice.name), codec));
    // Units cover the bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t at = 0;
    while (at < bytes.size()) {
        const int k = codec.UnitLength(p + at, bytes.size() - at);
        Check(k >= 0 && k <= static_cast<int>(TCharCodec::kMaxUnit));
        if (k == 0) {
            Check(bytes.size() - at < TCharCodec::kMaxUnit);
            break;
        }
        Check(at + static_cast<size_t>(k) <= bytes.size());
        char16_t buf[TCharCodec::kMaxUnit + 2];
        const int m = codec.Decode(p + at, k, buf);
        Check(m >= 1 && m <= k + 1);
        at += static_cast<size_t>(k);
    }

    TCharCodec c1 = TCharCodec::System();
    TCharCodec c2 = TCharCodec::System();
    TCharCodec::FromName(QString::fromLatin1(choice.name), c1);
    TCharCodec::FromName(QString::fromLatin1(choice.name), c2);
    TReceiveArea whole(nullptr, 1 << 16);
    TReceiveArea pieces(nullptr, chunk);
    whole.resize(400, 200);
    pieces.resize(400, 200);
    whole.SetCodec(std::move(c1));
    pieces.SetCodec(std::move(c2));
    whole.Append(bytes.data(), bytes.size());
    size_t from = 0;
    for (size_t i = 0; from < bytes.size(); ++i) {
        const size_t n = std::min(cuts[i % cuts.size()], bytes.size() - from);
        pieces.Append(bytes.data() + from, n);
        from += n;
    }
    Check(pieces.Bytes() == bytes);
    Check(Lines(pieces) == Lines(whole));
    return 0;
}
