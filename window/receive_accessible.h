// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology reads of the receive area: its text, caret and
// selection through Qt's accessible text interface.
#pragma once

#include <QAccessibleEvent>
#include <memory>
#include <vector>

class TReceiveArea;

// Installs the accessibility factory for TReceiveArea (once; later calls do
// nothing). The area's constructor calls it.
void InstallReceiveAreaAccessibility();

// The events that tell assistive technology what changed in `area` since
// the last call: text removed (a clear), text inserted (appends), the caret
// or the selection moved. The first call reports the text there is.
std::vector<std::unique_ptr<QAccessibleEvent>> ReceiveAreaAccessibleChanges(TReceiveArea* area);

// Sends those events when assistive technology listens; does nothing
// otherwise. The area calls it once per pass of the event loop.
void NotifyReceiveAreaAccessibility(TReceiveArea* area);
