// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux serial port list, with its roots as parameters so that tests can
// point it at a tree of their own.
#pragma once

#include <string>
#include <vector>

#include "window/platform/port_events.h"

namespace portlist {

// Lists, as bare names:
//  - every entry of `sysClassTty` (normally /sys/class/tty) whose device has a
//    driver (a `device/driver` link that resolves); for ttyS* only real UARTs:
//    the entry's `type` attribute, or else TIOCGSERIAL on `devDir`/<name>
//    (opened without blocking and without becoming the controlling tty),
//    must name a UART type other than unknown (0);
//  - every live registration in `virtualDir` whose target exists (registered
//    virtual ports, plat::posix::ListRegisteredPorts); a missing directory
//    holds none.
// A name appears once. False, with `names` untouched, when `sysClassTty`
// cannot be read. With `note` given, it is set to the line that says why
// virtual ports were refused (plat::posix::ListRegisteredPorts), or emptied.
bool ReadPortNames(const std::string& sysClassTty, const std::string& devDir,
                   const std::string& virtualDir, std::vector<std::string>& names,
                   std::string* note = nullptr);

// The identity of the device behind `name` (see portevents::PortIdentity),
// from the same roots:
//  - a live registration in `virtualDir`: "reg:" and its recorded identity,
//    or "reg-name:<name>" when it records none (a refused one has none);
//  - a device of `sysClassTty` on USB: "usb:<idVendor>:<idProduct>:<serial>:
//    <bInterfaceNumber>:<port_number>" when its USB device has a serial
//    number (port_number, of multi-port adapters, may be empty);
//  - else a device of `sysClassTty`: "sysfs:" and the resolved path of its
//    `device` link;
//  - else a node `devDir`/<name>: "dev:<name>".
// Empty when none of these exists (a stale registration included).
portevents::TPortIdentity PortIdentity(const std::string& sysClassTty, const std::string& devDir,
                                       const std::string& virtualDir, const std::string& name);

}  // namespace portlist
