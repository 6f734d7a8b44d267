// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port list of Windows: the values of the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, one per port, whose data
// is the port's name (COM1, COM2, ...).
#include "window/platform/port_registry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr DWORD kNameChars = 256;
constexpr DWORD kDataBytes = 256;

}  // namespace

bool ReadSerialPortNames(std::vector<std::string>& names) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<std::string> found;
    bool ok = false;
    for (DWORD index = 0;; ++index) {
        char name[kNameChars];
        BYTE data[kDataBytes];
        DWORD nameSize = kNameChars;
        DWORD dataSize = kDataBytes;
        DWORD type = 0;
        const LONG r = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) {
            ok = true;
            break;
        }
        if (r != ERROR_SUCCESS) {
            break;
        }
        // The name is the data up to its returned size and before the first
        // NUL (the terminator, which the size includes).
        const size_t size = std::min<size_t>(dataSize, kDataBytes);
        const auto* begin = reinterpret_cast<const char*>(data);
        const auto* nul = static_cast<const char*>(std::memchr(begin, '\0', size));
        found.emplace_back(begin, nul ? static_cast<size_t>(nul - begin) : size);
    }
    RegCloseKey(key);
    if (ok) {
        names = std::move(found);
    }
    return ok;
}

std::string SerialPortListNote() {
    return {};
}
