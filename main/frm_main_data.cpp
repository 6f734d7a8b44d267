// Receiving, sending and saving in the main window. These bodies are
// placeholders so that the window links; the real ones replace them.
#include "main/frm_main.h"

void TFrmMain::Comm1ReceiveData(TComm* /*Sender*/, const uint8_t* /*Buffer*/,
                                uint16_t /*BufferLength*/) {}
void TFrmMain::ShowRxCount() {}
void TFrmMain::ShowTxCount() {}
void TFrmMain::btnStopShowClick() {}
void TFrmMain::Button6Click() {}
void TFrmMain::Button5Click() {}

void TFrmMain::SendText(const QByteArray& /*S*/) {}
void TFrmMain::btnSendClick() {}
void TFrmMain::Memo2KeyDown(int& /*Key*/, Qt::KeyboardModifiers /*Shift*/) {}
void TFrmMain::cbAutoSendClick() {}
void TFrmMain::SpinEdit1Change() {}
void TFrmMain::Timer1Timer() {}
void TFrmMain::Button1Click() {}
void TFrmMain::Button3Click() {}
void TFrmMain::Button4Click() {}
void TFrmMain::SendFile(const QString& /*FileName*/) {}

void TFrmMain::Button9Click() {}
void TFrmMain::Button8Click() {}
