// SPDX-License-Identifier: GPL-3.0-or-later
// The receive tools of the extension panel.
#include "window/extension/receive_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "serial/messages.h"
#include "window/extension/extension_panel.h"
#include "window/extension/frames_view.h"
#include "window/find_bytes.h"
#include "window/receive_area.h"
#include "window/save.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"
#include "window/text_units.h"

namespace ext {

namespace {

// Connects the controls of the receive tab to the port session, the frames view and the continuous
// log. Blocks read and blocks written end in one shared path, which asks the assembler where a
// frame starts and hands the same answer to the view and the log. The gap, the assembler and the
// last block's time are shared by that path, the gap field and the flush timer, which closes a
// frame once the line has gone silent. Handlers that change frames, stamps or the log must refresh
// the block times switch afterwards, because it is worked out from their current state.
constexpr uint32_t kSpecifiedInterval = 100;  // the read interval time-out without frames

// Binary units with one decimal: 1023 gives "1023 B" and 1536 gives "1.5 KiB". The unit is chosen
// before rounding, so 1048575 shows as "1024.0 KiB". MiB is the largest unit, so 5 GiB reads
// "5120.0 MiB".
QString SizeText(uint64_t bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    if (bytes < (uint64_t{1} << 20)) {
        return QStringLiteral("%1 KiB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

// Returns the pointer it was given, with its own type, so a control can be created, named and
// stored in its member in one expression. An empty tip leaves the tooltip alone.
template <class W>
W* Named(W* w, const char* name, const QString& tip = QString()) {
    w->setObjectName(QString::fromLatin1(name));
    if (!tip.isEmpty()) {
        w->setToolTip(tip);
    }
    return w;
}

}  // namespace

// The object is a child of the page and is deleted with it. The host is kept by reference and is
// used by nearly every handler, so it has to outlive them.
TReceiveTools::TReceiveTools(IToolHost& host, QWidget* page) : QObject(page), form_(host) {
    setObjectName(QStringLiteral("ExtReceiveTools"));
    auto* layout = ScrolledLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);

    // Encoding.
    auto* top = new QFormLayout;
    ExtEncoding = Named(new QComboBox(page), "ExtEncoding", tr("接收区显示与文本发送所用的编码"));
    for (const TCharCodec::Choice& c : TCharCodec::Choices()) {
        // The caption is only for display. The codec's name travels as item data, which
        // ExtEncodingChange reads back and also searches to restore the earlier choice.
        ExtEncoding->addItem(QCoreApplication::translate("TCharCodec", c.caption),
                             QByteArray(c.name));
    }
    top->addRow(tr("编码"), ExtEncoding);
    ExtStamp = Named(new QComboBox(page), "ExtStamp", tr("接收区的时间戳前缀 [hh:mm:ss.zzz]"));
    // The order matters: ExtStampChange maps index 1 to Block, 2 to Line and anything else to Off.
    ExtStamp->addItems({tr("关"), tr("每块"), tr("每行")});
    top->addRow(tr("时间戳"), ExtStamp);
    layout->addLayout(top);

    // Frames: the view and its gap, the cap, the buttons.
    auto* framesBox = new QGroupBox(tr("帧"), page);
    auto* fl = new QGridLayout(framesBox);
    ExtFrames = Named(new QCheckBox(tr("帧视图"), framesBox), "ExtFrames",
                      tr("在接收区下方按静默间隔分帧显示收发数据"));
    fl->addWidget(ExtFrames, 0, 0, 1, 4);
    ExtGap = Named(new QLineEdit(QStringLiteral("20"), framesBox), "ExtGap",
                   tr("分帧的静默间隔，1 到 1000 毫秒"));
    fl->addWidget(new QLabel(tr("间隔 (ms)"), framesBox), 1, 0);
    fl->addWidget(ExtGap, 1, 1);
    ExtFrameCap = Named(new QSpinBox(framesBox), "ExtFrameCap",
                        tr("帧视图保留的数据上限，超出时丢弃最早的帧"));
    ExtFrameCap->setRange(1, 65536);
    ExtFrameCap->setValue(1024);
    ExtFrameCap->setSuffix(QStringLiteral(" MiB"));
    fl->addWidget(new QLabel(tr("上限"), framesBox), 1, 2);
    fl->addWidget(ExtFrameCap, 1, 3);
    fl->setColumnStretch(1, 1);
    auto* fb = new QHBoxLayout;
    ExtFramesClear = Named(new QPushButton(tr("清除帧"), framesBox), "ExtFramesClear");
    ExtFramesSaveText = Named(new QPushButton(tr("存为文本"), framesBox), "ExtFramesSaveText",
                              tr("把帧视图存为文本（保存目录下的 Frames*.txt）"));
    ExtFramesSaveBytes = Named(new QPushButton(tr("存为字节"), framesBox), "ExtFramesSaveBytes",
                               tr("把收到的帧字节原样存盘（保存目录下的 Frames*.bin）"));
    fb->addWidget(ExtFramesClear);
    fb->addWidget(ExtFramesSaveText);
    fb->addWidget(ExtFramesSaveBytes);
    fl->addLayout(fb, 2, 0, 1, 4);
    layout->addWidget(framesBox);

    // Log: format and file, start and state.
    auto* logBox = new QGroupBox(tr("日志"), page);
    auto* ll = new QGridLayout(logBox);
    ExtLogFormat =
        Named(new QComboBox(logBox), "ExtLogFormat", tr("原始字节 (.bin) 或帧文本 (.log)"));
    // ExtLogStartClick takes index 1 as the text format and any other index as raw, so the order
    // of the items is fixed.
    ExtLogFormat->addItems({tr("原始字节 (.bin)"), tr("帧文本 (.log)")});
    ll->addWidget(new QLabel(tr("格式"), logBox), 0, 0);
    ll->addWidget(ExtLogFormat, 0, 1);
    ExtLogPick = Named(new QCheckBox(tr("自选文件"), logBox), "ExtLogPick",
                       tr("开始时选择日志文件（否则自动命名在保存目录）"));
    ll->addWidget(ExtLogPick, 0, 2);
    ExtLogStart =
        Named(new QPushButton(tr("开始日志"), logBox), "ExtLogStart", tr("开始或停止连续日志"));
    ll->addWidget(ExtLogStart, 1, 0, 1, 2, Qt::AlignLeft);
    ExtLogStatus = Named(new QLabel(tr("日志：未运行"), logBox), "ExtLogStatus");
    // One line: the file's name gives way (elided, whole in the tooltip),
    // never the size.
    ExtLogStatus->setWordWrap(false);
    // A label that does not wrap asks for the width of its whole text. The minimum of 1 lets the
    // layout make it narrower, and ShowLogStatus then shortens the text to the width it got.
    ExtLogStatus->setMinimumWidth(1);
    ll->addWidget(ExtLogStatus, 2, 0, 1, 3);
    ll->setColumnStretch(1, 1);
    layout->addWidget(logBox);

    // Reading.
    ExtScrollLock = Named(new QCheckBox(tr("锁定滚动"), page), "ExtScrollLock",
                          tr("新数据照收，接收区与帧视图不再跳到末尾"));
    layout->addWidget(ExtScrollLock);
    auto* findBox = new QGroupBox(tr("查找 (Ctrl+F)"), page);
    auto* gl = new QGridLayout(findBox);
    ExtFind =
        Named(new QLineEdit(findBox), "ExtFind", tr("当前编码的文本，或十六进制字节如 0D 0A"));
    ExtFindHex = Named(new QCheckBox(tr("十六进制"), findBox), "ExtFindHex");
    gl->addWidget(ExtFind, 0, 0, 1, 2);
    gl->addWidget(ExtFindHex, 0, 2);
    auto* fr = new QHBoxLayout;
    ExtFindIn = Named(new QComboBox(findBox), "ExtFindIn");
    // Find reads index 1 as the frames view and anything else as the receive area.
    ExtFindIn->addItems({tr("接收区"), tr("帧")});
    ExtFindPrev = Named(new QPushButton(tr("上一个"), findBox), "ExtFindPrev");
    ExtFindNext = Named(new QPushButton(tr("下一个"), findBox), "ExtFindNext");
    fr->addWidget(ExtFindIn);
    fr->addStretch(1);
    fr->addWidget(ExtFindPrev);
    fr->addWidget(ExtFindNext);
    gl->addLayout(fr, 1, 0, 1, 3);
    ExtFindStatus = Named(new QLabel(findBox), "ExtFindStatus");
    ExtFindStatus->setWordWrap(true);
    gl->addWidget(ExtFindStatus, 2, 0, 1, 3);
    gl->setColumnStretch(0, 1);
    layout->addWidget(findBox);
    layout->addStretch(1);

    // The frames view sits below the classic area while frames are on.
    Frames = new TFramesView(form_.ViewParent());
    Frames->hide();
    form_.SetViewBeside(Frames);

    flushTimer_ = new QTimer(this);
    // Only set up here. The timer is started with a log and stopped when the log ends or fails.
    flushTimer_->setInterval(500);

    // The handlers are connected after the controls have their first items and values. Filling an
    // empty combo box changes its index from -1 to 0, which would otherwise already call the
    // handler here.
    connect(ExtEncoding, &QComboBox::currentIndexChanged, this, [this] { ExtEncodingChange(); });
    connect(ExtFrames, &QCheckBox::toggled, this, [this] { ExtFramesClick(); });
    connect(ExtGap, &QLineEdit::editingFinished, this, [this] { ExtGapChange(); });
    connect(ExtFrameCap, &QSpinBox::valueChanged, this, [this](int mib) {
        // MiB to bytes: 1024 becomes 1073741824. The cast comes before the shift because the top
        // of the range, 65536 MiB, is 2^36 bytes and does not fit in 32 bits.
        Frames->Store().SetCap(uint64_t(mib) << 20);
        Frames->viewport()->update();
    });
    connect(ExtFramesClear, &QPushButton::clicked, this, [this] { Frames->Clear(); });
    connect(ExtFramesSaveText, &QPushButton::clicked, this, [this] { SaveFrames(true); });
    connect(ExtFramesSaveBytes, &QPushButton::clicked, this, [this] { SaveFrames(false); });
    connect(ExtStamp, &QComboBox::currentIndexChanged, this, [this] { ExtStampChange(); });
    connect(ExtLogStart, &QPushButton::clicked, this, [this] { ExtLogStartClick(); });
    connect(ExtScrollLock, &QCheckBox::toggled, this, [this] { ExtScrollLockClick(); });
    connect(ExtFindNext, &QPushButton::clicked, this, [this] { Find(false); });
    connect(ExtFindPrev, &QPushButton::clicked, this, [this] { Find(true); });
    connect(ExtFind, &QLineEdit::returnPressed, this, [this] { Find(false); });
    connect(flushTimer_, &QTimer::timeout, this, [this] { FlushLog(); });

    QPushButton* toggle = form_.PanelToggle();
    // The label shares the toggle's parent, so PlaceLogIndicator can use the toggle's geometry
    // directly as its own coordinates.
    ExtLogIndicator = Named(new QLabel(toggle->parentWidget()), "ExtLogIndicator");
    ExtLogIndicator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ExtLogIndicator->hide();
    toggle->installEventFilter(this);
    // Showing or hiding the panel decides whether the indicator is needed, so the status is worked
    // out again at each toggle.
    connect(toggle, &QPushButton::toggled, this, [this] { ShowLogStatus(); });

    // Ctrl+F: the panel, this tab, the search box.
    auto* findKey = new QShortcut(QKeySequence::Find, form_.HostWidget());
    connect(findKey, &QShortcut::activated, this, [this, page] {
        form_.ShowPanel();
        // A QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
        // grandparent. If the page is hosted in something else, the cast gives null and only the
        // focus moves.
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget())) {
            tabs->setCurrentWidget(page);
        }
        ExtFind->setFocus();
        ExtFind->selectAll();
    });

    // Blocks with their times (only while block times are on).
    TPortSession& session = form_.Session();
    connect(&session, &TPortSession::BlockReceived, this,
            [this](const uint8_t* d, size_t n, int64_t t) {
                if (t != 0) {
                    Received(d, n, t);
                }
            });
    connect(&session, &TPortSession::BlockWritten, this,
            [this](const uint8_t* d, size_t n, int64_t t) { Sent(d, n, t); });
}

TReceiveTools::~TReceiveTools() {
    QString ignored;
    // Stop wants somewhere to put its error. The text is dropped, as no dialog is opened during
    // destruction.
    log_.Stop(ignored);
}

// ---------------------------------------------------------------------------
// Encoding and timestamps

void TReceiveTools::ExtEncodingChange() {
    const QByteArray name = ExtEncoding->currentData().toByteArray();
    QString error;
    if (!form_.SetTextEncoding(QString::fromLatin1(name), error)) {
        form_.UserDialogs().MessageBox(form_.HostWidget(), error, tr("编码"),
                                       IDialogs::Icon::Error);
        const int back = ExtEncoding->findData(form_.CurrentEncoding());
        // Without the blocker, putting the old entry back would emit the change signal and run
        // this handler a second time.
        const QSignalBlocker block(ExtEncoding);
        ExtEncoding->setCurrentIndex(back);
    }
}

void TReceiveTools::ExtStampChange() {
    const int i = ExtStamp->currentIndex();
    form_.SetStampMode(i == 1 ? TStampMode::Block : i == 2 ? TStampMode::Line : TStampMode::Off);
    // Must follow SetStampMode, because the switch is computed from the host's current stamp mode.
    UpdateBlockTimes();
}

void TReceiveTools::UpdateBlockTimes() {
    // Times come from the receive thread whenever a tool shows or logs them.
    const bool timed = ExtFrames->isChecked() || form_.StampMode() != TStampMode::Off ||
                       (log_.Running() && log_.LogFormat() == TReceiveLog::Format::Text);
    form_.Session().Comm().SetBlockTimes(timed);
}

// ---------------------------------------------------------------------------
// Frames

void TReceiveTools::ExtFramesClick() {
    const bool on = ExtFrames->isChecked();
    // While frames are on, the read interval follows the gap, 20 ms at first, so that a read can
    // end at a silence between frames. Turning them off restores 100 ms.
    form_.Session().Comm().SetReadIntervalTimeout(on ? gapMs_ : kSpecifiedInterval);
    Frames->setVisible(on);
    form_.LayOutReceive();
    UpdateBlockTimes();
}

bool TReceiveTools::ExtGapChange() {
    bool ok = false;
    // Blanks around the number are accepted. Empty text, "5.5", "0" and "1001" are all refused,
    // and the field then returns to the gap in force.
    const int v = ExtGap->text().trimmed().toInt(&ok, 10);
    if (!ok || v < 1 || v > 1000) {
        form_.UserDialogs().MessageBox(form_.HostWidget(), tr("帧间隔须为 1 到 1000 毫秒的整数"),
                                       tr("帧"), IDialogs::Icon::Error);
        ExtGap->setText(QString::number(gapMs_));
        return false;
    }
    gapMs_ = static_cast<uint32_t>(v);
    assembler_.gapMs = gapMs_;
    // With frames off, the port keeps the 100 ms interval, and the new gap is applied by
    // ExtFramesClick when frames are turned on.
    if (ExtFrames->isChecked()) {
        form_.Session().Comm().SetReadIntervalTimeout(gapMs_);
    }
    return true;
}

void TReceiveTools::Received(const uint8_t* data, size_t n, int64_t timeMs) {
    Block(false, data, n, timeMs);
}

void TReceiveTools::Sent(const uint8_t* data, size_t n, int64_t timeMs) {
    Block(true, data, n, timeMs);
}

// The common path for both directions, so one assembler sees sent and received blocks in turn.
// With neither frames nor a log on, it returns before the assembler is touched.
void TReceiveTools::Block(bool tx, const uint8_t* data, size_t n, int64_t timeMs) {
    const bool framesOn = ExtFrames->isChecked();
    if (!framesOn && !log_.Running()) {
        return;
    }
    // The time per byte at the line's speed: 10 bits a character.
    const uint32_t baud = form_.Session().Comm().BaudRate();
    // In milliseconds: 10 bits at 9600 baud take 10000 / 9600, about 1.04 ms, and at 115200 about
    // 0.087 ms. A baud rate of 0 gives 0 instead of a division by zero.
    assembler_.byteMs = baud > 0 ? 10000.0 / baud : 0;
    assembler_.readSize = kMaxReceiveBlock;
    // Asked once for each block, with the result passed to both the view and the log, so the two
    // split frames at the same places.
    const bool starts = assembler_.Starts(tx, static_cast<uint32_t>(n), timeMs);
    // FlushLog compares this with the current milliseconds since the epoch, so block times have to
    // be on that same clock.
    lastBlockTime_ = timeMs;
    // Only the view depends on whether the window is showing data. The log below takes the block
    // either way.
    if (framesOn && form_.ShowingData()) {
        Frames->Add(tx, data, n, timeMs, starts);
    }
    QString error;
    // This is also reached with frames on and no log running, so Add has to return true in that
    // case, or each block would be reported as a write failure.
    if (!log_.Add(tx, data, n, timeMs, starts, assembler_.Open(), error)) {
        LogFailed(error);
    }
    // The check keeps the message set by LogFailed: once the log has stopped, ShowLogStatus would
    // replace it with the plain "not running" text.
    if (log_.Running()) {
        ShowLogStatus();
    }
}

void TReceiveTools::SaveFrames(bool text) {
    const QString folder = form_.SaveFolder();
    EnsureSaveFolder(folder);
    // Taken once, so that every numbered try carries the same time and differs only in its number.
    const QDateTime when = SaveClock()();
    const QString ext = text ? QStringLiteral(".txt") : QStringLiteral(".bin");
    QFile file;
    QString name;
    QString error;
    const bool ok =
        OpenNewFile(
            file,
            [&](int number) {
                // Stored outside the lambda, so after the tries it holds the last name used, for
                // either the error or the success message.
                name = TimeFileName(folder, QStringLiteral("Frames"), when, ext, number);
                return name;
            },
            error) &&
        FinishNewFile(
            file,
            [this, text](QFile& f) { return text ? Frames->WriteText(f) : Frames->WriteBytes(f); },
            error);
    if (!ok) {
        form_.UserDialogs().ShowException(
            form_.HostWidget(), QStringLiteral("Cannot create file \"%1\". %2").arg(name, error));
        return;
    }
    form_.UserDialogs().MessageBox(form_.HostWidget(), name + tr("\r\r\t已保存"), tr("信息"),
                                   IDialogs::Icon::Exclamation);
}

// ---------------------------------------------------------------------------
// Log

QString TReceiveTools::LogFileName(const QString& folder, const QDateTime& when, const QString& ext,
                                   int number) {
    return TimeFileName(folder, QStringLiteral("Log"), when, ext, number);
}

void TReceiveTools::ExtLogStartClick() {
    QString error;
    // One button starts and stops. A running log returns from this branch, so the format and file
    // choices are read only at a start, and changing them meanwhile affects the next log.
    if (log_.Running()) {
        const QString path = log_.Path();
        const bool ok = log_.Stop(error);
        flushTimer_->stop();
        ExtLogStart->setText(tr("开始日志"));
        ShowLogStatus();
        UpdateBlockTimes();
        if (!ok) {
            LogFailed(error);
        }
        return;
    }
    const bool text = ExtLogFormat->currentIndex() == 1;
    const QString ext = text ? QStringLiteral(".log") : QStringLiteral(".bin");
    const TReceiveLog::Format format = text ? TReceiveLog::Format::Text : TReceiveLog::Format::Raw;
    QString path;
    bool started = false;
    if (ExtLogPick->isChecked()) {
        path = form_.UserDialogs().GetSaveFileName(
            form_.HostWidget(), tr("日志文件"),
            text ? tr("帧文本 (*.log);;所有文件 (*)") : tr("原始字节 (*.bin);;所有文件 (*)"));
        // An empty path means the dialog was cancelled. Nothing has been changed yet, so leaving
        // here is enough.
        if (path.isEmpty()) {
            return;
        }
        started = log_.Start(path, format, true, error);
    } else {
        const QString folder = form_.SaveFolder();
        EnsureSaveFolder(folder);
        const QDateTime when = SaveClock()();
        started = log_.StartNew(
            [&](int number) {
                path = LogFileName(folder, when, ext, number);
                return path;
            },
            format, error);
    }
    if (!started) {
        const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        form_.UserDialogs().ShowException(
            form_.HostWidget(), QStringLiteral("Cannot create file \"%1\". %2").arg(shown, error));
        return;
    }
    // The assembler is shared, so the frames view begins a new frame at that block as well.
    assembler_.Close();  // the log's first frame begins with its first block
    flushTimer_->start();
    ExtLogStart->setText(tr("停止日志"));
    ShowLogStatus();
    UpdateBlockTimes();
}

// Runs every 500 ms while a log is on: it closes a frame that has gone silent, flushes, then
// refreshes the shown size. The first step that fails ends the run through LogFailed, which also
// stops the timer.
void TReceiveTools::FlushLog() {
    QString error;
    // A frame whose silence has passed is complete.
    if (assembler_.Open() &&
        QDateTime::currentMSecsSinceEpoch() - lastBlockTime_ > 2 * int64_t{gapMs_} + 100) {
        // With a gap of 20 ms the limit is 2 * 20 + 100 = 140 ms, with 1000 ms it is 2100. Without
        // this step the last frame would stay open until another block arrived.
        assembler_.Close();
        if (!log_.CloseFrame(error)) {
            LogFailed(error);
            return;
        }
    }
    if (!log_.Flush(error)) {
        LogFailed(error);
        return;
    }
    ShowLogStatus();
}

void TReceiveTools::LogFailed(const QString& error) {
    const QString path = QDir::toNativeSeparators(QFileInfo(log_.Path()).absoluteFilePath());
    // The timer stops and the controls change before the dialog opens, so a tick during the dialog
    // cannot report the same failure again. The status is set directly, since ShowLogStatus has no
    // text for a write error.
    flushTimer_->stop();
    ExtLogStart->setText(tr("开始日志"));
    ExtLogStatus->setText(tr("日志：已因写入错误停止"));
    UpdateBlockTimes();
    form_.UserDialogs().ShowException(
        form_.HostWidget(), QStringLiteral("Cannot write file \"%1\". %2").arg(path, error));
}

void TReceiveTools::ShowLogStatus() {
    const bool running = log_.Running();
    // The indicator stands in for the status line, so it shows only while a log runs and the
    // panel's toggle is unchecked.
    ExtLogIndicator->setVisible(running && !form_.PanelToggle()->isChecked());
    if (!running) {
        ExtLogStatus->setText(tr("日志：未运行"));
        ExtLogStatus->setToolTip(QString());
        return;
    }
    const QString path = QDir::toNativeSeparators(log_.Path());
    const QString name = QFileInfo(log_.Path()).fileName();
    const QString size = SizeText(log_.Size());
    // One line each: the file's name gives way (elided, whole in the
    // tooltip), never the size. The end of the name (its time) is the part
    // that tells logs apart.
    const auto fit = [&](QLabel* label, const QString& form) {
        const QFontMetrics fm(label->font());
        // Both values go into one arg call, which replaces the places in a single pass. With two
        // chained calls, a file name containing "%2" would have the size put into it.
        QString whole = form.arg(name, size);
        if (fm.horizontalAdvance(whole) <= label->width()) {
            return whole;
        }
        // Room is what remains after the text without a name. In a label 150 wide whose fixed text
        // takes 90, the name gets 60 and keeps its end. With no room left, the name is dropped and
        // the size stays.
        const int room = label->width() - fm.horizontalAdvance(form.arg(QString(), size));
        return form.arg(room > 0 ? fm.elidedText(name, Qt::ElideLeft, room) : QString(), size);
    };
    ExtLogStatus->setText(fit(ExtLogStatus, tr("日志：正在写入 %1（%2）")));
    ExtLogStatus->setToolTip(path);
    if (ExtLogIndicator->isVisible()) {
        // Comes before the text, because the fitting measures the label's current width.
        PlaceLogIndicator();
        ExtLogIndicator->setText(fit(ExtLogIndicator, tr("日志 %1 %2")));
        ExtLogIndicator->setToolTip(path);
    }
}

void TReceiveTools::PlaceLogIndicator() {
    // Right-aligned with the toggle, in the row above it (the file send's
    // row, which ends before it).
    const QRect t = form_.PanelToggle()->geometry();
    constexpr int kWidth = 150;
    constexpr int kHeight = 23;
    // QRect::right() is the last column inside the rectangle, hence the + 1. For a toggle at x
    // 600, 80 wide, right() is 679 and the label starts at 530, so both end at the same column.
    ExtLogIndicator->setGeometry(t.right() + 1 - kWidth, t.top() - kHeight, kWidth, kHeight);
}

// Follows the toggle when a layout moves it. The event is then passed to the base class and not
// swallowed, so the toggle still handles its own move.
bool TReceiveTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.PanelToggle() && event->type() == QEvent::Move) {
        PlaceLogIndicator();
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Reading: scroll lock and search

void TReceiveTools::ExtScrollLockClick() {
    const bool on = ExtScrollLock->isChecked();
    form_.ReceiveArea()->SetScrollLock(on);
    // Set even while the view is hidden, so that it already agrees with the box when frames are
    // turned on.
    Frames->SetScrollLock(on);
}

bool TReceiveTools::ParseHexBytes(const QString& text, QByteArray& out) {
    out.clear();
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        // toUInt in base 16 also accepts a sign and a "0x" prefix, so these are ruled out by hand:
        // "+5" by its sign, "0x41" and "0D0A" by their length. A single digit passes, so "D A"
        // gives the bytes 0D 0A.
        if (!ok || p.size() > 2 || p.startsWith(QLatin1Char('+')) ||
            p.startsWith(QLatin1Char('-'))) {
            out.clear();
            return false;
        }
        out.append(static_cast<char>(v));
    }
    // Empty or blank text has no parts and so counts as a failure too. On any false result, out is
    // empty and holds no partial bytes.
    return !out.isEmpty();
}

// Turns the query into the bytes the chosen target holds, then searches from the current place. An
// empty field only clears the status in text mode, but in hexadecimal mode it gets the format
// message, since ParseHexBytes refuses it.
bool TReceiveTools::Find(bool backward) {
    const QString query = ExtFind->text();
    QByteArray needle;
    const bool inFrames = ExtFindIn->currentIndex() == 1;
    if (ExtFindHex->isChecked()) {
        if (!ParseHexBytes(query, needle)) {
            ExtFindStatus->setText(tr("十六进制字节格式不对，例如 0D 0A"));
            return false;
        }
        if (!inFrames && form_.ReceiveHex()) {
            // Bytes 0D 0A become the text "0D 0A", in capitals with one blank between them. The
            // frames view is searched for the bytes themselves, so its needle stays as parsed.
            needle = needle.toHex(' ').toUpper();  // the area holds hexadecimal text
        }
    } else {
        QStringEncoder enc = form_.SendEncoder();
        needle = enc.encode(query);
    }
    if (needle.isEmpty()) {
        ExtFindStatus->clear();
        return false;
    }
    bool found = false;
    if (inFrames) {
        found = Frames->Find(needle, backward);
    } else {
        TReceiveArea* area = form_.ReceiveArea();
        const size_t selStart = area->SelectionStart();
        const size_t selEnd = area->SelectionEnd();
        const bool haveSel = selEnd > selStart;
        // With 10 to 12 selected, a forward search starts at 11, so the same match is not found
        // again but an overlapping one can be. A backward search starts at 10. Without a
        // selection, forward starts at the caret and backward at the end of the data.
        const size_t from = backward ? (haveSel ? selStart : area->Size())
                                     : (haveSel ? selStart + 1 : area->CaretPosition());
        int64_t at = FindInPieces(
            area->Pieces(), std::string_view(needle.constData(), needle.size()), from, backward);
        if (at >= 0) {
            found = true;
            // The end is one past the last matching byte. The next search starts from the
            // selection, so ShowMatch has to leave the match selected for repeated presses to move
            // on.
            area->ShowMatch(static_cast<size_t>(at), static_cast<size_t>(at) + needle.size());
        }
    }
    ExtFindStatus->setText(found ? QString() : tr("找不到“%1”").arg(query));
    return found;
}

// ---------------------------------------------------------------------------

QWidget* CreateReceiveTools(IToolHost& host, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("ExtReceivePage"));
    // The pointer is not kept: the page is the parent and deletes the tools with itself.
    new TReceiveTools(host, page);
    return page;
}

}  // namespace ext
