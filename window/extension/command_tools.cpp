// SPDX-License-Identifier: GPL-3.0-or-later
// The command tools of the extension panel.
#include "window/extension/command_tools.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "window/extension/extension_panel.h"
#include "window/extension/send_tools.h"
#include "window/send_area.h"
#include "window/session/port_session.h"
#include "window/session/tool_host.h"

namespace {

// Runs the command page: a list of entries over an editor, sending one entry by button, double
// click or function key, or the checked ones as a timed sequence, with import and export. List
// holds the entries and Ids runs parallel to it; the list widget is a view refilled by Rebuild(),
// whose items carry their ids so that SyncFromWidget() can read the order after a drag. Code that
// adds, removes or reorders entries must treat both vectors alike and then call Rebuild(). A
// sequence lives on the single-shot SeqTimer: SequenceStep() sends through SendEntry() and arms
// the timer again.
constexpr int kIdRole = Qt::UserRole + 1;
QString ItemCaption(int row, const TCommandEntry& e) {
    QString text = e.Text.left(40);
    // Done before ShownText(), which would otherwise write a line break as \x0A.
    text.replace(QLatin1Char('\n'), QChar(0x23CE));
    // The key number follows the row, as the shortcuts do: row 0 is F2, row 3 is F5. A hex entry
    // "AT" holding "41 54" in row 0 reads "F2  AT [HEX] — 41 54".
    const QString key =
        row < TCommandTools::kShortcuts ? QStringLiteral("F%1  ").arg(row + 2) : QString();
    return QStringLiteral("%1%2%3 — %4")
        .arg(key, ShownText(e.Name), e.Hex ? QStringLiteral(" [HEX]") : QString(), ShownText(text));
}

}  // namespace

namespace ext {

QWidget* CreateCommandTools(IToolHost& host, QWidget* parent) {
    return new TCommandTools(host, parent);
}

}  // namespace ext

TCommandTools::TCommandTools(IToolHost& host, QWidget* parent) : QWidget(parent), Form(host) {
    setObjectName(QStringLiteral("ExtCommandPage"));
    auto* layout = ext::ScrolledLayout(this);

    // The caption, with import and export at its right.
    auto* head = new QHBoxLayout();
    head->addWidget(new QLabel(tr("命令列表"), this));
    head->addStretch(1);
    btnCmdImport = new QPushButton(tr("导入..."), this);
    btnCmdImport->setObjectName(QStringLiteral("btnCmdImport"));
    btnCmdExport = new QPushButton(tr("导出..."), this);
    btnCmdExport->setObjectName(QStringLiteral("btnCmdExport"));
    head->addWidget(btnCmdImport);
    head->addWidget(btnCmdExport);
    layout->addLayout(head);
    lstCommands = new ext::TRoomTaker<QListWidget>(this);
    lstCommands->setObjectName(QStringLiteral("lstCommands"));
    lstCommands->setDragDropMode(QAbstractItemView::InternalMove);
    lstCommands->setDefaultDropAction(Qt::MoveAction);
    lstCommands->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCommands->setToolTip(tr("双击或按 F2–F12 发送；勾选的命令参与顺序发送；拖动调整顺序"));
    lstCommands->setMinimumHeight(80);
    layout->addWidget(lstCommands, 1);

    auto* row1 = new QHBoxLayout();
    btnCmdSend = new QPushButton(tr("发送"), this);
    btnCmdSend->setObjectName(QStringLiteral("btnCmdSend"));
    btnSeqStart = new QPushButton(tr("顺序发送"), this);
    btnSeqStart->setObjectName(QStringLiteral("btnSeqStart"));
    btnSeqStart->setToolTip(tr("按顺序发送勾选的命令，每条之后等待其延时"));
    cbSeqRepeat = new QCheckBox(tr("循环"), this);
    cbSeqRepeat->setObjectName(QStringLiteral("cbSeqRepeat"));
    btnSeqStop = new QPushButton(tr("停止"), this);
    btnSeqStop->setObjectName(QStringLiteral("btnSeqStop"));
    // This button's enabled state is also the flag SequenceRunning() reads, so nothing but
    // starting and stopping a sequence may change it.
    btnSeqStop->setEnabled(false);
    row1->addWidget(btnCmdSend);
    row1->addWidget(btnSeqStart);
    row1->addWidget(cbSeqRepeat);
    row1->addWidget(btnSeqStop);
    layout->addLayout(row1);

    auto* editor = new QFormLayout();
    edCmdName = new QLineEdit(this);
    edCmdName->setObjectName(QStringLiteral("edCmdName"));
    // The same limit that reading a file enforces, so a name typed here can be read back after an
    // export.
    edCmdName->setMaxLength(static_cast<int>(kMaxCommandName));
    editor->addRow(tr("名称"), edCmdName);
    edCmdText = new TSendArea(this);  // plain text only, as the send area
    edCmdText->setObjectName(QStringLiteral("edCmdText"));
    edCmdText->setMaximumHeight(60);
    editor->addRow(tr("内容"), edCmdText);
    cbCmdHex = new QCheckBox(tr("十六进制"), this);
    cbCmdHex->setObjectName(QStringLiteral("cbCmdHex"));
    editor->addRow(QString(), cbCmdHex);
    cbCmdEnding = new QComboBox(this);
    cbCmdEnding->setObjectName(QStringLiteral("cbCmdEnding"));
    // Items are added in the order of the enum, because LoadEditor() and FromEditor() convert
    // between index and value by a plain cast. The checksum box below depends on the same order.
    for (int i = 0; i < kLineEndings; ++i) {
        cbCmdEnding->addItem(LineEndingName(static_cast<TLineEnding>(i)));
    }
    editor->addRow(tr("行尾"), cbCmdEnding);
    cbCmdChecksum = new QComboBox(this);
    cbCmdChecksum->setObjectName(QStringLiteral("cbCmdChecksum"));
    for (int i = 0; i < kChecksumKinds; ++i) {
        cbCmdChecksum->addItem(ChecksumName(static_cast<TChecksum>(i)));
    }
    editor->addRow(tr("校验"), cbCmdChecksum);
    spCmdDelay = new QSpinBox(this);
    spCmdDelay->setObjectName(QStringLiteral("spCmdDelay"));
    spCmdDelay->setRange(0, kMaxCommandDelayMs);
    spCmdDelay->setSuffix(QStringLiteral(" ms"));
    spCmdDelay->setToolTip(tr("顺序发送时这条命令之后的等待"));
    editor->addRow(tr("延时"), spCmdDelay);
    layout->addLayout(editor);

    auto* row2 = new QHBoxLayout();
    btnCmdAdd = new QPushButton(tr("添加"), this);
    btnCmdAdd->setObjectName(QStringLiteral("btnCmdAdd"));
    btnCmdUpdate = new QPushButton(tr("修改"), this);
    btnCmdUpdate->setObjectName(QStringLiteral("btnCmdUpdate"));
    btnCmdDelete = new QPushButton(tr("删除"), this);
    btnCmdDelete->setObjectName(QStringLiteral("btnCmdDelete"));
    for (QPushButton* b : {btnCmdAdd, btnCmdUpdate, btnCmdDelete}) {
        row2->addWidget(b);
    }
    row2->addStretch(1);
    layout->addLayout(row2);
    lbCmdStatus = new QLabel(this);
    lbCmdStatus->setObjectName(QStringLiteral("lbCmdStatus"));
    lbCmdStatus->setWordWrap(true);
    // Names, paths and error texts end up in this label; without this Qt would guess the format
    // and could render one of them as markup.
    lbCmdStatus->setTextFormat(Qt::PlainText);
    layout->addWidget(lbCmdStatus);

    SeqTimer = new QTimer(this);
    // Single-shot because each step works out its own wait and starts the timer again; a step that
    // does not do so ends the sequence.
    SeqTimer->setSingleShot(true);
    SeqTimer->setTimerType(Qt::PreciseTimer);
    connect(SeqTimer, &QTimer::timeout, this, &TCommandTools::SequenceStep);

    for (int i = 0; i < kShortcuts; ++i) {
        // The shortcut belongs to the host widget and acts in its whole window, so the keys work
        // while the focus is outside this page. The connection below has the page as its context
        // and ends with it.
        Shortcuts[i] = new QShortcut(QKeySequence(Qt::Key_F2 + i), Form.HostWidget());
        Shortcuts[i]->setContext(Qt::WindowShortcut);
        Shortcuts[i]->setEnabled(false);  // only while entry i exists
        connect(Shortcuts[i], &QShortcut::activated, this, [this, i] { SendEntry(i); });
    }

    connect(lstCommands, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { SendEntry(lstCommands->row(item)); });
    connect(lstCommands, &QListWidget::currentRowChanged, this, &TCommandTools::LoadEditor);
    connect(lstCommands, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = lstCommands->row(item);
        // While the widget is being refilled its rows need not match List, so changes are ignored
        // then. Otherwise a click on the check box is stored at once, without a rebuild.
        if (!Rebuilding && row >= 0 && static_cast<size_t>(row) < List.size()) {
            List[static_cast<size_t>(row)].Checked = item->checkState() == Qt::Checked;
        }
    });
    // Put off to the next turn of the event loop: SyncFromWidget() ends in Rebuild(), which clears
    // the widget, and that must not happen while the move is still being carried out.
    connect(lstCommands->model(), &QAbstractItemModel::rowsMoved, this,
            [this] { QTimer::singleShot(0, this, &TCommandTools::SyncFromWidget); });
    connect(btnCmdSend, &QPushButton::clicked, this,
            [this] { SendEntry(lstCommands->currentRow()); });
    connect(btnSeqStart, &QPushButton::clicked, this, &TCommandTools::StartSequence);
    // clicked() carries a bool, while StopSequence() takes a reason text; the lambda calls it with
    // the default one.
    connect(btnSeqStop, &QPushButton::clicked, this, [this] { StopSequence(); });
    connect(btnCmdAdd, &QPushButton::clicked, this, &TCommandTools::AddFromEditor);
    connect(btnCmdUpdate, &QPushButton::clicked, this, &TCommandTools::UpdateFromEditor);
    connect(btnCmdDelete, &QPushButton::clicked, this, &TCommandTools::DeleteCurrent);
    connect(btnCmdImport, &QPushButton::clicked, this, [this] {
        const QString name = Form.UserDialogs().GetOpenFileName(Form.HostWidget());
        if (!name.isEmpty()) {
            Import(name);
        }
    });
    // Kept as a replaceable function, so that the name can come from somewhere other than this
    // dialog. The export button treats an unset function like a cancelled dialog.
    AskExportName = [this] {
        return QFileDialog::getSaveFileName(Form.HostWidget(), tr("导出命令列表"), QString(),
                                            tr("命令列表 (*.json)"));
    };
    connect(btnCmdExport, &QPushButton::clicked, this, [this] {
        const QString name = AskExportName ? AskExportName() : QString();
        if (!name.isEmpty()) {
            Export(name);
        }
    });
    Rebuild();
}

void TCommandTools::SetEntries(std::vector<TCommandEntry> entries) {
    // First of all, since SeqPos is a row of the old list.
    StopSequence();
    List = std::move(entries);
    Ids.clear();
    for (size_t i = 0; i < List.size(); ++i) {
        // NextId runs on and is not reset, so a new entry does not get the id of an earlier one.
        Ids.push_back(NextId++);
    }
    Rebuild();
    ShowEntry(List.empty() ? -1 : 0);
}

void TCommandTools::ShowEntry(int row) {
    // The list's current entry and the editor agree, also when the row
    // number stays and its entry changed under it.
    lstCommands->setCurrentRow(row);
    // With -1 the editor keeps its contents, so the fields of the last entry deleted can still be
    // added again.
    if (row >= 0) {
        LoadEditor(row);
    }
}

void TCommandTools::Rebuild() {
    Rebuilding = true;
    // Read before clear(), which drops the current row.
    const int current = lstCommands->currentRow();
    lstCommands->clear();
    for (size_t i = 0; i < List.size(); ++i) {
        auto* item = new QListWidgetItem(ItemCaption(static_cast<int>(i), List[i]));
        // Without the drop flag on the items a drag lands between two of them, not on one.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable |
                       Qt::ItemIsDragEnabled);
        item->setCheckState(List[i].Checked ? Qt::Checked : Qt::Unchecked);
        item->setData(kIdRole, QVariant::fromValue<qulonglong>(Ids[i]));
        lstCommands->addItem(item);
    }
    for (int i = 0; i < kShortcuts; ++i) {
        Shortcuts[i]->setEnabled(static_cast<size_t>(i) < List.size());
    }
    // The row can be past the end when the list has become shorter; then no row is restored, and
    // callers such as DeleteCurrent() choose one through ShowEntry().
    if (current >= 0 && current < lstCommands->count()) {
        lstCommands->setCurrentRow(current);
    }
    // Must be reset before the call below, because LoadEditor() returns at once while it is set.
    Rebuilding = false;
    // The entry at the current row may be another one now.
    LoadEditor(lstCommands->currentRow());
}

void TCommandTools::SyncFromWidget() {
    // After a drag: the items' order is the new order of the entries.
    std::vector<TCommandEntry> list;
    std::vector<uint64_t> ids;
    for (int row = 0; row < lstCommands->count(); ++row) {
        const uint64_t id = lstCommands->item(row)->data(kIdRole).toULongLong();
        const auto it = std::find(Ids.begin(), Ids.end(), id);
        if (it == Ids.end()) {
            continue;
        }
        const size_t at = static_cast<size_t>(it - Ids.begin());
        // Copied, not moved: List has to stay whole in case the sizes differ below.
        list.push_back(List[at]);
        ids.push_back(id);
    }
    // The new order is taken only if each entry was found again; otherwise Rebuild() puts the
    // widget back to the old one. With ids 1, 2, 3 and the last item dragged to the top, the items
    // read 3, 1, 2 and List follows.
    if (list.size() == List.size()) {
        List = std::move(list);
        Ids = std::move(ids);
    }
    Rebuild();
}

// Rows outside the list, -1 included, leave the editor as it is. Checked is not shown here; it
// lives in the item's check box.
void TCommandTools::LoadEditor(int index) {
    if (Rebuilding || index < 0 || static_cast<size_t>(index) >= List.size()) {
        return;
    }
    const TCommandEntry& e = List[static_cast<size_t>(index)];
    edCmdName->setText(e.Name);
    edCmdText->setPlainText(e.Text);
    cbCmdHex->setChecked(e.Hex);
    cbCmdEnding->setCurrentIndex(static_cast<int>(e.Ending));
    cbCmdChecksum->setCurrentIndex(static_cast<int>(e.Checksum));
    spCmdDelay->setValue(e.DelayMs);
}

// Checked keeps its default of true, which suits a new entry; UpdateFromEditor() must put the
// stored value back.
TCommandEntry TCommandTools::FromEditor() const {
    TCommandEntry e;
    e.Name = edCmdName->text();
    e.Text = edCmdText->toPlainText();
    e.Hex = cbCmdHex->isChecked();
    // A combo box without a current item reports -1, which is taken as its first item.
    e.Ending = static_cast<TLineEnding>(std::max(0, cbCmdEnding->currentIndex()));
    e.Checksum = static_cast<TChecksum>(std::max(0, cbCmdChecksum->currentIndex()));
    e.DelayMs = spCmdDelay->value();
    return e;
}

bool TCommandTools::EditorSendsWhatItSays(const TCommandEntry& e) {
    // As the import: a hex entry holds hex digits and what separates them.
    if (!e.Hex) {
        return true;
    }
    const TSendBytes bytes = CommandBytes(e);
    if (bytes.IgnoredCount == 0) {
        return true;
    }
    // An index into e.Text counted from 0, hence the + 1 in the message: for "4G" it is 1 and the
    // message names the 2nd character.
    const qsizetype first = bytes.Ignored.front();
    ShowStatus(tr("十六进制命令含非十六进制字符“%1”（第 %2 个字符），未保存")
                   .arg(ShownText(e.Text.mid(first, 1)))
                   .arg(first + 1));
    return false;
}

void TCommandTools::AddFromEditor() {
    TCommandEntry e = FromEditor();
    if (!EditorSendsWhatItSays(e)) {
        return;
    }
    if (e.Name.isEmpty()) {
        e.Name = tr("命令 %1").arg(List.size() + 1);
    }
    List.push_back(e);
    Ids.push_back(NextId++);
    // This reloads the editor from the entry that was current before; selecting the new row
    // afterwards brings the added entry back into it. `e` was taken from the fields before either
    // happens.
    Rebuild();
    lstCommands->setCurrentRow(static_cast<int>(List.size()) - 1);
}

void TCommandTools::UpdateFromEditor() {
    const int row = lstCommands->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= List.size()) {
        return;
    }
    TCommandEntry e = FromEditor();
    if (!EditorSendsWhatItSays(e)) {
        return;
    }
    // The editor has no field for this, so without the line each update would check the entry
    // again. The id also stays, as it is still the same entry.
    e.Checked = List[static_cast<size_t>(row)].Checked;
    List[static_cast<size_t>(row)] = e;
    Rebuild();
}

void TCommandTools::DeleteCurrent() {
    const int row = lstCommands->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= List.size()) {
        return;
    }
    // The rows after the deleted one move up, which would make SeqPos point at the wrong entry.
    StopSequence();
    List.erase(List.begin() + row);
    Ids.erase(Ids.begin() + row);
    Rebuild();
    // Stays on the same row, or on the new last one: deleting row 2 of 3 selects row 1, and
    // deleting the only entry gives -1.
    ShowEntry(std::min(row, static_cast<int>(List.size()) - 1));
}

bool TCommandTools::SendEntry(int index) {
    if (index < 0 || static_cast<size_t>(index) >= List.size()) {
        return false;
    }
    const TCommandEntry& e = List[static_cast<size_t>(index)];
    const QByteArray bytes = CommandBytes(e, ext::TextEncoding(Form)).Bytes;
    // Nothing to send counts as sent, even with the port closed, so a sequence passes over such an
    // entry and still waits its delay.
    if (bytes.isEmpty()) {
        return true;
    }
    if (!ext::WriteToPort(Form, bytes)) {
        // SequenceStep() quotes this text as the reason for stopping, so it has to be set before
        // false is returned.
        ShowStatus(!Form.Session().IsOpen()
                       ? tr("“%1”未发送：端口未打开").arg(ShownText(e.Name))
                       : tr("“%1”未全部发送：端口的发送队列已满").arg(ShownText(e.Name)));
        return false;
    }
    return true;
}

bool TCommandTools::SequenceRunning() const {
    return btnSeqStop->isEnabled();
}

void TCommandTools::StartSequence() {
    if (SequenceRunning()) {
        return;
    }
    if (std::none_of(List.begin(), List.end(), [](const TCommandEntry& e) { return e.Checked; })) {
        ShowStatus(tr("没有勾选的命令"));
        return;
    }
    SeqPos = 0;
    SeqSends = 0;
    SeqClock.start();
    // Times are milliseconds on SeqClock, and the first entry is due at 0, the moment of the
    // start.
    SeqDue = 0;
    btnSeqStart->setEnabled(false);
    btnSeqStop->setEnabled(true);
    ShowStatus(tr("顺序发送中"));
    SeqTimer->start(0);
}

void TCommandTools::StopSequence(const QString& why) {
    // Doing nothing when idle lets SetEntries(), DeleteCurrent() and Import() call this without
    // asking, and without a stop message for a sequence that never ran.
    if (!SequenceRunning()) {
        return;
    }
    SeqTimer->stop();
    btnSeqStart->setEnabled(true);
    btnSeqStop->setEnabled(false);
    ShowStatus(why.isEmpty() ? tr("顺序发送已停止（发送 %1 条）").arg(SeqSends) : why);
}

void TCommandTools::SequenceStep() {
    // The next checked entry from SeqPos on, wrapping when repeating.
    size_t i = SeqPos;
    while (i < List.size() && !List[i].Checked) {
        ++i;
    }
    if (i >= List.size()) {
        // SeqPos == 0 means the search covered the whole list and found nothing checked, for
        // instance after the last check mark was removed during the run. Without this test
        // repeating would call itself without end.
        if (!cbSeqRepeat->isChecked() || SeqPos == 0) {
            StopSequence(tr("顺序发送完成（发送 %1 条）").arg(SeqSends));
            return;
        }
        SeqPos = 0;
        // With three entries of which 0 and 2 are checked, SeqPos is 3 after the second send; it
        // goes back to 0 and this call finds entry 0. It goes one level deep at most, as the test
        // above ends a search from 0 that finds nothing.
        SequenceStep();
        return;
    }
    if (!SendEntry(static_cast<int>(i))) {
        // The label still holds SendEntry()'s reason here; it is read into the new text before
        // StopSequence() overwrites it.
        StopSequence(tr("顺序发送停止于第 %1 条“%2”：%3")
                         .arg(i + 1)
                         .arg(ShownText(List[i].Name), lbCmdStatus->text()));
        return;
    }
    ++SeqSends;
    SeqPos = i + 1;
    // Delays count from when each entry was due, so that they do not add up
    // the timer's lateness; after a stall the schedule restarts from now
    // instead of sending a burst to catch up.
    const qint64 now = SeqClock.elapsed();
    SeqDue += List[i].DelayMs;
    // Lateness up to 100 ms is made up by shorter waits. With SeqDue at 200 and `now` at 500 the
    // schedule moves to 500 and the next step follows at once.
    if (SeqDue < now - 100) {
        SeqDue = now;
    }
    // An entry due at 0 with a delay of 100 that was sent by 3 ms leaves a wait of 97 ms.
    SeqTimer->start(static_cast<int>(std::max<qint64>(0, SeqDue - now)));
}

bool TCommandTools::Import(const QString& path) {
    QFile file(path);
    QString error;
    std::vector<TCommandEntry> entries;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (file.size() > kMaxCommandFileBytes) {
        // The size is tested before readAll(), so a file over the limit is not loaded into memory.
        error = tr("文件大于 %1 字节").arg(kMaxCommandFileBytes);
    } else {
        const QByteArray data = file.readAll();
        // readAll() has no failure result of its own and may return only part of the data, so the
        // file's error state decides.
        if (file.error() != QFileDevice::NoError) {
            error = file.errorString();
        } else {
            // The result can be dropped because `error` starts empty and is filled on failure;
            // from here on a non-empty `error` is what marks the import as failed.
            CommandsFromJson(data, entries, error);
        }
    }
    // Over a list that has entries: replace them, add after them, or leave
    // the list as it is.
    bool append = false;
    if (error.isEmpty() && !List.empty()) {
        const int answer = Form.UserDialogs().Choose(
            Form.HostWidget(),
            tr("命令列表中已有 %1 条命令。用导入的 %2 条命令替换它们，还是追加在后面？")
                .arg(List.size())
                .arg(entries.size()),
            tr("导入命令列表"), {tr("替换"), tr("追加"), tr("取消")});
        // Anything but the first two buttons cancels. That includes Esc, which stands for the last
        // one, and a dialogs object that does not implement Choose(), which answers 2 here.
        if (answer != 0 && answer != 1) {
            ShowStatus(tr("导入已取消，命令列表未变"));
            return false;
        }
        append = answer == 1;
        // Tested before List is touched. 9990 entries and 20 more make 10010 and are refused;
        // replacing needs no such test, as the reader has already held the file to the limit.
        if (append && List.size() + entries.size() > kMaxCommands) {
            error = tr("追加后将有 %1 条命令，多于 %2 条")
                        .arg(List.size() + entries.size())
                        .arg(kMaxCommands);
        }
    }
    if (!error.isEmpty()) {
        const QString message =
            tr("无法导入命令列表“%1”。%2").arg(QDir::toNativeSeparators(path), error);
        ShowStatus(message);
        Form.UserDialogs().ShowException(Form.HostWidget(), message);
        return false;
    }
    if (append) {
        StopSequence();
        const int first = static_cast<int>(List.size());
        for (TCommandEntry& e : entries) {
            List.push_back(std::move(e));
            Ids.push_back(NextId++);
        }
        Rebuild();
        // `first` is the row of the first added entry. If the file held none, that row does not
        // exist and the last old entry is shown.
        ShowEntry(first < static_cast<int>(List.size()) ? first : first - 1);
        ShowStatus(tr("已追加 %1 条命令，共 %2 条").arg(List.size() - first).arg(List.size()));
        return true;
    }
    SetEntries(std::move(entries));
    // Set after SetEntries(), which may write its own message when it stops a running sequence.
    ShowStatus(tr("已导入 %1 条命令").arg(List.size()));
    return true;
}

bool TCommandTools::Export(const QString& path) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray data = CommandsToJson(List);
    // Each step runs only if the one before succeeded; a short write never reaches commit(), and
    // the temporary file is discarded when `file` goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString message = tr("无法导出命令列表到“%1”。%2")
                                    .arg(QDir::toNativeSeparators(path), file.errorString());
        ShowStatus(message);
        Form.UserDialogs().ShowException(Form.HostWidget(), message);
        return false;
    }
    ShowStatus(tr("已导出 %1 条命令").arg(List.size()));
    return true;
}

void TCommandTools::ShowStatus(const QString& text) {
    lbCmdStatus->setText(ext::Breakable(text));
}
