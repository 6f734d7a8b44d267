// SPDX-License-Identifier: GPL-3.0-or-later
// The port list as the window shows it (frm_main.cpp).
#pragma once

#include <QStringList>

#include "window/session/tool_host.h"

// The system's serial ports (a PortSource).
bool SystemPorts(std::vector<std::string>& names);

// Replaces Strings with the port names from `source`, sorted ascending by a
// case-insensitive, locale-aware text comparison (COM10 before COM2). When
// the source fails, Strings is left untouched.
void ListSerialPorts(QStringList& Strings, const PortSource& source = SystemPorts);
