// SPDX-License-Identifier: GPL-3.0-or-later
// The receive tools (the 接收 tab): encoding, timestamps and frames, the
// frames view, the continuous log, scroll lock and search. Every tool is off
// at start; with all off the window receives exactly as it always does.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

#include "window/extension/receive_log.h"
#include "window/frame_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;
class TFramesView;
class IToolHost;

namespace ext {

class TReceiveTools : public QObject {
    Q_OBJECT
  public:
    TReceiveTools(IToolHost& host, QWidget* page);
    ~TReceiveTools() override;

    // Controls (objectName = member name).
    QComboBox* ExtEncoding = nullptr;
    QCheckBox* ExtFrames = nullptr;
    QLineEdit* ExtGap = nullptr;      // ms, 1-1000
    QSpinBox* ExtFrameCap = nullptr;  // MiB
    QPushButton* ExtFramesClear = nullptr;
    QPushButton* ExtFramesSaveText = nullptr;
    QPushButton* ExtFramesSaveBytes = nullptr;
    QComboBox* ExtStamp = nullptr;      // 关, 每块, 每行
    QComboBox* ExtLogFormat = nullptr;  // .bin, .log
    QCheckBox* ExtLogPick = nullptr;    // a file the user picks instead of the automatic name
    QPushButton* ExtLogStart = nullptr;
    QLabel* ExtLogStatus = nullptr;
    // In the window's bottom panel above 退出 and the panel toggle: the
    // running log's file and size while the panel is hidden.
    QLabel* ExtLogIndicator = nullptr;
    QCheckBox* ExtScrollLock = nullptr;
    QLineEdit* ExtFind = nullptr;
    QCheckBox* ExtFindHex = nullptr;
    QComboBox* ExtFindIn = nullptr;  // 接收区, 帧
    QPushButton* ExtFindNext = nullptr;
    QPushButton* ExtFindPrev = nullptr;
    QLabel* ExtFindStatus = nullptr;
    TFramesView* Frames = nullptr;  // the frames view (FrmMain.FramesView)

    // Handlers, also for tests.
    void ExtEncodingChange();
    void ExtFramesClick();
    // Takes the gap's text; a value outside 1-1000 is refused with a
    // message and the gap stays.
    bool ExtGapChange();
    void ExtStampChange();
    void ExtLogStartClick();
    void ExtScrollLockClick();
    bool Find(bool backward);

    uint32_t GapMs() const { return gapMs_; }
    TReceiveLog& Log() { return log_; }
    // The log's automatic name in `folder` for `when`, try `number`:
    // "Log20270101-221705.bin", then "_2", "_3" ... before the extension.
    static QString LogFileName(const QString& folder, const QDateTime& when, const QString& ext,
                               int number = 1);
    // "0D 0A" as bytes; false for anything else than blank-separated pairs
    // (or single digits) of hexadecimal digits.
    static bool ParseHexBytes(const QString& text, QByteArray& out);

  private:
    void Received(const uint8_t* data, size_t n, int64_t timeMs);
    void Sent(const uint8_t* data, size_t n, int64_t timeMs);
    void Block(bool tx, const uint8_t* data, size_t n, int64_t timeMs);
    void UpdateBlockTimes();
    void FlushLog();
    void LogFailed(const QString& error);
    void ShowLogStatus();
    void PlaceLogIndicator();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SaveFrames(bool text);

    IToolHost& form_;
    frames::Assembler assembler_;
    TReceiveLog log_;
    QTimer* flushTimer_ = nullptr;
    uint32_t gapMs_ = 20;
    int64_t lastBlockTime_ = 0;
};

}  // namespace ext
