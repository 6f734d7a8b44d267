// SPDX-License-Identifier: GPL-3.0-or-later
// ECommsError: raised by TComm::OpenPort, and by the modem-line calls on a
// closed port; carries only its message text.
#pragma once

#include <stdexcept>
#include <string>

class ECommsError : public std::runtime_error {
  public:
    explicit ECommsError(const std::string& message) : std::runtime_error(message) {}
};
