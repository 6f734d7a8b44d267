/*
 * Fills a tab widget with four pages, each made by its own Create function with the tab widget as
 * parent and kept in a member for access from outside.
 */
#include "window/extension/extension_panel.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "window/frm_main.h"

TExtensionPanel::TExtensionPanel(TFrmMain& form, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ExtPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("ExtTabs"));
    layout->addWidget(Tabs);

    ReceivePage = ext::CreateReceiveTools(form, Tabs);
    ConnectionPage = ext::CreateConnectionTools(form, Tabs);
    SendPage = ext::CreateSendTools(form, Tabs);
    CommandPage = ext::CreateCommandTools(form, Tabs);
    Tabs->addTab(ReceivePage, tr("接收"));
    Tabs->addTab(ConnectionPage, tr("连接"));
    Tabs->addTab(SendPage, tr("发送"));
    Tabs->addTab(CommandPage, tr("命令"));
    // Tooltips are set by index and so depend on the order of the addTab calls above; a tab that
    // is moved needs its index changed here too.
    Tabs->setTabToolTip(0, tr("编码、时间戳与帧、日志、锁定滚动"));
    Tabs->setTabToolTip(1, tr("自动重连、DTR/RTS/BREAK、modem 线、流控、线路状态"));
    Tabs->setTabToolTip(2, tr("行尾、回车发送、校验与预览、发送原始文件"));
    Tabs->setTabToolTip(3, tr("命令列表与顺序发送"));
}
