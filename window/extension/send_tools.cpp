// SPDX-License-Identifier: GPL-3.0-or-later
// The send tools of the extension panel.
#include "window/extension/send_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "window/extension/extension_panel.h"
#include "window/hex.h"
#include "window/send_text.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"

namespace {

// Builds the send page and connects it to the host window's send area, session and dialogs. The
// page installs a converter in the host, through which a sent text is recorded in the history and
// turned into bytes. Changes to the controls or the send area schedule a preview, which builds the
// same bytes without sending them and marks skipped characters in hex mode. An event filter on the
// send area handles Enter and history recall, while raw files go through TRawFileSender and the
// session. The ext functions find the page through the extension panel.
TSendTools* ToolsOf(IToolHost& host) {
    const TExtensionPanel* panel = ExtensionPanelOf(*host.HostWidget());
    return panel != nullptr ? qobject_cast<TSendTools*>(panel->SendPage) : nullptr;
}

// A history entry as one line of the drop-down list.
QString HistoryCaption(const THistoryEntry& e) {
    // Cut to 80 characters before the mode prefix is added. Different entries can end up with the
    // same caption, so the list is tied to the history by index, not by text.
    QString s = e.Text.left(80);
    s.replace(QLatin1Char('\n'), QChar(0x23CE));  // ⏎
    return (e.Hex ? QStringLiteral("[HEX] ") : QString()) + s;
}

// The send area's text with its line breaks as '\n'.
QString AreaText(const QPlainTextEdit* memo) {
    // Each separator is replaced by exactly one character, so an index into the result is also a
    // position in the document. MarkIgnored relies on this.
    QString text = memo->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace

namespace ext {

// A partly accepted write also gives false, although the accepted part is not taken back; a caller
// that repeats the whole array would send that part twice.
bool WriteToPort(IToolHost& host, const QByteArray& bytes) {
    return host.Session().Send(bytes) == static_cast<size_t>(bytes.size());
}

// Without a panel or a send page this gives the empty string, which stands for the system's codec.
QString TextEncoding(IToolHost& host) {
    const TSendTools* tools = ToolsOf(host);
    return tools != nullptr ? tools->Encoding : QString();
}

// Does nothing when the send page does not exist; the choice is not kept for later.
void SetTextEncoding(IToolHost& host, const QString& encoding) {
    if (TSendTools* tools = ToolsOf(host)) {
        tools->Encoding = encoding;
        tools->UpdatePreview();
    }
}

QWidget* CreateSendTools(IToolHost& host, QWidget* parent) {
    return new TSendTools(host, parent);
}

}  // namespace ext

TSendTools::TSendTools(IToolHost& host, QWidget* parent) : QWidget(parent), Form(host) {
    setObjectName(QStringLiteral("ExtSendPage"));
    auto* layout = ext::ScrolledLayout(this);

    // Line ending, checksum, history; line breaks and Enter.
    auto* options = new QFormLayout();
    cbLineEnding = new QComboBox(this);
    cbLineEnding->setObjectName(QStringLiteral("cbLineEnding"));
    // Options casts the selected index back to TLineEnding, so the items must be added in enum
    // order. The checksum list below follows the same rule, and its tooltips are placed by enum
    // value too.
    for (int i = 0; i < kLineEndings; ++i) {
        cbLineEnding->addItem(LineEndingName(static_cast<TLineEnding>(i)));
    }
    cbLineEnding->setToolTip(tr("每次发送文本后追加的行尾"));
    options->addRow(tr("行尾"), cbLineEnding);
    cbChecksum = new QComboBox(this);
    cbChecksum->setObjectName(QStringLiteral("cbChecksum"));
    for (int i = 0; i < kChecksumKinds; ++i) {
        cbChecksum->addItem(ChecksumName(static_cast<TChecksum>(i)));
    }
    cbChecksum->setItemData(static_cast<int>(TChecksum::Crc16Modbus), tr("低字节在前"),
                            Qt::ToolTipRole);
    cbChecksum->setItemData(static_cast<int>(TChecksum::Crc16CcittFalse), tr("高字节在前"),
                            Qt::ToolTipRole);
    cbChecksum->setItemData(static_cast<int>(TChecksum::Crc32), tr("IEEE，高字节在前"),
                            Qt::ToolTipRole);
    cbChecksum->setToolTip(tr("在数据（编码或十六进制转换之后）后、行尾前追加的校验"));
    options->addRow(tr("校验"), cbChecksum);
    cbHistory = new QComboBox(this);
    cbHistory->setObjectName(QStringLiteral("cbHistory"));
    cbHistory->setToolTip(tr("最近发送的内容（发送区中 Ctrl+上/下 也可调出）"));
    cbHistory->setPlaceholderText(tr("（无）"));
    // Long entries do not widen the page; the list shows them whole.
    cbHistory->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbHistory->setMinimumContentsLength(12);
    options->addRow(tr("历史"), cbHistory);
    options->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(options);
    auto* checks = new QHBoxLayout();
    cbBreaksAsEnding = new QCheckBox(tr("换行按行尾发送"), this);
    cbBreaksAsEnding->setObjectName(QStringLiteral("cbBreaksAsEnding"));
    cbBreaksAsEnding->setToolTip(
        tr("关闭时发送区的换行按 CR LF 发送；打开时按所选行尾发送（无：去掉换行）"));
    cbEnterSends = new QCheckBox(tr("回车发送"), this);
    cbEnterSends->setObjectName(QStringLiteral("cbEnterSends"));
    cbEnterSends->setToolTip(tr("在发送区按回车发送并清空，Shift+回车换行"));
    checks->addWidget(cbBreaksAsEnding);
    checks->addWidget(cbEnterSends);
    checks->addStretch(1);
    layout->addLayout(checks);

    // Preview.
    auto* preview = new QGroupBox(tr("预览"), this);
    auto* pl = new QVBoxLayout(preview);
    lbPreviewInfo = new QLabel(preview);
    lbPreviewInfo->setObjectName(QStringLiteral("lbPreviewInfo"));
    lbPreviewInfo->setWordWrap(true);
    // The label quotes characters from the user's text; as plain text, a "<" among them is shown
    // and not read as markup.
    lbPreviewInfo->setTextFormat(Qt::PlainText);
    edPreview = new ext::TRoomTaker<QPlainTextEdit>(preview);
    edPreview->setObjectName(QStringLiteral("edPreview"));
    edPreview->setReadOnly(true);
    edPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edPreview->setToolTip(tr("下一次发送将写出的字节（十六进制）"));
    edPreview->setMinimumHeight(48);
    pl->addWidget(lbPreviewInfo);
    pl->addWidget(edPreview, 1);
    layout->addWidget(preview, 1);

    // Raw file.
    auto* raw = new QGroupBox(tr("原始文件"), this);
    auto* rl = new QVBoxLayout(raw);
    auto* row = new QHBoxLayout();
    btnRawFile = new QPushButton(tr("发送原始文件..."), raw);
    btnRawFile->setObjectName(QStringLiteral("btnRawFile"));
    btnRawFile->setToolTip(tr("按原样分块发送文件的全部字节"));
    btnRawCancel = new QPushButton(tr("取消"), raw);
    btnRawCancel->setObjectName(QStringLiteral("btnRawCancel"));
    btnRawCancel->setEnabled(false);
    row->addWidget(btnRawFile);
    row->addWidget(btnRawCancel);
    rl->addLayout(row);
    auto* blocks = new QFormLayout();
    spBlockSize = new QSpinBox(raw);
    spBlockSize->setObjectName(QStringLiteral("spBlockSize"));
    // The sender's write callback below takes its count as uint16_t, so kMaxBlock must not exceed
    // 65535. The minimum of 1 keeps an empty block from being chosen.
    spBlockSize->setRange(1, TRawFileSender::kMaxBlock);
    spBlockSize->setValue(4096);
    spBlockSize->setSuffix(tr(" 字节"));
    spBlockSize->setToolTip(tr("每块的字节数"));
    blocks->addRow(tr("块大小"), spBlockSize);
    spBlockDelay = new QSpinBox(raw);
    spBlockDelay->setObjectName(QStringLiteral("spBlockDelay"));
    spBlockDelay->setRange(0, 60000);
    spBlockDelay->setSuffix(QStringLiteral(" ms"));
    spBlockDelay->setToolTip(tr("一块发完后等待多久再发下一块（0：不等待）"));
    blocks->addRow(tr("块间延时"), spBlockDelay);
    rl->addLayout(blocks);
    pbRawFile = new QProgressBar(raw);
    pbRawFile->setObjectName(QStringLiteral("pbRawFile"));
    // The bar counts in thousandths, to match the value RawProgress computes, so file sizes beyond
    // the range of int still fit.
    pbRawFile->setRange(0, 1000);
    pbRawFile->setValue(0);
    rl->addWidget(pbRawFile);
    lbRawStatus = new QLabel(raw);
    lbRawStatus->setObjectName(QStringLiteral("lbRawStatus"));
    lbRawStatus->setWordWrap(true);
    lbRawStatus->setTextFormat(Qt::PlainText);
    rl->addWidget(lbRawStatus);
    layout->addWidget(raw);

    PreviewTimer = new QTimer(this);
    PreviewTimer->setSingleShot(true);
    // With an interval of 0 the preview is rebuilt once control returns to the event loop. Several
    // changes made in one go, such as Recall setting the mode and then the text, cost a single
    // rebuild.
    PreviewTimer->setInterval(0);
    connect(PreviewTimer, &QTimer::timeout, this, &TSendTools::UpdatePreview);

    // Through the session, which counts what the port accepted in Tx.
    TPortSession& session = Form.Session();
    // The callbacks hold the session by reference, so it must outlive RawSender. The write
    // callback reports success only when the whole block was accepted.
    RawSender = new TRawFileSender(
        TRawFileSender::Port{[&session](const uint8_t* data, uint16_t count) {
                                 return session.Send(data, count) == count;
                             },
                             [&session] { return session.Comm().SendQueueEmpty(); },
                             [&session] { return session.IsOpen(); },
                             [&session] { return session.Comm().BaudRate(); }},
        this);
    // The receive tools' encoding choice, for text sends.
    connect(&session, &TPortSession::EncodingChanged, this, [this](const QString& name) {
        Encoding = name;
        UpdatePreview();
    });
    connect(RawSender, &TRawFileSender::Progress, this, &TSendTools::RawProgress);
    connect(RawSender, &TRawFileSender::Finished, this, &TSendTools::RawFinished);
    connect(btnRawFile, &QPushButton::clicked, this, &TSendTools::btnRawFileClick);
    connect(btnRawCancel, &QPushButton::clicked, RawSender, &TRawFileSender::Cancel);

    const auto changed = [this] { SchedulePreview(); };
    connect(cbLineEnding, &QComboBox::currentIndexChanged, this, changed);
    connect(cbChecksum, &QComboBox::currentIndexChanged, this, changed);
    connect(cbBreaksAsEnding, &QCheckBox::toggled, this, changed);
    connect(Form.SendArea(), &QPlainTextEdit::textChanged, this, changed);
    connect(Form.SendHexBox(), &QCheckBox::toggled, this, changed);
    // activated comes only from the user's own choice, unlike currentIndexChanged, so refilling
    // the list in RefreshHistoryList does not overwrite the send area.
    connect(cbHistory, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && static_cast<size_t>(i) < History.Size()) {
            Recall(History.At(static_cast<size_t>(i)));
        }
    });

    // Showing the panel brings the preview up to date; hiding it takes the
    // marks out of the send area.
    connect(Form.PanelToggle(), &QPushButton::toggled, this, [this](bool on) {
        if (on) {
            // Deferred to the event loop so that the slots connected directly to the toggle have
            // run before UpdatePreview asks PanelShown and decides on the marks.
            QTimer::singleShot(0, this, &TSendTools::UpdatePreview);
        } else {
            MarkIgnored(false);
        }
    });
    // From here on the host gets its bytes from ConvertSendArea, which also records the text, so a
    // send needs no separate call to fill the history.
    Form.SetSendConverter(
        [this](const QString& text, bool hex) { return ConvertSendArea(text, hex); });
    // Enter and the history keys in the send area.
    Form.SendArea()->installEventFilter(this);
    // Must come after the controls are created, since Options and UpdatePreview use them without
    // null checks.
    UpdatePreview();
}

TSendOptions TSendTools::Options(bool hex) const {
    TSendOptions o;
    o.Hex = hex;
    o.Encoding = Encoding;
    o.BreaksAsEnding = cbBreaksAsEnding->isChecked();
    // currentIndex is -1 when nothing is selected; the clamp turns that into the first entry.
    // Active agrees, as it counts only indices above 0 as a set option.
    o.Ending = static_cast<TLineEnding>(std::max(0, cbLineEnding->currentIndex()));
    o.Checksum = static_cast<TChecksum>(std::max(0, cbChecksum->currentIndex()));
    return o;
}

bool TSendTools::Active() const {
    return cbLineEnding->currentIndex() > 0 || cbChecksum->currentIndex() > 0 ||
           cbBreaksAsEnding->isChecked() || !Encoding.isEmpty();
}

// The text enters the history before it is converted, so it is recorded whether or not the port
// later accepts the bytes. The list is rebuilt only when Add reports a change; sending the newest
// entry again leaves it alone.
QByteArray TSendTools::ConvertSendArea(const QString& text, bool hex) {
    if (History.Add(text, hex)) {
        RefreshHistoryList();
    }
    // The preview uses BuildSendBytes even when no option is set, so this branch and
    // BuildSendBytes with default options must keep giving equal bytes. Otherwise the preview
    // would differ from what is sent.
    if (!Active()) {
        // The classic conversion, unchanged.
        const QByteArray bytes = SendAreaBytes(text);
        return hex ? HexToBytes(bytes) : bytes;
    }
    return BuildSendBytes(text, Options(hex)).Bytes;
}

void TSendTools::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Changes made while the panel was hidden scheduled no preview, so the one on display may be
    // out of date.
    UpdatePreview();
}

void TSendTools::SchedulePreview() {
    // Only while the panel is shown; showing it brings the preview up to date.
    if (Form.PanelShown()) {
        PreviewTimer->start();
    }
}

void TSendTools::UpdatePreview() {
    const bool hex = Form.SendHexBox()->isChecked();
    LastPreview = BuildSendBytes(AreaText(Form.SendArea()), Options(hex));
    QString info = tr("%1 字节").arg(LastPreview.Bytes.size());
    // The part sizes come from the offsets. With 2 payload bytes, a 2-byte checksum and CR LF,
    // ChecksumAt is 2, EndingAt is 4 and the size is 6, so both `sum` and `ending` are 2.
    const qsizetype sum = LastPreview.EndingAt - LastPreview.ChecksumAt;
    const qsizetype ending = LastPreview.Bytes.size() - LastPreview.EndingAt;
    if (sum > 0 || ending > 0) {
        info += tr("（数据 %1").arg(LastPreview.Payload);
        if (sum > 0) {
            info += tr("，校验 %1").arg(sum);
        }
        if (ending > 0) {
            info += tr("，行尾 %1").arg(ending);
        }
        info += tr("）");
    }
    if (!LastPreview.EncodingKnown) {
        info += tr("；未知编码 %1，按系统编码").arg(Encoding);
    }
    if (hex && LastPreview.IgnoredCount > 0) {
        const QString text = AreaText(Form.SendArea());
        QStringList shown;
        // Names at most eight characters, with positions counted from 1 for the reader.
        // IgnoredCount can be larger than Ignored, which is capped, so the total and the "…" are
        // taken from the count.
        for (size_t i = 0; i < LastPreview.Ignored.size() && i < 8; ++i) {
            const qsizetype at = LastPreview.Ignored[i];
            shown << tr("“%1”(第 %2 个字符)").arg(text.at(at)).arg(at + 1);
        }
        info += tr("\n忽略了 %1 个非十六进制字符：%2%3")
                    .arg(LastPreview.IgnoredCount)
                    .arg(shown.join(tr("，")))
                    .arg(LastPreview.IgnoredCount > 8 ? QStringLiteral("…") : QString());
    }
    lbPreviewInfo->setText(info);
    edPreview->setPlainText(PreviewHex(LastPreview.Bytes));
    // Runs last because MarkIgnored reads the positions in LastPreview, which must belong to the
    // text now in the send area. In text mode, or with the panel hidden, this removes the marks.
    MarkIgnored(hex && Form.PanelShown());
}

void TSendTools::MarkIgnored(bool on) {
    if (!on) {
        // MarksShown limits the removal to marks set here, so calls with nothing to remove leave
        // the send area's extra selections untouched.
        if (MarksShown) {
            Form.SendArea()->setExtraSelections({});
            MarksShown = false;
        }
        return;
    }
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat look;
    look.setBackground(QColor(255, 150, 150));
    look.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    look.setUnderlineColor(Qt::red);
    QTextDocument* doc = Form.SendArea()->document();
    for (const qsizetype at : LastPreview.Ignored) {
        QTextCursor c(doc);
        // Anchor at the character, then extend by one: index 3 selects positions 3 to 4. An index
        // left over from a longer text would lie outside the document.
        c.setPosition(static_cast<int>(at));
        c.setPosition(static_cast<int>(at) + 1, QTextCursor::KeepAnchor);
        marks.append(QTextEdit::ExtraSelection{c, look});
    }
    // An empty list is still passed on when marks are showing, since that is what clears them once
    // the last skipped character is gone.
    if (!marks.isEmpty() || MarksShown) {
        Form.SendArea()->setExtraSelections(marks);
    }
    MarksShown = !marks.isEmpty();
}

void TSendTools::RefreshHistoryList() {
    cbHistory->clear();
    for (size_t i = 0; i < History.Size(); ++i) {
        cbHistory->addItem(HistoryCaption(History.At(i)));
    }
    // With no current item the box shows its placeholder, here the entry count, and not the newest
    // text.
    cbHistory->setCurrentIndex(-1);
    cbHistory->setPlaceholderText(
        History.Size() == 0 ? tr("（无）") : tr("（%1 条，选择以调出）").arg(History.Size()));
}

void TSendTools::Recall(const THistoryEntry& e) {
    // Restores the mode along with the text, as the same text gives different bytes in hex mode.
    // The history's cursor is not touched, so a recall by keys can go on from here.
    Form.SendHexBox()->setChecked(e.Hex);
    Form.SendArea()->setPlainText(e.Text);
    Form.SendArea()->moveCursor(QTextCursor::End);
}

bool TSendTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Form.SendArea() || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Masking drops the keypad modifier, so Enter on the numeric keypad counts as pressed with no
    // modifier.
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && cbEnterSends->isChecked()) {
        if (held == Qt::ShiftModifier) {
            // Inserted by hand so that the break becomes a new paragraph; the editor's own
            // Shift+Enter would insert a line separator.
            Form.SendArea()->textCursor().insertText(QStringLiteral("\n"));
            return true;
        }
        if (held == Qt::NoModifier) {
            // Like a terminal's command line: the line goes out and the area
            // is emptied. With the port closed nothing is sent and the text stays.
            if (Form.SendButton()->isEnabled() && !Form.SendArea()->document()->isEmpty()) {
                Form.SendNow();
                Form.SendArea()->clear();
            }
            // The key is consumed even when nothing was sent, so a plain Enter does not add a line
            // break while this option is on.
            return true;
        }
    }
    // History keys while the user works with the tools: the panel shown, or
    // send on Enter chosen; otherwise the send area keeps its own keys.
    const bool tools = cbEnterSends->isChecked() || (Form.PanelShown());
    if (held == Qt::ControlModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
        tools && History.Size() > 0) {
        // Older stores the current text and mode only on its first step. With history B, A and "x"
        // being typed, Ctrl+Up gives B, then A, then nothing; Ctrl+Down gives B, then "x" in its
        // earlier mode.
        const auto e = key->key() == Qt::Key_Up ? History.Older(AreaText(Form.SendArea()),
                                                                Form.SendHexBox()->isChecked())
                                                : History.Newer();
        if (e) {
            Recall(*e);
        }
        // Consumed even at either end of the history, so the editor's own Ctrl+Up and Ctrl+Down do
        // not take over there.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSendTools::btnRawFileClick() {
    const QString name = Form.UserDialogs().GetOpenFileName(Form.HostWidget());
    if (!name.isEmpty()) {
        SendRawFile(name);
    }
}

// The controls change only after Start has succeeded, so a failed start leaves them as they were.
// RawFinished reverses the four changes for every outcome.
bool TSendTools::SendRawFile(const QString& path) {
    QString error;
    if (!RawSender->Start(path, spBlockSize->value(), spBlockDelay->value(), error)) {
        lbRawStatus->setText(ext::Breakable(error));
        Form.UserDialogs().ShowException(Form.HostWidget(), error);
        return false;
    }
    btnRawFile->setEnabled(false);
    btnRawCancel->setEnabled(true);
    spBlockSize->setEnabled(false);
    spBlockDelay->setEnabled(false);
    return true;
}

void TSendTools::RawProgress(qint64 sent, qint64 total) {
    // Multiplying before dividing keeps the fraction: 4096 of 10240 bytes gives 400 of 1000. An
    // empty file has a total of 0 and shows a full bar instead of dividing by zero.
    pbRawFile->setValue(total > 0 ? static_cast<int>(sent * 1000 / total) : 1000);
    const double rate = RawSender->BytesPerSecond();
    lbRawStatus->setText(
        tr("%1 / %2 字节，%3 字节/秒").arg(sent).arg(total).arg(static_cast<qint64>(rate)));
}

// The controls return to idle before the outcome is reported, so they are already usable when the
// failure dialog appears. Only a failure opens a dialog; the other outcomes just set the status
// line.
void TSendTools::RawFinished(TRawFileSender::Outcome outcome, const QString& message) {
    btnRawFile->setEnabled(true);
    btnRawCancel->setEnabled(false);
    spBlockSize->setEnabled(true);
    spBlockDelay->setEnabled(true);
    switch (outcome) {
        case TRawFileSender::Outcome::Done:
            lbRawStatus->setText(tr("已发送 %1 字节（%2 字节/秒）")
                                     .arg(RawSender->Sent())
                                     .arg(static_cast<qint64>(RawSender->BytesPerSecond())));
            break;
        case TRawFileSender::Outcome::Cancelled:
            lbRawStatus->setText(
                tr("已取消：已发送 %1 / %2 字节").arg(RawSender->Sent()).arg(RawSender->Total()));
            break;
        case TRawFileSender::Outcome::Failed:
            lbRawStatus->setText(ext::Breakable(message));
            Form.UserDialogs().ShowException(Form.HostWidget(), message);
            break;
    }
}
