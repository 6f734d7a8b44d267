// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "window/frm_main.h"
#include "window/hex.h"
#include "window/platform/files.h"
#include "window/receive_area.h"
#include "window/save.h"
#include "window/send_text.h"
#include "window/stamp.h"

namespace {

// The send area's text with its line breaks as '\n' (and no other change:
// non-breaking spaces stay what they are).
QString SendAreaText(const QPlainTextEdit* memo) {
    // toPlainText() would turn non-breaking spaces into ordinary ones. The raw text keeps them,
    // but marks its breaks with U+2029 and U+2028, which the loop replaces.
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
    // Clearing comes before the append, so the block that triggers it stays visible. It happens
    // even while the display is stopped.
    if (cbAutoClean->isChecked() && Memo1->LineCount() > 50) {
        Memo1->Clear();
    }
    // A stopped display only skips the two display branches; the block is still counted and
    // published below.
    if (ShowData && RxStampMode != TStampMode::Off) {
        AppendStamped(Buffer, BufferLength);
    } else if (ShowData) {
        if (cbRecHex->isChecked()) {
            std::string hex;
            // AppendHex writes 3n - 1 characters and the blank below makes 3n. That blank keeps
            // this block's last pair apart from the next block's first: 0Ah FFh gives "0A FF ".
            hex.reserve(static_cast<size_t>(BufferLength) * 3);
            AppendHex(hex, Buffer, BufferLength);
            hex += ' ';
            Memo1->Append(hex.data(), hex.size());
        } else {
            // The model copies the bytes, NUL bytes included.
            Memo1->Append(reinterpret_cast<const char*>(Buffer), BufferLength);
        }
        Memo1->ScrollToEnd();
    }
    RxCount += BufferLength;
    ShowRxCount();
    // Then the tools.
    PortSession->PublishReceived(Buffer, BufferLength);
}

// Keeps the block's time in RxBlockTime until AppendStamped takes it, so it must run before
// Comm1ReceiveData to affect that block's stamp. A TimeMs of 0 counts as no time given and is
// replaced by the current clock.
void TFrmMain::Comm1ReceiveDataTimed(TComm* /*Sender*/, const uint8_t* /*Buffer*/,
                                     uint16_t /*BufferLength*/, int64_t TimeMs) {
    RxBlockTime = TimeMs != 0 ? TimeMs : QDateTime::currentMSecsSinceEpoch();
    PortSession->NoteReceiveTime(RxBlockTime);
}

void TFrmMain::Comm1DataWritten(TComm* /*Sender*/, uint16_t Count, int64_t TimeMs) {
    PortSession->NoteWritten(Count, TimeMs);
}

// Writes the block with its stamps in a single append. The hexadecimal display gets one stamp per
// block whatever the stamp mode; text gets one per block or one per line.
void TFrmMain::AppendStamped(const uint8_t* Buffer, uint16_t BufferLength) {
    const int64_t t = RxBlockTime != 0 ? RxBlockTime : QDateTime::currentMSecsSinceEpoch();
    // The time is used up here, so that a later block arriving without one falls back to the clock
    // instead of repeating this stamp.
    RxBlockTime = 0;
    char stamp[32];
    const size_t stampLen = FormatStamp(t, stamp);
    std::string out;
    out.reserve(static_cast<size_t>(BufferLength) * 3 + stampLen + 2);
    if (cbRecHex->isChecked()) {
        out.append(stamp, stampLen);
        AppendHex(out, Buffer, BufferLength);
        out += ' ';
    } else if (RxStampMode == TStampMode::Block) {
        out.append(stamp, stampLen);
        out.append(reinterpret_cast<const char*>(Buffer), BufferLength);
    } else {
        for (uint16_t i = 0; i < BufferLength; ++i) {
            // The stamp waits for a line's first byte instead of following the '\n' at once, so it
            // shows when that line began to arrive. RxAtLineStart outlives the call: starting from
            // true, "ab\ncd" gets stamps before 'a' and 'c', and a following block "e\n" gets none
            // because it continues the second line.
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

// Publishes both counters although only Rx changed; ShowTxCount does the same.
void TFrmMain::ShowRxCount() {
    edRx->setText(QStringLiteral("Rx:") + QString::number(RxCount));
    PortSession->PublishCounters(RxCount, TxCount);
}

void TFrmMain::ShowTxCount() {
    edTx->setText(QStringLiteral("Tx:") + QString::number(TxCount));
    PortSession->PublishCounters(RxCount, TxCount);
}

// The caption names what the next click will do, so it is the opposite of the current state.
void TFrmMain::btnStopShowClick() {
    ShowData = !ShowData;
    btnStopShow->setText(ShowData ? tr("停止显示") : tr("继续显示"));
}

void TFrmMain::Button6Click() {
    Memo1->Clear();
}

void TFrmMain::Button5Click() {
    // Both counters are zeroed before either is shown, because each Show call publishes the pair
    // and would otherwise send out one stale value.
    RxCount = 0;
    TxCount = 0;
    ShowRxCount();
    ShowTxCount();
}

// ---------------------------------------------------------------------------
// Sending

void TFrmMain::SendText(const QByteArray& S) {
    // The component takes at most 65535 bytes a call: the session hands
    // longer texts over in successive blocks, in order. Only what it
    // accepted is counted (its Queued, in TxCount); when it refuses a block
    // (port closed, queue full) the rest is not sent.
    PortSession->Send(S);
}

bool TFrmMain::SetTextEncoding(const QString& name, QString& error) {
    QByteArray canonical;
    TCharCodec codec = TCharCodec::System();
    // Both lookups must succeed before anything changes; an unknown name leaves the current
    // encoding in force and only sets `error`.
    if (!TCharCodec::CanonicalName(name, canonical) || !TCharCodec::FromName(name, codec)) {
        error = tr("未知的编码：\"%1\"").arg(name);
        return false;
    }
    // The receive area gets a new codec only when the canonical name differs, so another spelling
    // of the current encoding does not disturb it. Publishing below happens either way.
    if (canonical != TextEncoding) {
        TextEncoding = canonical;
        Memo1->SetCodec(std::move(codec));
    }
    // The send tools (send area with their options, command list) encode
    // with the same choice.
    PortSession->PublishEncoding(QString::fromLatin1(TextEncoding));
    return true;
}

QStringEncoder TFrmMain::SendEncoder() const {
    return TCharCodec::Encoder(TextEncoding);
}

bool TFrmMain::ReceiveHex() const {
    return cbRecHex->isChecked();
}

QString TFrmMain::SaveFolder() const {
    return edPath->text();
}

void TFrmMain::btnSendClick() {
    // An installed converter replaces the whole conversion below, so it also has to be told
    // whether the text is hexadecimal.
    if (SendConverter) {
        SendText(SendConverter(SendAreaText(Memo2), cbsendHex->isChecked()));
        return;
    }
    // The text is encoded first and the hexadecimal reading works on the encoded bytes: "41 0A" is
    // five bytes in an ASCII-compatible encoding and is sent as two, 41h and 0Ah.
    const QByteArray text = SendAreaBytes(SendAreaText(Memo2), TextEncoding);
    SendText(cbsendHex->isChecked() ? HexToBytes(text) : text);
}

void TFrmMain::Memo2KeyDown(int& Key, Qt::KeyboardModifiers Shift) {
    // Other modifier bits, such as the keypad's, are masked out, while Ctrl+Alt+S or Shift+Alt+S
    // still fails the exact comparison below.
    const Qt::KeyboardModifiers held =
        Shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    if (Key != Qt::Key_S || held != Qt::AltModifier) {
        return;
    }
    // Alt+S is the send key, never a typed "s".
    Key = 0;
    // Key is already cleared at this point, so a disabled button stops the sending but does not
    // let the letter through.
    if (btnSend->isEnabled()) {
        btnSendClick();
    }
}

void TFrmMain::cbAutoSendClick() {
    const bool on = cbAutoSend->isChecked();
    Timer1->SetEnabled(on);
    // The interval can be edited only while automatic sending is off.
    SpinEdit1->setEnabled(!on);
}

void TFrmMain::SpinEdit1Change() {
    bool ok = false;
    int value = SpinEdit1->cleanText().trimmed().toInt(&ok, 10);
    // Text that is not a whole decimal number, an empty field included, falls back to the smallest
    // interval the box allows.
    if (!ok) {
        value = SpinEdit1->minimum();
    }
    Timer1->SetInterval(value);
}

void TFrmMain::Timer1Timer() {
    // An empty send area skips this tick but leaves the timer running; blanks count as text.
    if (!Memo2->document()->toRawText().isEmpty()) {
        btnSendClick();
    }
}

void TFrmMain::Button1Click() {
    Memo2->clear();
}

void TFrmMain::Button3Click() {
    const QString name = Dialogs.GetOpenFileName(this);
    if (!name.isEmpty()) {
        edSendFile->setText(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
    }
}

void TFrmMain::Button4Click() {
    const QString name = edSendFile->text();
    const QFileInfo info(name);
    // An empty name, a missing file or a folder is ignored without a message.
    if (!name.isEmpty() && info.exists() && info.isFile()) {
        SendFile(name);
    }
}

void TFrmMain::SendFile(const QString& FileName) {
    // The full path serves only the error messages; the file is opened by the name as given.
    const QString full = QDir::toNativeSeparators(QFileInfo(FileName).absoluteFilePath());
    QFile file;
    QString error;
    if (!winos::OpenForSending(file, FileName, error)) {
        Dialogs.ShowException(this, QStringLiteral("Cannot open file \"%1\". %2").arg(full, error));
        return;
    }
    const QByteArray data = file.readAll();
    // readAll() reports no failure itself and may return only the part it could read, so the error
    // state is checked before anything is sent.
    if (file.error() != QFileDevice::NoError) {
        Dialogs.ShowException(
            this, QStringLiteral("Cannot open file \"%1\". %2").arg(full, file.errorString()));
        return;
    }
    // The whole content is in memory now, so sending no longer needs the file.
    file.close();
    // Always text lines: the hexadecimal setting does not apply to files.
    SendText(FileLinesToSend(data));
}

// ---------------------------------------------------------------------------
// Saving received data

void TFrmMain::Button9Click() {
    QString path;
    // Cancelling leaves the folder field as it was.
    if (Dialogs.BrowseForDirectory(this, tr("请选择要保存接收数据的目录"), path)) {
        edPath->setText(path);
    }
}

void TFrmMain::Button8Click() {
    const QString folder = edPath->text();
    EnsureSaveFolder(folder);
    QString name;
    QString error;
    // What gets saved is the receive area's present content, so bytes that arrived while the
    // display was stopped, or were cleared since, are not in the file. SaveClock() returns a
    // callable, and the second pair of parentheses asks it for the time.
    if (!SaveToNewFile(folder, SaveClock()(), Memo1->Pieces(), name, error)) {
        Dialogs.ShowException(this,
                              QStringLiteral("Cannot create file \"%1\". %2").arg(name, error));
        return;
    }
    Dialogs.MessageBox(this, name + tr("\r\r\t已保存"), tr("信息"), IDialogs::Icon::Exclamation);
}
