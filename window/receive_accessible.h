// What assistive technology reads of the receive area: its text, caret and
// selection through Qt's accessible text interface.
#pragma once

// Installs the accessibility factory for TReceiveArea (once; later calls do
// nothing). The area's constructor calls it.
void InstallReceiveAreaAccessibility();
