// SPDX-License-Identifier: GPL-3.0-or-later
// TCommandTools: the 命令 page of the extension panel. The command list
// (命令列表): named entries sent by a double click, the 发送 button or F2-F12
// for the first eleven; a sequence of the checked entries with their delays,
// once or repeating; an editor for adding and changing entries; reordering
// by drag; import and export as a JSON file (command_list.h).
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "window/extension/command_list.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QSpinBox;
class QTimer;
class IToolHost;

class TCommandTools : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShortcuts = 11;  // F2..F12

    TCommandTools(IToolHost& host, QWidget* parent);

    QListWidget* lstCommands = nullptr;
    QPushButton* btnCmdSend = nullptr;    // 发送 (the current entry)
    QPushButton* btnSeqStart = nullptr;   // 顺序发送
    QPushButton* btnSeqStop = nullptr;    // 停止
    QCheckBox* cbSeqRepeat = nullptr;     // 循环
    QPushButton* btnCmdImport = nullptr;  // 导入...
    QPushButton* btnCmdExport = nullptr;  // 导出...
    // The editor.
    QLineEdit* edCmdName = nullptr;
    QPlainTextEdit* edCmdText = nullptr;
    QCheckBox* cbCmdHex = nullptr;
    QComboBox* cbCmdEnding = nullptr;
    QComboBox* cbCmdChecksum = nullptr;
    QSpinBox* spCmdDelay = nullptr;
    QPushButton* btnCmdAdd = nullptr;     // 添加
    QPushButton* btnCmdUpdate = nullptr;  // 修改
    QPushButton* btnCmdDelete = nullptr;  // 删除
    QLabel* lbCmdStatus = nullptr;

    // The entries in the list's order.
    const std::vector<TCommandEntry>& Entries() const { return List; }
    void SetEntries(std::vector<TCommandEntry> entries);

    // Sends entry `index`; false (and a message in the status line) when the
    // port did not take all of it.
    bool SendEntry(int index);
    // The sequence: the checked entries in order, each followed by its delay.
    void StartSequence();
    void StopSequence(const QString& why = QString());
    bool SequenceRunning() const;
    uint64_t SequenceSends() const { return SeqSends; }

    // Editor actions on the current entry.
    void AddFromEditor();
    void UpdateFromEditor();
    void DeleteCurrent();

    // Import and export: true on success; on failure a message is shown and
    // the list is unchanged. Importing over a list with entries asks whether
    // to replace them or add after them (or neither: false, unchanged). After
    // an import the editor shows the list's current entry.
    bool Import(const QString& path);
    bool Export(const QString& path);
    // Where the export goes (default: a save dialog); tests replace it.
    std::function<QString()> AskExportName;

  private:
    void Rebuild();
    void SyncFromWidget();
    void LoadEditor(int index);
    // Makes `row` the current entry (-1: none) and loads it into the editor.
    void ShowEntry(int row);
    TCommandEntry FromEditor() const;
    // False, with a message, for a hex entry with characters the hex rules
    // would skip.
    bool EditorSendsWhatItSays(const TCommandEntry& e);
    void SequenceStep();
    void ShowStatus(const QString& text);

    IToolHost& Form;
    std::vector<TCommandEntry> List;
    std::vector<uint64_t> Ids;  // List's entries' ids, kept on the items for drag and drop
    uint64_t NextId = 1;
    bool Rebuilding = false;
    QShortcut* Shortcuts[kShortcuts] = {};
    QTimer* SeqTimer = nullptr;
    QElapsedTimer SeqClock;
    qint64 SeqDue = 0;  // when the next entry is due, on SeqClock
    size_t SeqPos = 0;
    uint64_t SeqSends = 0;
};
