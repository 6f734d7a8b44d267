#include "window/extension/reconnect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <vector>

#include "window/frm_main.h"
#include "window/platform/port_events.h"
#include "window/port_watcher.h"
#include "window/receive_area.h"

namespace {

// The open/close button's caption while a port is open, in the window's
// language.
QString CloseCaption() {
    return TFrmMain::tr("关闭串口");
}

std::string Local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// Identities that name the device itself, not just the port's name: those
// may be found under another name.
bool NamesTheDevice(const std::string& identity) {
    return identity.rfind("usb:", 0) == 0 || identity.rfind("reg:", 0) == 0 ||
           identity.rfind("serialcomm:", 0) == 0;
}

}  // namespace

TReconnect::TReconnect(TFrmMain& form, TPortWatcher& watcher, QCheckBox* box)
    : QObject(box), Form(form), Watcher(&watcher) {
    Retry.setInterval(kRetryMs);
    connect(&Retry, &QTimer::timeout, this, &TReconnect::TryReopen);
    connect(Watcher, &TPortWatcher::PortsChanged, this, [this] { TryReopen(); });
    connect(box, &QCheckBox::toggled, this, &TReconnect::SetOn);
    // After the window's own handling of the click: a port just opened is
    // remembered; 关闭串口 while waiting gives up.
    connect(
        Form.btnSwitch, &QPushButton::clicked, this,
        [this] {
            if (!On) {
                return;
            }
            if (Form.btnSwitch->text() != CloseCaption()) {
                StopWaiting();
            } else if (!IsWaiting) {
                Remember();
            }
        },
        Qt::QueuedConnection);
}

TReconnect::~TReconnect() {
    // The panel goes with the window, after the window's own members: the
    // form is not touched here.
    if (IsWaiting && Watcher) {
        Watcher->Release();
    }
}

void TReconnect::SetOn(bool on) {
    if (on == On) {
        return;
    }
    On = on;
    if (on) {
        Form.OnPortLost = [this] { return OnLost(); };
        if (Form.Comm1->PortHandle() != nullptr) {
            Remember();
        }
        return;
    }
    Form.OnPortLost = nullptr;
    if (IsWaiting) {
        // Giving up: what the window shows for a lost port without reconnect.
        StopWaiting();
        Form.btnSwitchClick();
        Form.edStatus->setText(QStringLiteral(" STATUS: ") + Form.ComboBox1->currentText() +
                               QStringLiteral(" Lost, Port Closed"));
        Form.edStatus->setCursorPosition(0);
    }
}

void TReconnect::Remember() {
    if (Form.Comm1->PortHandle() == nullptr) {
        return;
    }
    Name = Form.ComboBox1->currentText();
    Recorded = portevents::PortIdentity(Form.Comm1->CommName());
}

bool TReconnect::OnLost() {
    if (!On) {
        return false;
    }
    if (IsWaiting) {
        return true;  // both worker threads report the same loss
    }
    Form.Comm1->ClosePort();
    if (Name != Form.ComboBox1->currentText() || Recorded.empty()) {
        // Opened before the box was ticked, or its identity was unknown: the
        // name is all there is to go by.
        Name = Form.ComboBox1->currentText();
        if (Recorded.empty()) {
            Recorded = "name:" + Local(Name);
        }
    }
    IsWaiting = true;
    Form.btnSend->setEnabled(false);
    Form.edStatus->setText(QStringLiteral(" STATUS: ") + Name +
                           QStringLiteral(" Lost, waiting\u2026"));
    Form.edStatus->setCursorPosition(0);
    Watcher->Acquire();
    Retry.start();
    return true;
}

void TReconnect::StopWaiting() {
    if (!IsWaiting) {
        return;
    }
    IsWaiting = false;
    Retry.stop();
    Watcher->Release();
}

void TReconnect::TryReopen() {
    if (!IsWaiting) {
        return;
    }
    if (Form.btnSwitch->text() != CloseCaption()) {
        StopWaiting();  // the user closed it
        return;
    }
    const std::string same = Local(Name);
    const std::string now = portevents::PortIdentity(same);
    auto matches = [this](const std::string& identity) {
        return !identity.empty() && (identity == Recorded || Recorded == "name:" + Local(Name));
    };
    QString found;
    if (matches(now)) {
        found = Name;
    } else if (NamesTheDevice(Recorded)) {
        std::vector<std::string> names;
        if (Form.PortList() && Form.PortList()(names)) {
            for (const std::string& n : names) {
                if (n != same && portevents::PortIdentity(n) == Recorded) {
                    found = QString::fromLocal8Bit(n.c_str());
                    break;
                }
            }
        }
    }
    if (found.isEmpty()) {
        return;
    }
    Form.Comm1->SetCommName(Local(found));
    if (!Form.ReopenPort()) {
        Form.Comm1->SetCommName(same);
        return;  // back, but not ready yet: the next look tries again
    }
    StopWaiting();
    ++Count;
    if (found != Name) {
        QComboBox* box = Form.ComboBox1;
        if (box->findText(found) < 0) {
            box->addItem(found);
        }
        box->setCurrentIndex(box->findText(found));
        Name = found;
    }
    Form.btnSend->setEnabled(true);
    MarkGap();
    Form.edStatus->setText(QStringLiteral(" STATUS: ") + Name + QStringLiteral(" Reconnected ") +
                           QString::number(Form.Comm1->BaudRate()) + QLatin1Char(' ') +
                           Form.ComboBox3->currentText() + QLatin1Char(' ') +
                           Form.ComboBox4->currentText() + QLatin1Char(' ') +
                           Form.ComboBox5->currentText());
    Form.edStatus->setCursorPosition(0);
}

void TReconnect::MarkGap() {
    if (!Form.ShowData) {
        return;
    }
    TReceiveArea* area = Form.Memo1;
    QByteArray mark;
    char last = '\n';
    if (area->Size() > 0) {
        area->Copy(area->Size() - 1, 1, &last);
    }
    if (last != '\n') {
        mark += "\r\n";
    }
    mark += tr("[重连 %1]")
                .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")))
                .toLocal8Bit();
    mark += "\r\n";
    area->Append(mark.constData(), static_cast<size_t>(mark.size()));
    area->ScrollToEnd();
}
