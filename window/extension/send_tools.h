// SPDX-License-Identifier: GPL-3.0-or-later
// TSendTools: the 发送 page of the extension panel. Line ending, the send
// area's line breaks, send on Enter, checksum, the exact preview of the next
// send, the history of sent texts and the raw file send.
//
// With every option at its start value the send area sends exactly as the
// classic window does; the options change the bytes through BuildSendBytes,
// which the preview uses as well.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "window/extension/raw_file_send.h"
#include "window/extension/send_bytes.h"
#include "window/extension/send_history.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class IToolHost;

namespace ext {

// Hands `bytes` to the port through the session, in blocks; what it accepted
// is counted in the Tx counter as the window's own sends are. True when it
// took all.
bool WriteToPort(IToolHost& host, const QByteArray& bytes);

// The send tools' current encoding for text sends (empty: the system's 8-bit
// codec). The receive tools' encoding choice sets it.
QString TextEncoding(IToolHost& host);
void SetTextEncoding(IToolHost& host, const QString& encoding);

}  // namespace ext

class TSendTools : public QWidget {
    Q_OBJECT
  public:
    TSendTools(IToolHost& host, QWidget* parent);

    // --- Line ending, checksum, Enter ------------------------------------
    QComboBox* cbLineEnding = nullptr;      // 行尾: 无 / CR / LF / CR LF
    QCheckBox* cbBreaksAsEnding = nullptr;  // 换行也按行尾发送
    QComboBox* cbChecksum = nullptr;        // 校验
    QCheckBox* cbEnterSends = nullptr;      // 回车发送
    // --- Preview -----------------------------------------------------------
    QLabel* lbPreviewInfo = nullptr;  // count, checksum, ending, ignored characters
    QPlainTextEdit* edPreview = nullptr;
    // --- History -------------------------------------------------------------
    QComboBox* cbHistory = nullptr;
    // --- Raw file ------------------------------------------------------------
    QPushButton* btnRawFile = nullptr;    // 发送原始文件...
    QPushButton* btnRawCancel = nullptr;  // 取消
    QSpinBox* spBlockSize = nullptr;
    QSpinBox* spBlockDelay = nullptr;
    QProgressBar* pbRawFile = nullptr;
    QLabel* lbRawStatus = nullptr;

    TSendHistory History;
    TRawFileSender* RawSender = nullptr;
    QString Encoding;  // empty: the system's 8-bit codec

    // The options as the controls set them, with `hex` for the mode.
    TSendOptions Options(bool hex) const;
    // True while an option changes what the send area sends.
    bool Active() const;
    // Recomputes the preview now (it is otherwise updated shortly after each
    // change while the panel is shown).
    void UpdatePreview();
    const TSendBytes& Preview() const { return LastPreview; }

    // Starts sending `path` raw; false (with a message shown) if it cannot.
    bool SendRawFile(const QString& path);
    void btnRawFileClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QByteArray ConvertSendArea(const QString& text, bool hex);
    void SchedulePreview();
    // While the panel is shown, in hex mode: the characters the hex rules
    // skip are marked in the send area itself.
    void MarkIgnored(bool on);
    void RefreshHistoryList();
    void Recall(const THistoryEntry& e);
    void RawProgress(qint64 sent, qint64 total);
    void RawFinished(TRawFileSender::Outcome outcome, const QString& message);

    IToolHost& Form;
    QTimer* PreviewTimer = nullptr;
    TSendBytes LastPreview;
    bool MarksShown = false;
};
