// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows' own port list (the SERIALCOMM registry key) and the
// Win32 backend: COM5 (ZCOM_TEST_COM), a Linux pseudo-terminal with
// tests/win32/pty_peer.c on its far end, registered by scripts/test-wine.sh.
// Listed, opened, a known stream received exactly, text and hex sent (the
// device echoes), bytes in the system's code page shown as Chinese, saved,
// closed.
//
//   ZCOM_TEST_COM  the port's name (without it the test skips)
//   ZCOM_TEST_ACP  the code page the system must have (936 in the Wine lane)
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "serial/platform/platform.h"
#include "tests/window/window_fixtures.h"
#include "window/extension/extension_panel.h"
#include "window/receive_area.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetOpenFileName
#undef MessageBox

namespace {

// Byte i of the peer's burst ESC B "n s" LF.
std::string Burst(size_t n, unsigned seed) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<char>((seed + 7 * i) & 0xFF);
    }
    return b;
}

// Sends the send area's text with the window's own button, in hex or not.
void Send(TFrmMain& w, const QString& text, bool hex) {
    w.cbsendHex->setChecked(hex);
    w.Memo2->setPlainText(text);
    QTest::mouseClick(w.btnSend, Qt::LeftButton);
}

}  // namespace

class ComWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void portListedOpenedCarriesDataAndCloses();
};

void ComWindowTest::portListedOpenedCarriesDataAndCloses() {
    const QString port = qEnvironmentVariable("ZCOM_TEST_COM");
    if (port.isEmpty()) {
        QSKIP("ZCOM_TEST_COM names no port");
    }
    const QString acp = qEnvironmentVariable("ZCOM_TEST_ACP");
    if (!acp.isEmpty()) {
        QCOMPARE(QString::number(GetACP()), acp);
    }
    const QByteArray zhongwen = SystemCode() == SystemCodePage::Gbk    ? "\xD6\xD0\xCE\xC4"
                                : SystemCode() == SystemCodePage::Utf8 ? "\xE4\xB8\xAD\xE6\x96\x87"
                                                                       : "";
    QVERIFY2(!zhongwen.isEmpty(), "needs a UTF-8 or GBK system code page");

    FakeDialogs dialogs;
    TFrmMain w(plat::SystemPlatform(), dialogs);  // the registry's port list
    AttachExtensionPanel(w);
    QVERIFY(w.ComboBox1->findText(port) >= 0);
    Choose(w.ComboBox1, port);
    Choose(w.ComboBox2, QStringLiteral("115200"));
    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(w.Comm1->PortHandle() != nullptr);
    QCOMPARE(w.edStatus->text(), QStringLiteral(" STATUS: %1 Opened 115200 None 8 1").arg(port));
    QVERIFY(w.btnSend->isEnabled());
    w.cbAutoClean->setChecked(false);

    // A known stream from the device, every byte value among it.
    Send(w, QStringLiteral("1B 42 33 30 30 30 20 35 0A"), true);  // ESC B "3000 5" LF
    std::string expected = Burst(3000, 5);
    QVERIFY(
        QTest::qWaitFor([&] { return w.Memo1->Bytes().size() >= expected.size(); }, kPatienceMs));
    QCOMPARE(w.Memo1->Bytes(), expected);
    QCOMPARE(w.RxCount, 3000);

    // Text (lines joined with CR LF) and hex, echoed by the device.
    Send(w, QStringLiteral("hello\nworld"), false);
    expected += "hello\r\nworld";
    QVERIFY(
        QTest::qWaitFor([&] { return w.Memo1->Bytes().size() >= expected.size(); }, kPatienceMs));
    QCOMPARE(w.Memo1->Bytes(), expected);

    // Saved as received.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    w.edPath->setText(QDir::toNativeSeparators(dir.path()) + QLatin1Char('\\'));
    w.Button8Click();
    QCOMPARE(dialogs.Boxes.size(), size_t{1});
    const QStringList saved = QDir(dir.path()).entryList({QStringLiteral("Rec*.txt")});
    QCOMPARE(saved.size(), 1);
    QFile file(dir.filePath(saved.front()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().toStdString(), expected);

    // Bytes in the system's code page show as the characters they encode.
    QTest::mouseClick(w.Button6, Qt::LeftButton);  // clears the receive area
    QCOMPARE(w.Memo1->Bytes(), std::string());
    Send(w, QString::fromLatin1(zhongwen.toHex(' ')), true);
    QVERIFY(
        QTest::qWaitFor([&] { return w.Memo1->Bytes() == zhongwen.toStdString(); }, kPatienceMs));
    QCOMPARE(w.Memo1->LineText(0), QStringLiteral(u"中文"));

    QTest::mouseClick(w.btnSwitch, Qt::LeftButton);
    QVERIFY(w.Comm1->PortHandle() == nullptr);
    QCOMPARE(w.btnSwitch->text(), QStringLiteral("打开串口"));
    QVERIFY(!w.btnSend->isEnabled());
}

QTEST_MAIN(ComWindowTest)
#include "com_window_test.moc"
