// SPDX-License-Identifier: GPL-3.0-or-later
// The window's receive handler and its receive area, driven by a script of
// operations read from the input: blocks of 1 to 2048 arbitrary bytes (NULs,
// broken and split multi-byte sequences, control characters, long lines),
// hexadecimal display on and off, auto-clean on and off, pause and resume,
// clear, counter reset, and changes of the area's width.
//
// After every operation:
//   - the area's bytes are exactly what was appended since the last clear
//     (the block's bytes in text mode; its hex digits and one blank in hex
//     mode; nothing while paused), and an auto-clean happened exactly when
//     the area held more than 50 lines before the block;
//   - RxCount is the sum of the block lengths since the last reset (as a
//     32-bit register);
//   - the line count is not negative, the displayed line count is it or one
//     more, and an empty area has no line.
// At the end, an area of the same width and a tiny chunk size, given the
// same bytes in one append, shows the same lines: appending piecewise,
// across chunk boundaries and re-wraps, lays out like one append.
#include <fuzzer/FuzzedDataProvider.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>
#include <memory>
#include <string>

#include "window/dialogs.h"
#include "window/extension/extension_panel.h"
#include "window/frm_main.h"
#include "window/receive_area.h"

namespace {

class NoDialogs : public IDialogs {
  public:
    void MessageBox(QWidget*, const QString&, const QString&, Icon) override {}
    void ShowException(QWidget*, const QString&) override {}
    QString GetOpenFileName(QWidget*) override { return {}; }
    bool BrowseForDirectory(QWidget*, const QString&, QString&) override { return false; }
};

QApplication* g_app = nullptr;
NoDialogs g_dialogs;
TFrmMain* g_window = nullptr;
TReceiveArea* g_fresh = nullptr;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::string Hex(const std::string& block) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < block.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        const auto b = static_cast<uint8_t>(block[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out + ' ';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_app = new QApplication(*argc, *argv);
    g_window = new TFrmMain(plat::SystemPlatform(), g_dialogs, [](std::vector<std::string>& names) {
        names.clear();
        return true;
    });
    AttachExtensionPanel(*g_window);
    // Every input's bytes again, in one append, in chunks of seven bytes.
    g_fresh = new TReceiveArea(nullptr, 7);
    g_fresh->setFont(g_window->Memo1->font());
    // The fonts and their fallbacks are loaded once, here: a first run over
    // text of many kinds, in both displays.
    static const char kWarmUp[] =
        "ascii \t tab \r\n\x01\x1b[0m \xe4\xb8\xad\xe6\x96\x87 \xce\xb1\xce\xb2 "
        "\xd7\xa9\xd7\x9c \xf0\x9f\x98\x80 \xff\xfe\x80";
    for (const bool hex : {false, true}) {
        g_window->cbRecHex->setChecked(hex);
        g_window->Comm1ReceiveData(g_window->Comm1.get(), reinterpret_cast<const uint8_t*>(kWarmUp),
                                   static_cast<uint16_t>(sizeof kWarmUp - 1));
        for (int i = 0; i < g_window->Memo1->DisplayLineCount(); ++i) {
            (void)g_window->Memo1->LineText(i);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFrmMain& w = *g_window;
    TReceiveArea* area = w.Memo1;
    // A fresh start for every input.
    w.Button6Click();
    w.Button5Click();
    w.cbRecHex->setChecked(false);
    w.cbAutoClean->setChecked(true);
    if (!w.ShowData) {
        w.btnStopShowClick();
    }
    area->resize(400, 300);

    FuzzedDataProvider in(data, size);
    std::string model;  // what the area must hold
    uint32_t rx = 0;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                w.cbRecHex->setChecked(!w.cbRecHex->isChecked());
                break;
            case 1:
                w.cbAutoClean->setChecked(!w.cbAutoClean->isChecked());
                break;
            case 2:
                w.btnStopShowClick();
                break;
            case 3:
                w.Button6Click();
                model.clear();
                break;
            case 4:
                w.Button5Click();
                rx = 0;
                break;
            case 5:
                area->resize(in.ConsumeIntegralInRange<int>(1, 1200), 300);
                break;
            default: {
                const size_t n = in.ConsumeIntegralInRange<size_t>(1, 2048);
                std::string block = in.ConsumeBytesAsString(n);
                if (block.empty()) {
                    block.assign(1, '\0');
                }
                const bool clean = w.cbAutoClean->isChecked() && area->LineCount() > 50;
                // The handler reads the byte after the block (the component's
                // blocks end in a zero): give it one.
                std::string owned = block + '\0';
                w.Comm1ReceiveData(w.Comm1.get(), reinterpret_cast<const uint8_t*>(owned.data()),
                                   static_cast<uint16_t>(block.size()));
                if (clean) {
                    model.clear();
                }
                if (w.ShowData) {
                    model += w.cbRecHex->isChecked() ? Hex(block) : block;
                }
                rx += static_cast<uint32_t>(block.size());
                break;
            }
        }
        Check(area->Size() == model.size());
        Check(static_cast<uint32_t>(w.RxCount) == rx);
        const int lines = area->LineCount();
        const int shown = area->DisplayLineCount();
        Check(lines >= 0 && (shown == lines || shown == lines + 1));
        Check(!model.empty() || lines == 0);
    }
    Check(area->Bytes() == model);

    // Piecewise equals at once, whatever the chunks.
    TReceiveArea& fresh = *g_fresh;
    fresh.Clear();
    fresh.resize(area->size());
    fresh.Append(model.data(), model.size());
    Check(fresh.Bytes() == model);
    Check(fresh.LineCount() == area->LineCount());
    Check(fresh.DisplayLineCount() == area->DisplayLineCount());
    const int n = std::min(area->DisplayLineCount(), 200);
    for (int i = 0; i < n; ++i) {
        Check(fresh.LineText(i) == area->LineText(i));
    }
    return 0;
}
