// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/extension/extension_panel.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The tabs in their order: a new tool is one entry here (and its folder
// entry in window/CMakeLists.txt).
struct TToolTab {
    QWidget* (*Create)(IToolHost& host, QWidget* parent);
    // The panel member that receives the page: the constructor writes it through this pointer
    // after Create returns, and reads it back through the same entry to add the tab.
    QWidget* TExtensionPanel::*Page;
    // Caption and Tip hold source text that QT_TRANSLATE_NOOP merely marks; the constructor's tr()
    // translates it, so the marked context has to stay TExtensionPanel.
    const char* Caption;
    const char* Tip;
};
const TToolTab kTools[] = {
    {ext::CreateReceiveTools, &TExtensionPanel::ReceivePage,
     QT_TRANSLATE_NOOP("TExtensionPanel", "接收"),
     QT_TRANSLATE_NOOP("TExtensionPanel", "编码、时间戳与帧、日志、锁定滚动")},
    {ext::CreateConnectionTools, &TExtensionPanel::ConnectionPage,
     QT_TRANSLATE_NOOP("TExtensionPanel", "连接"),
     QT_TRANSLATE_NOOP("TExtensionPanel", "自动重连、DTR/RTS/BREAK、modem 线、流控、线路状态")},
    {ext::CreateSendTools, &TExtensionPanel::SendPage, QT_TRANSLATE_NOOP("TExtensionPanel", "发送"),
     QT_TRANSLATE_NOOP("TExtensionPanel", "行尾、回车发送、校验与预览、发送原始文件")},
    {ext::CreateCommandTools, &TExtensionPanel::CommandPage,
     QT_TRANSLATE_NOOP("TExtensionPanel", "命令"),
     QT_TRANSLATE_NOOP("TExtensionPanel", "命令列表与顺序发送")},
};

}  // namespace

namespace ext {

QVBoxLayout* ScrolledLayout(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("ExtPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("ExtPageContent"));
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return new QVBoxLayout(content);
}

// Counts the characters since the last place a line could break and inserts a zero-width space
// when the count gets too high. With `longest` 24, a separator gives a break from 8 characters on:
// in "C:/folder/name" the first slash is at 3 and gets none, the second is at 10 and gets one.
QString Breakable(const QString& text, int longest) {
    constexpr char16_t kZeroWidthSpace = 0x200B;
    QString out;
    out.reserve(text.size());
    int run = 0;  // characters since the last break opportunity
    for (const QChar c : text) {
        if (c.unicode() == kZeroWidthSpace) {
            // Earlier break marks are dropped and worked out anew, so passing a result through
            // again does not pile them up.
            continue;
        }
        out.append(c);
        // Blanks, and the CJK scripts, which break between any two characters.
        if (c.isSpace() || c.unicode() >= 0x2E80) {
            // Surrogate halves lie above 0x2E80 too, so no break is put between the two halves of
            // a pair.
            run = 0;
            continue;
        }
        ++run;
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
        if (run >= longest || (separator && run >= longest / 3)) {
            out.append(QChar(kZeroWidthSpace));
            run = 0;
        }
    }
    return out;
}

}  // namespace ext

TExtensionPanel::TExtensionPanel(IToolHost& host, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExtPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("ExtTabs"));
    layout->addWidget(Tabs);

    // All pages exist and are stored in their members before the first tab is added.
    for (const TToolTab& tool : kTools) {
        this->*tool.Page = tool.Create(host, Tabs);
    }
    for (const TToolTab& tool : kTools) {
        const int at = Tabs->addTab(this->*tool.Page, tr(tool.Caption));
        Tabs->setTabToolTip(at, tr(tool.Tip));
    }
}

TExtensionPanel* AttachExtensionPanel(IToolHost& host) {
    auto* panel = new TExtensionPanel(host, host.HostWidget());
    host.SetSidePanel(panel, TExtensionPanel::kWidth);
    return panel;
}

// Relies on the object name set in the constructor and on the panel being a direct child of
// `window`; a panel moved deeper into the widget tree would not be found.
TExtensionPanel* ExtensionPanelOf(const QWidget& window) {
    return window.findChild<TExtensionPanel*>(QStringLiteral("ExtPanel"),
                                              Qt::FindDirectChildrenOnly);
}
