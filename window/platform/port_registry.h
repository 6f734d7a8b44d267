// SPDX-License-Identifier: GPL-3.0-or-later
// The system's list of serial ports, as the port box shows them.
//
// One declaration, one implementation per OS:
//   Windows: window/platform/win32/port_registry_win32.cpp reads the registry key
//            HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM.
//   Linux:   window/platform/linux/port_registry_linux.cpp.
#pragma once

#include <string>
#include <vector>

// Reads the names of the serial ports the system knows, in the order the
// system enumerates them (unsorted; the caller sorts).
//
// Returns true and replaces `names` with the port names on success (an empty
// list is a success). Returns false and leaves `names` untouched when the list
// cannot be read; names read before the failure are dropped.
//
// Windows: the data strings (not the value names) of the SERIALCOMM key, each
// up to the returned data size and before its first NUL byte. Failing to open
// the key, or any enumeration result other than "success" or "no more items"
// (for example a value name or data longer than 255 characters / 256 bytes),
// gives false.
bool ReadSerialPortNames(std::vector<std::string>& names);

// Why ports the system offers were left out of the last successful
// ReadSerialPortNames, in one line (Linux: a virtual-port folder or
// registration that another user could have planted); empty when none
// were. The first time a line comes up it is also printed to stderr.
std::string SerialPortListNote();
