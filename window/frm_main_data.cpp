// Receiving, sending and saving in the main window.
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <string>

#include "window/extension/send_tools.h"
#include "window/frm_main.h"
#include "window/hex.h"
#include "window/platform/files.h"
#include "window/receive_area.h"
#include "window/save.h"
#include "window/send_text.h"
#include "window/stamp.h"

namespace {

// Adds to a 32-bit signed counter the way the counter's register does: past
// the largest value it wraps to negative values, without undefined behaviour.
int32_t AddWrapping(int32_t counter, size_t n) {
    // The sum is taken in unsigned arithmetic, modulo 2^32, and only then read as signed: a
    // counter of 2147483647 plus 1 byte gives -2147483648. A signed addition would overflow here.
    return static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(n));
}

// The send area's text with its line breaks as '\n' (and no other change:
// non-breaking spaces stay what they are).
QString SendAreaText(const QPlainTextEdit* memo) {
    // The raw text is used because toPlainText() would turn non-breaking spaces into ordinary
    // ones. In exchange it keeps Qt's own separators, U+2029 between paragraphs and U+2028 inside
    // one, which the loop replaces.
    QString text = memo->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Receive display and counters

void TFrmMain::Comm1ReceiveData(TComm* /*Sender*/, const uint8_t* Buffer, uint16_t BufferLength) {
    // The check comes before the append and does not depend on ShowData. At 50 lines the area
    // stays; at 51 it is emptied first, so the block that arrives now is still shown.
    if (cbAutoClean->isChecked() && Memo1->LineCount() > 50) {
        Memo1->Clear();
    }
    if (ShowData && RxStampMode != TStampMode::Off) {
        AppendStamped(Buffer, BufferLength);
    } else if (ShowData) {
        if (cbRecHex->isChecked()) {
            std::string hex;
            hex.reserve(static_cast<size_t>(BufferLength) * 3);
            AppendHex(hex, Buffer, BufferLength);
            // The trailing blank keeps this block's last pair apart from the first pair of the
            // next block.
            hex += ' ';
            Memo1->Append(hex.data(), hex.size());
        } else {
            // The model copies the bytes, NUL bytes included.
            Memo1->Append(reinterpret_cast<const char*>(Buffer), BufferLength);
        }
        Memo1->ScrollToEnd();
    }
    // Counted whether or not the block was shown, so the counter goes on while the display is
    // stopped.
    RxCount = AddWrapping(RxCount, BufferLength);
    ShowRxCount();
}

void TFrmMain::Comm1ReceiveDataTimed(TComm* /*Sender*/, const uint8_t* Buffer,
                                     uint16_t BufferLength, int64_t TimeMs) {
    // A TimeMs of 0 means no time was supplied, and the clock stands in. The value is left for
    // AppendStamped, so it has to be set before Comm1ReceiveData handles the same block.
    RxBlockTime = TimeMs != 0 ? TimeMs : QDateTime::currentMSecsSinceEpoch();
    for (const TBlockObserver& observe : RxObservers) {
        observe(Buffer, BufferLength, RxBlockTime);
    }
}

void TFrmMain::Comm1DataWritten(TComm* /*Sender*/, uint16_t Count, int64_t TimeMs) {
    // Blocks are written in the order they were handed over; blocks purged
    // by a close were never reported and are passed over.
    auto it = TxPending.begin();
    // The match is by size alone. With blocks of 10, 20 and 20 bytes pending and a Count of 20,
    // the 10 is passed over, the first 20 is reported and the second stays pending.
    while (it != TxPending.end() && it->size() != Count) {
        ++it;
    }
    if (it == TxPending.end()) {
        return;
    }
    // The block is taken out before the erase, which invalidates `it`. The queue is already up to
    // date when the observers run.
    const QByteArray block = *it;
    TxPending.erase(TxPending.begin(), it + 1);
    const int64_t t = TimeMs != 0 ? TimeMs : QDateTime::currentMSecsSinceEpoch();
    for (const TBlockObserver& observe : TxObservers) {
        observe(reinterpret_cast<const uint8_t*>(block.constData()),
                static_cast<size_t>(block.size()), t);
    }
}

void TFrmMain::AppendStamped(const uint8_t* Buffer, uint16_t BufferLength) {
    const int64_t t = RxBlockTime != 0 ? RxBlockTime : QDateTime::currentMSecsSinceEpoch();
    // The time is used once: without a new timed event, the next block takes the clock instead of
    // repeating this one.
    RxBlockTime = 0;
    char stamp[32];
    const size_t stampLen = FormatStamp(t, stamp);
    std::string out;
    out.reserve(static_cast<size_t>(BufferLength) * 3 + stampLen + 2);
    // The hex setting outranks the stamp mode: Block and Line both give one stamp per block here,
    // and RxAtLineStart is not touched.
    if (cbRecHex->isChecked()) {
        out.append(stamp, stampLen);
        AppendHex(out, Buffer, BufferLength);
        out += ' ';
    } else if (RxStampMode == TStampMode::Block) {
        out.append(stamp, stampLen);
        out.append(reinterpret_cast<const char*>(Buffer), BufferLength);
    } else {
        // A stamp is written when a line's first byte arrives, not when the previous line ends. At
        // a line start, "ab\ncd" becomes stamp, "ab\n", stamp, "cd"; a following block "ef"
        // continues that line without a stamp, because RxAtLineStart outlives the call. Lines
        // within one block share its time.
        for (uint16_t i = 0; i < BufferLength; ++i) {
            if (RxAtLineStart) {
                out.append(stamp, stampLen);
                RxAtLineStart = false;
            }
            out += static_cast<char>(Buffer[i]);
            if (Buffer[i] == '\n') {
                RxAtLineStart = true;
            }
        }
    }
    Memo1->Append(out.data(), out.size());
    Memo1->ScrollToEnd();
}

void TFrmMain::ShowRxCount() {
    edRx->setText(QStringLiteral("Rx:") + QString::number(RxCount));
}

void TFrmMain::ShowTxCount() {
    edTx->setText(QStringLiteral("Tx:") + QString::number(TxCount));
}

void TFrmMain::btnStopShowClick() {
    // Blocks that arrive while the display is stopped are not kept for Memo1, so resuming shows
    // only later ones. The caption names what the next click does.
    ShowData = !ShowData;
    btnStopShow->setText(ShowData ? tr("停止显示") : tr("继续显示"));
}

void TFrmMain::Button6Click() {
    Memo1->Clear();
}

void TFrmMain::Button5Click() {
    RxCount = 0;
    TxCount = 0;
    ShowRxCount();
    ShowTxCount();
}

// ---------------------------------------------------------------------------
// Sending

void TFrmMain::SendText(const QByteArray& S) {
    // The component takes at most 65535 bytes a call: longer texts go in
    // successive blocks, in order. Only what it accepted is counted; when it
    // refuses a block (port closed, queue full) the rest is not sent.
    const bool echo = Comm1->BlockTimes() && !TxObservers.empty();
    // A text of 70000 bytes goes as blocks of 65535 and 4465. A copy is queued only after Comm1
    // accepted the block, and only while written blocks are reported and observed, since
    // Comm1DataWritten is what removes the copies.
    const size_t accepted =
        WriteInBlocks(S.constData(), static_cast<size_t>(S.size()),
                      [this, echo](const uint8_t* data, uint16_t count) {
                          if (!Comm1->WriteData(data, count)) {
                              return false;
                          }
                          if (echo) {
                              TxPending.emplace_back(reinterpret_cast<const char*>(data), count);
                          }
                          return true;
                      });
    if (accepted > 0) {
        TxCount = AddWrapping(TxCount, accepted);
        ShowTxCount();
    }
}

bool TFrmMain::SetTextEncoding(const QString& name, QString& error) {
    QByteArray canonical;
    TCharCodec codec = TCharCodec::System();
    // Both lookups come before any change, so an unknown name leaves the encoding, Memo1 and the
    // send tools as they were.
    if (!TCharCodec::CanonicalName(name, canonical) || !TCharCodec::FromName(name, codec)) {
        error = tr("未知的编码：\"%1\"").arg(name);
        return false;
    }
    // Canonical names are compared, so another spelling of the current choice does not give Memo1
    // a new codec.
    if (canonical != TextEncoding) {
        TextEncoding = canonical;
        Memo1->SetCodec(std::move(codec));
    }
    // The send tools (send area with their options, command list) encode
    // with the same choice.
    ext::SetTextEncoding(*this, QString::fromLatin1(TextEncoding));
    return true;
}

QStringEncoder TFrmMain::SendEncoder() const {
    return TCharCodec::Encoder(TextEncoding);
}

void TFrmMain::btnSendClick() {
    // A set converter replaces the whole classic path, hex conversion included.
    if (SendAreaConverter) {
        SendText(SendAreaConverter(SendAreaText(Memo2), cbsendHex->isChecked()));
        return;
    }
    const QByteArray text = SendAreaBytes(SendAreaText(Memo2), TextEncoding);
    // In the classic path the text is encoded first, and the hex digits are then read from the
    // encoded bytes.
    SendText(cbsendHex->isChecked() ? HexToBytes(text) : text);
}

void TFrmMain::Memo2KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
    // Other modifier bits, such as the keypad's, are masked out before the comparison. Ctrl+Alt+S
    // and Shift+Alt+S do not match and reach the edit.
    const Qt::KeyboardModifiers held =
        Shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    if (Key != Qt::Key_S || held != Qt::AltModifier) {
        return;
    }
    // Alt+S is the send key, never a typed "s".
    Key = 0;
    if (btnSend->isEnabled()) {
        btnSendClick();
    }
}

void TFrmMain::cbAutoSendClick() {
    const bool on = cbAutoSend->isChecked();
    Timer1->SetEnabled(on);
    // The period box is locked while the timer runs; the user has to untick automatic sending to
    // change it.
    SpinEdit1->setEnabled(!on);
}

void TFrmMain::SpinEdit1Change() {
    bool ok = false;
    // The text is read as it stands during typing, so it may be empty or incomplete; the minimum
    // then serves as the interval.
    int value = SpinEdit1->cleanText().trimmed().toInt(&ok, 10);
    if (!ok) {
        value = SpinEdit1->minimum();
    }
    Timer1->SetInterval(value);
}

void TFrmMain::Timer1Timer() {
    // An empty area skips this tick and leaves the timer running. A lone line break counts as text
    // and is sent.
    if (!Memo2->document()->toRawText().isEmpty()) {
        btnSendClick();
    }
}

void TFrmMain::Button1Click() {
    Memo2->clear();
}

void TFrmMain::Button3Click() {
    const QString name = Dialogs.GetOpenFileName(this);
    // An empty name means nothing was chosen, and the earlier file stays.
    if (!name.isEmpty()) {
        edSendFile->setText(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
    }
}

void TFrmMain::Button4Click() {
    const QString name = edSendFile->text();
    const QFileInfo info(name);
    // Checked at each click, as the file may have gone since it was chosen. A missing file or a
    // folder is ignored without a message.
    if (!name.isEmpty() && info.exists() && info.isFile()) {
        SendFile(name);
    }
}

void TFrmMain::SendFile(const QString& FileName) {
    const QString full = QDir::toNativeSeparators(QFileInfo(FileName).absoluteFilePath());
    QFile file;
    QString error;
    if (!winos::OpenForSending(file, FileName, error)) {
        Dialogs.ShowException(this, QStringLiteral("Cannot open file \"%1\". %2").arg(full, error));
        return;
    }
    const QByteArray data = file.readAll();
    // readAll() returns whatever it got before a failure, so the error state must be checked
    // before sending; otherwise part of a file could go out.
    if (file.error() != QFileDevice::NoError) {
        Dialogs.ShowException(
            this, QStringLiteral("Cannot open file \"%1\". %2").arg(full, file.errorString()));
        return;
    }
    file.close();
    // Always text lines: the hexadecimal setting does not apply to files.
    SendText(FileLinesToSend(data));
}

// ---------------------------------------------------------------------------
// Saving received data

void TFrmMain::Button9Click() {
    QString path;
    if (Dialogs.BrowseForDirectory(this, tr("请选择要保存接收数据的目录"), path)) {
        edPath->setText(path);
    }
}

void TFrmMain::Button8Click() {
    const QString folder = edPath->text();
    // The folder has to be there before SaveToNewFile creates a file in it.
    EnsureSaveFolder(folder);
    QString name;
    QString error;
    // SaveClock() returns a callable, and the second pair of parentheses asks it for the time.
    // `name` is filled in by the call and used in both the error and the success message.
    if (!SaveToNewFile(folder, SaveClock()(), Memo1->Pieces(), name, error)) {
        Dialogs.ShowException(this,
                              QStringLiteral("Cannot create file \"%1\". %2").arg(name, error));
        return;
    }
    Dialogs.MessageBox(this, name + tr("\r\r\t已保存"), tr("信息"), IDialogs::Icon::Exclamation);
}
