// SPDX-License-Identifier: GPL-3.0-or-later
// How the component starts the std::thread under each worker thread.
//
// The default launcher constructs a std::thread; a launcher that throws
// std::system_error is how a program (or a test) meets a platform that
// refuses to create a thread.
#pragma once

#include <functional>
#include <thread>
#include <utility>

using TThreadLauncher = std::function<std::thread(std::function<void()>)>;

inline TThreadLauncher DefaultThreadLauncher() {
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}
