// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/qt_notify_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "serial/messages.h"

namespace {

// Longest run of window procedures in one go while messages keep waiting.
constexpr qint64 kSliceMillis = 5;

// The one event type of the window: "messages are waiting".
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What `msg` counts against the bound on pending bytes.
size_t Cost(const TMessage& msg) {
    size_t cost = TQtNotifyWindow::kMessageCost;
    if (msg.Msg == WM_COMM_DATA) {
        cost += static_cast<size_t>(msg.WParam & 0xFFFF);
    }
    return cost;
}

}  // namespace

// A queued message with the posting session it belongs to.
struct TQueued {
    TMessage Msg;
    uint64_t Session = 0;
};

struct TQtNotifyWindow::Shared {
    mutable std::mutex Lock;
    std::condition_variable Room;  // PendingBytes fell, or posting ended
    std::deque<TQueued> Queue;
    size_t PendingBytes = 0;  // Cost() of everything in Queue
    uint64_t Session = 0;     // ResumePosts() calls so far
    size_t MaxPendingBytes = 0;
    std::thread::id Owner;      // the GUI thread, whose posts never wait
    bool Stopped = false;       // StopPosts() until ResumePosts()
    bool Closed = false;        // no more posts are taken
    bool WakePosted = false;    // a wake-up event is on its way to the receiver
    QObject* Target = nullptr;  // valid while !Closed
};

class TQtNotifyWindow::Receiver : public QObject {
  public:
    Receiver(std::shared_ptr<Shared> state, TWndProc proc)
        : State(std::move(state)), Proc(std::move(proc)) {}

    // Set while the window procedure runs, so that a window destroyed from
    // inside it leaves its receiver to the event loop.
    bool Dispatching = false;
    uint64_t DispatchedSession = 0;  // of the message being dispatched (GUI thread)
    bool Orphaned = false;           // the window was destroyed during a dispatch

    bool event(QEvent* e) override {
        // A wake-up event is made by the posting thread under the lock, and
        // Qt's queue hands it over: taking the same lock before looking at
        // the event orders its making before this read in a way that race
        // detectors see as well (Qt's own ordering is invisible to them).
        { std::lock_guard<std::mutex> guard(State->Lock); }
        if (e->type() != kWakeEvent) {
            return QObject::event(e);
        }
        // Dispatch what is queued now; later posts bring their own wake-up,
        // so a busy sender cannot keep this handler from returning. A long
        // backlog is dispatched in slices of kSliceMillis: after each slice
        // the rest waits for a new wake-up, so that timers, input and
        // painting run in between.
        size_t count;
        {
            std::lock_guard<std::mutex> guard(State->Lock);
            State->WakePosted = false;
            count = State->Queue.size();
        }
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < count; ++i) {
            TQueued msg;
            {
                std::lock_guard<std::mutex> guard(State->Lock);
                if (State->Closed || State->Queue.empty()) {
                    break;
                }
                if (i > 0 && clock.elapsed() >= kSliceMillis) {
                    if (!State->WakePosted) {
                        State->WakePosted = true;
                        QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
                    }
                    break;
                }
                msg = State->Queue.front();
                State->Queue.pop_front();
                State->PendingBytes -= Cost(msg.Msg);
            }
            State->Room.notify_all();
            Dispatching = true;
            DispatchedSession = msg.Session;
            Proc(msg.Msg);
            Dispatching = false;
            if (Orphaned) {
                deleteLater();
                return true;
            }
        }
        return true;
    }

  private:
    std::shared_ptr<Shared> State;
    TWndProc Proc;
};

TQtNotifyWindow::TQtNotifyWindow(TWndProc proc, TDiscardProc discard, QObject* context,
                                 size_t maxPendingBytes)
    : State(std::make_shared<Shared>()),
      Target(new Receiver(State, std::move(proc))),
      OnDiscard(std::move(discard)) {
    State->Target = Target;
    State->MaxPendingBytes = maxPendingBytes;
    State->Owner = std::this_thread::get_id();
    if (context != nullptr) {
        // When the context goes, posting ends; the receiver itself stays
        // with this window.
        std::weak_ptr<Shared> weak = State;
        QObject::connect(
            context, &QObject::destroyed, Target,
            [weak] {
                if (auto state = weak.lock()) {
                    {
                        std::lock_guard<std::mutex> guard(state->Lock);
                        state->Closed = true;
                    }
                    state->Room.notify_all();
                }
            },
            Qt::DirectConnection);
    }
}

TQtNotifyWindow::~TQtNotifyWindow() {
    std::deque<TQueued> left;
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        State->Closed = true;
        State->Target = nullptr;
        left.swap(State->Queue);
        State->PendingBytes = 0;
    }
    State->Room.notify_all();
    for (const TQueued& queued : left) {
        if (OnDiscard) {
            OnDiscard(queued.Msg);
        }
    }
    if (Target->Dispatching) {
        Target->Orphaned = true;
    } else {
        delete Target;
    }
}

bool TQtNotifyWindow::Post(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    const TMessage message{msg, wParam, lParam};
    const size_t cost = Cost(message);
    std::unique_lock<std::mutex> guard(State->Lock);
    if (msg == WM_COMM_DATA && std::this_thread::get_id() != State->Owner) {
        // A wake-up is on its way or a dispatch is running whenever the queue
        // is not empty, so the GUI thread makes room unless it is stopped.
        State->Room.wait(guard, [&] {
            return State->Closed || State->Stopped || State->Queue.empty() ||
                   State->PendingBytes + cost <= State->MaxPendingBytes;
        });
    }
    if (State->Closed || State->Stopped) {
        return false;
    }
    State->Queue.push_back(TQueued{message, State->Session});
    State->PendingBytes += cost;
    if (!State->WakePosted) {
        State->WakePosted = true;
        // Under the lock, so that the receiver cannot be deleted meanwhile;
        // postEvent only queues and never waits for the receiver's thread.
        QCoreApplication::postEvent(State->Target, new QEvent(kWakeEvent));
    }
    return true;
}

void TQtNotifyWindow::Discard(const TWndProc& release) {
    std::deque<TQueued> left;
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        left.swap(State->Queue);
        State->PendingBytes = 0;
    }
    State->Room.notify_all();
    for (const TQueued& queued : left) {
        if (release) {
            release(queued.Msg);
        }
    }
}

void TQtNotifyWindow::StopPosts() {
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        State->Stopped = true;
    }
    State->Room.notify_all();
}

void TQtNotifyWindow::ResumePosts() {
    std::lock_guard<std::mutex> guard(State->Lock);
    State->Stopped = false;
    ++State->Session;
}

bool TQtNotifyWindow::DispatchingEarlierSession() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return Target->Dispatching && Target->DispatchedSession != State->Session;
}

size_t TQtNotifyWindow::PendingBytes() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return State->PendingBytes;
}

size_t TQtNotifyWindow::Pending() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return State->Queue.size();
}

TNotifyWindowFactory QtNotifyWindowFactory(plat::IPlatform& platform, QObject* context,
                                           size_t maxPendingBytes) {
    return [&platform, context, maxPendingBytes](TWndProc proc) -> std::unique_ptr<INotifyWindow> {
        auto discard = [&platform](const TMessage& msg) { ReleaseNotification(platform, msg); };
        return std::make_unique<TQtNotifyWindow>(std::move(proc), discard, context,
                                                 maxPendingBytes);
    };
}
