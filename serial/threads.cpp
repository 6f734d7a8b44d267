// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/threads.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

using namespace plat;

// ---------------------------------------------------------------------------
// TThread

TThread::TThread(IPlatform& platform, const TThreadLauncher& launch) : Platform(platform) {
    Thread = launch([this] { Main(); });
    if (!Thread.joinable()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread not started");
    }
}

TThread::~TThread() {
    WaitFor();
}

void TThread::SetPriority(int priority) {
    std::lock_guard<std::mutex> lock(GateMutex);
    Priority = priority;
}

void TThread::Resume() {
    {
        std::lock_guard<std::mutex> lock(GateMutex);
        Resumed = true;
    }
    Gate.notify_all();
}

void TThread::WaitFor() {
    if (!Thread.joinable()) {
        return;
    }
    Resume();
    Thread.join();
}

void TThread::Main() {
    int priority = THREAD_PRIORITY_NORMAL;
    {
        std::unique_lock<std::mutex> lock(GateMutex);
        Gate.wait(lock, [this] { return Resumed; });
        priority = Priority;
    }
    Platform.SetCurrentThreadPriority(priority);
    Execute();
}

// ---------------------------------------------------------------------------
// TReadThread

TReadThread::~TReadThread() {
    WaitFor();
}

void TReadThread::Execute() {
    uint8_t buffer[kMaxReceiveBlock];
    DWORD count = 0;
    DWORD mask = 0;
    OVERLAPPED readOv{};
    OVERLAPPED eventOv{};
    ReadOutstanding = false;
    EventOutstanding = false;
    EmptyReadPause = kEmptyReadPauseMs;

    HANDLE readEvent = Platform.CreateEvent(true, true);
    HANDLE commEvent = nullptr;
    if (readEvent == nullptr) {
        SignalHangup();
    } else if ((commEvent = Platform.CreateEvent(true, true)) == nullptr) {
        SignalHangup();
    } else {
        readOv.hEvent = readEvent;
        eventOv.hEvent = commEvent;
        const HANDLE waitList[3] = {StopEvent, commEvent, readEvent};
        [&] {
            if (!Platform.SetCommMask(PortHandle, kReceiveEventMask)) {
                SignalHangup();
                return;
            }
            if (!ArmEventWait(eventOv, mask)) {
                return;
            }
            if (!ArmRead(readOv, buffer, kMaxReceiveBlock, count)) {
                return;
            }
            for (;;) {
                // Without a read outstanding (the last one brought nothing)
                // the wait is for the stop and the comm event only, and its
                // time-out is the pause before the next read.
                const bool reading = ReadOutstanding;
                DWORD r = reading
                              ? Platform.WaitForMultipleObjects(3, waitList, false, INFINITE)
                              : Platform.WaitForMultipleObjects(2, waitList, false, EmptyReadPause);
                if (r == WAIT_OBJECT_0) {
                    return;
                }
                if (r == WAIT_OBJECT_0 + 1) {
                    if (!ProcessEventMask(&eventOv, mask, true) || !ArmEventWait(eventOv, mask)) {
                        return;
                    }
                } else if (reading && r == WAIT_OBJECT_0 + 2) {
                    if (!FinishRead(readOv, buffer, count)) {
                        return;
                    }
                    if (count != 0 && !ArmRead(readOv, buffer, kMaxReceiveBlock, count)) {
                        return;
                    }
                } else if (!reading && r == WAIT_TIMEOUT) {
                    EmptyReadPause = std::min(2 * EmptyReadPause, kMaxEmptyReadPauseMs);
                    if (!ArmRead(readOv, buffer, kMaxReceiveBlock, count)) {
                        return;
                    }
                } else {
                    SignalHangup();
                    return;
                }
            }
        }();
    }

    // Exit: cancel the read and drop the input the driver holds. The
    // comm-event wait is not cancelled by a purge; a new (empty) mask ends
    // it. Both operations write into this frame, so they must have ended
    // before it goes, and their events may be closed only then.
    Platform.PurgeComm(PortHandle, PURGE_RXABORT | PURGE_RXCLEAR);
    if (EventOutstanding) {
        Platform.SetCommMask(PortHandle, 0);
    }
    DWORD scratch = 0;
    if (ReadOutstanding) {
        Platform.GetOverlappedResult(PortHandle, readOv, scratch, true);
        ReadOutstanding = false;
    }
    if (EventOutstanding) {
        Platform.GetOverlappedResult(PortHandle, eventOv, scratch, true);
        EventOutstanding = false;
    }
    if (readEvent != nullptr) {
        Platform.CloseHandle(readEvent);
    }
    if (commEvent != nullptr) {
        Platform.CloseHandle(commEvent);
    }
}

bool TReadThread::ArmRead(OVERLAPPED& ov, uint8_t* buffer, DWORD size, DWORD& count) {
    for (;;) {
        if (Platform.WaitForSingleObject(StopEvent, 0) != WAIT_TIMEOUT) {
            return false;
        }
        if (!Platform.ReadFile(PortHandle, buffer, size, count, ov)) {
            return Outstanding(ReadOutstanding);
        }
        // A read that completed after the stop signal is not delivered. The
        // close signals the stop, then purges the input: a read made after
        // that purge holds bytes that do not follow on from the blocks
        // delivered before it, and would splice a gap into the stream.
        if (Platform.WaitForSingleObject(StopEvent, 0) != WAIT_TIMEOUT) {
            return false;
        }
        // A read that completes at once with no byte (time-outs that make
        // reads return at once) is issued again only after the pause: in a
        // loop it would keep a core busy and never reach the waits.
        if (count == 0) {
            return true;
        }
        if (!DeliverBlock(buffer, std::min(count, size))) {
            return false;
        }
    }
}

bool TReadThread::FinishRead(OVERLAPPED& ov, uint8_t* buffer, DWORD& count) {
    if (!Platform.GetOverlappedResult(PortHandle, ov, count, false)) {
        if (Platform.GetLastError() != ERROR_IO_INCOMPLETE) {
            ReadOutstanding = false;
        }
        return EndOnFailure();
    }
    ReadOutstanding = false;
    if (count == 0) {
        return true;  // nothing arrived: the caller pauses, then reads again
    }
    return DeliverBlock(buffer, std::min<DWORD>(count, kMaxReceiveBlock));
}

bool TReadThread::DeliverBlock(const uint8_t* buffer, DWORD count) {
    auto* block = static_cast<uint8_t*>(Platform.LocalAlloc(LMEM_ZEROINIT, size_t{count} + 1));
    if (block == nullptr) {
        SignalHangup();
        return false;
    }
    EmptyReadPause = kEmptyReadPauseMs;  // bytes come: the next pause is short again
    std::memcpy(block, buffer, count);
    block[count] = 0;
    const WPARAM wParam = BlockTimes != nullptr && BlockTimes->load(std::memory_order_relaxed)
                              ? WithBlockTime(count)
                              : WPARAM{count};
    if (!Notify(WM_COMM_DATA, wParam, reinterpret_cast<LPARAM>(block))) {
        // Nobody received the block: it is still ours to release.
        Platform.LocalFree(block);
        SignalHangup();
        return false;
    }
    return true;
}

bool TReadThread::ArmEventWait(OVERLAPPED& ov, DWORD& mask) {
    for (;;) {
        if (Platform.WaitForSingleObject(StopEvent, 0) != WAIT_TIMEOUT) {
            return false;
        }
        if (!Platform.WaitCommEvent(PortHandle, mask, ov)) {
            return Outstanding(EventOutstanding);
        }
        if (!ProcessEventMask(nullptr, mask, false)) {
            return false;
        }
    }
}

bool TReadThread::ProcessEventMask(OVERLAPPED* ov, DWORD mask, bool pending) {
    bool answer = false;
    if (pending) {
        DWORD scratch = 0;
        if (!Platform.GetOverlappedResult(PortHandle, *ov, scratch, false)) {
            if (Platform.GetLastError() != ERROR_IO_INCOMPLETE) {
                EventOutstanding = false;
            }
            return EndOnFailure();
        }
        EventOutstanding = false;
    }
    if (mask & EV_ERR) {
        DWORD errors = 0;
        if (!Platform.ClearCommError(PortHandle, errors)) {
            return EndOnFailure();
        }
        if (!Notify(WM_COMM_ERROR, 0, static_cast<LPARAM>(errors))) {
            SignalHangup();
            return false;
        }
        answer = true;
    }
    LPARAM modem = 0;
    if (mask & EV_RLSD) {
        modem = kModemRLSD;
    }
    if (mask & EV_RING) {
        modem |= kModemRing;
    }
    if (modem != 0) {
        if (!Notify(WM_COMM_MODEM, 0, modem)) {
            SignalHangup();
            return false;
        }
        answer = true;
    }
    if (!(mask & EV_ERR) && modem == 0) {
        // None of the watched events: the device has nothing sensible to say.
        SignalHangup();
    }
    return answer;
}

bool TReadThread::Outstanding(bool& outstanding) {
    DWORD error = Platform.GetLastError();
    if (error == ERROR_IO_PENDING) {
        outstanding = true;
        return true;
    }
    if (error != ERROR_INVALID_HANDLE) {
        SignalHangup();
    }
    return false;
}

bool TReadThread::EndOnFailure() {
    if (Platform.GetLastError() != ERROR_INVALID_HANDLE) {
        SignalHangup();
    }
    return false;
}

void TReadThread::SignalHangup() {
    Notify(WM_COMM_HANGUP, 0, 0);
}

bool TReadThread::Notify(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return NotifyWindow != nullptr && NotifyWindow->Post(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// TWriteThread

TWriteThread::~TWriteThread() {
    WaitFor();
}

void TWriteThread::WaitQueueReady() {
    std::unique_lock<std::mutex> lock(StateMutex);
    QueueReadyChanged.wait(lock, [this] { return QueueReady; });
}

ThreadId TWriteThread::ThreadID() {
    std::lock_guard<std::mutex> lock(StateMutex);
    return Id;
}

bool TWriteThread::PostBlock(uint16_t count, void* block) {
    // Held across the post: the thread marks its run ended under the same
    // lock before it releases what is left in its queue, so a block posted
    // here is either refused or found by that last sweep.
    std::lock_guard<std::mutex> lock(StateMutex);
    if (!QueueReady || RunEnded) {
        return false;
    }
    return Platform.PostThreadMessage(Id, WM_COMM_WRITE, count, reinterpret_cast<LPARAM>(block));
}

void TWriteThread::Execute() {
    // The queue comes into being with the thread's first look at it; the
    // component waits for this before it lets anything be posted.
    {
        const ThreadId id = Platform.GetCurrentThreadId();
        MSG probe;
        Platform.PeekMessage(probe, PM_NOREMOVE);
        std::lock_guard<std::mutex> lock(StateMutex);
        Id = id;
        QueueReady = true;
    }
    QueueReadyChanged.notify_all();

    OVERLAPPED ov{};
    MSG msg;
    LPARAM held = 0;           // the block taken from the queue, not yet released
    bool outstanding = false;  // a write of `held` may still be in progress
    HANDLE writeEvent = Platform.CreateEvent(true, true);
    if (writeEvent == nullptr) {
        SignalHangup();
    } else {
        ov.hEvent = writeEvent;
        bool reportDue = true;
        for (;;) {
            if (!Platform.PeekMessage(msg, PM_REMOVE)) {
                MarkQueueEmpty();
                if (reportDue && !Notify(WM_COMM_SENT, 0, 0)) {
                    SignalHangup();
                    break;
                }
                reportDue = false;
                DWORD r = Platform.MsgWaitForMultipleObjects(1, &StopEvent, false, INFINITE,
                                                             QS_ALLINPUT_LOW);
                if (r == WAIT_OBJECT_0) {
                    break;
                }
                if (r == WAIT_OBJECT_0 + 1) {
                    continue;
                }
                SignalHangup();
                break;
            }
            const bool isBlock = msg.hwnd == nullptr && msg.message == WM_COMM_WRITE;
            if (Platform.WaitForSingleObject(StopEvent, 0) != WAIT_TIMEOUT) {
                if (isBlock) {
                    Release(msg.lParam);  // taken, but not to be written
                }
                break;
            }
            if (msg.hwnd != nullptr) {
                Platform.TranslateMessage(msg);
                Platform.DispatchMessage(msg);
                continue;
            }
            if (!isBlock || msg.lParam == 0) {
                continue;  // other thread messages, WM_QUIT included, are dropped
            }
            held = msg.lParam;
            if (!WriteBlock(ov, reinterpret_cast<const uint8_t*>(held),
                            static_cast<DWORD>(msg.wParam), outstanding)) {
                break;  // released below, once no write uses it any more
            }
            reportDue = true;
            Release(held);
            held = 0;
            if (BlockTimes != nullptr && BlockTimes->load(std::memory_order_relaxed) &&
                !Notify(WM_COMM_WRITTEN, WithBlockTime(msg.wParam & 0xFFFF), 0)) {
                SignalHangup();
                break;
            }
        }
    }

    // Exit: cancel an outstanding write and drop unsent output; the block of
    // that write is released only after the write has ended.
    Platform.PurgeComm(PortHandle, PURGE_TXABORT | PURGE_TXCLEAR);
    if (outstanding) {
        DWORD scratch = 0;
        Platform.GetOverlappedResult(PortHandle, ov, scratch, true);
    }
    if (held != 0) {
        Release(held);
    }
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        RunEnded = true;
    }
    // Blocks still queued will never be written: release them.
    while (Platform.PeekMessage(msg, PM_REMOVE)) {
        if (msg.hwnd == nullptr && msg.message == WM_COMM_WRITE) {
            Release(msg.lParam);
        }
    }
    MarkQueueEmpty();
    if (writeEvent != nullptr) {
        Platform.CloseHandle(writeEvent);
    }
}

bool TWriteThread::WriteBlock(OVERLAPPED& ov, const uint8_t* block, DWORD length,
                              bool& outstanding) {
    DWORD offset = 0;
    DWORD remaining = length;
    DWORD written = 0;
    unsigned zeroWrites = 0;
    const HANDLE waitList[2] = {StopEvent, ov.hEvent};
    while (remaining > 0) {
        written = 0;
        bool completed;
        DWORD error = ERROR_SUCCESS;
        {
            // Once the stop is signalled no write starts: the component
            // purges the output right after (PurgeOutput), and bytes written
            // after that purge would follow a gap. A partial write stops
            // here too, instead of going on with the rest of its block.
            std::lock_guard<std::mutex> gate(WriteGate);
            if (Platform.WaitForSingleObject(StopEvent, 0) != WAIT_TIMEOUT) {
                return false;
            }
            completed = Platform.WriteFile(PortHandle, block + offset, remaining, written, ov);
            // Taken before the gate opens: releasing a mutex may go through
            // calls that overwrite the thread's last error.
            if (!completed) {
                error = Platform.GetLastError();
            }
        }
        if (completed) {
            if (written == 0 && ++zeroWrites >= kMaxZeroByteWrites) {
                SignalHangup();
                return false;
            }
        } else {
            if (error == ERROR_INVALID_HANDLE) {
                return false;
            }
            if (error != ERROR_IO_PENDING) {
                SignalHangup();
                return false;
            }
            outstanding = true;
            DWORD r = Platform.WaitForMultipleObjects(2, waitList, false, INFINITE);
            if (r == WAIT_OBJECT_0) {
                return false;  // left outstanding; the exit purge cancels it
            }
            if (r != WAIT_OBJECT_0 + 1) {
                SignalHangup();
                return false;
            }
            if (!Platform.GetOverlappedResult(PortHandle, ov, written, true)) {
                error = Platform.GetLastError();
                outstanding = error == ERROR_IO_INCOMPLETE;
                if (error != ERROR_INVALID_HANDLE) {
                    SignalHangup();
                }
                return false;
            }
            outstanding = false;
        }
        written = std::min(written, remaining);
        if (written != 0) {
            zeroWrites = 0;
        }
        remaining -= written;
        offset += written;
        if (BytesWritten != nullptr && written != 0) {
            BytesWritten->fetch_add(written, std::memory_order_relaxed);
        }
    }
    return true;
}

void TWriteThread::PurgeOutput(DWORD flags) {
    std::lock_guard<std::mutex> gate(WriteGate);
    Platform.PurgeComm(PortHandle, flags);
}

void TWriteThread::SignalHangup() {
    // The run is over from here: the owner that hears of the hang-up may rely
    // on WriteData refusing from then on. Blocks queued before are released
    // by the exit's sweep of the queue.
    {
        std::lock_guard<std::mutex> lock(StateMutex);
        RunEnded = true;
    }
    Notify(WM_COMM_HANGUP, 0, 0);
}

bool TWriteThread::Notify(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return NotifyWindow != nullptr && NotifyWindow->Post(msg, wParam, lParam);
}

void TWriteThread::MarkQueueEmpty() {
    if (SendQueueEmpty != nullptr) {
        SendQueueEmpty->store(true);
    }
}

void TWriteThread::Release(LPARAM block) {
    Platform.LocalFree(reinterpret_cast<void*>(block));
}
