// SPDX-License-Identifier: GPL-3.0-or-later
// ScriptedNotifyWindow: a TQueueNotifyWindow that can be told to refuse the
// next posts of a given message id, as a window that has gone away would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "serial/notify_queue.h"

namespace fake {

class ScriptedNotifyWindow : public INotifyWindow {
  public:
    explicit ScriptedNotifyWindow(TWndProc proc) : Queue_(std::move(proc)) {}

    static TNotifyWindowFactory Factory(ScriptedNotifyWindow*& made) {
        return [&made](TWndProc proc) -> std::unique_ptr<INotifyWindow> {
            auto window = std::make_unique<ScriptedNotifyWindow>(std::move(proc));
            made = window.get();
            return window;
        };
    }

    // The next `times` posts of `msg` fail (-1: all of them).
    void Refuse(uint32_t msg, int times = 1) {
        std::lock_guard<std::mutex> lock(Mutex_);
        Refused_[msg] = times;
    }

    bool Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            auto it = Refused_.find(msg);
            if (it != Refused_.end() && it->second != 0) {
                if (it->second > 0) {
                    --it->second;
                }
                return false;
            }
        }
        return Queue_.Post(msg, wParam, lParam);
    }

    void Discard(const TWndProc& release) override { Queue_.Discard(release); }

    TQueueNotifyWindow& Queue() { return Queue_; }

  private:
    TQueueNotifyWindow Queue_;
    std::mutex Mutex_;
    std::map<uint32_t, int> Refused_;
};

}  // namespace fake
