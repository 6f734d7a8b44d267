// SPDX-License-Identifier: GPL-3.0-or-later
// The component's worker threads.
//
// TThread wraps a std::thread so that it is created suspended: the thread
// waits at a start gate until Resume(), then sets its own priority and runs
// Execute(). TReadThread keeps one overlapped read and one comm-event wait
// outstanding on the device and posts what they produce to the notification
// window; TWriteThread writes the blocks posted to its message queue.
//
// The fields are stored by the component after construction and before
// Resume(); the thread reads them only after it has been resumed, and they do
// not change while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "serial/messages.h"
#include "serial/notify_window.h"
#include "serial/platform/platform.h"
#include "serial/thread_launcher.h"

// The comm events the receive thread watches: carrier detect, line errors,
// ring (0x1A0). Reception itself is driven by the reads.
inline constexpr plat::DWORD kReceiveEventMask = plat::EV_RLSD | plat::EV_ERR | plat::EV_RING;

// A read that brought no byte (the time-outs let reads end empty, e.g.
// ReadIntervalTimeout MAXDWORD with both read totals 0, which makes every
// read return at once) is followed by a pause before the next read: the
// first, then doubled after each further empty read up to the longest, and
// back to the first once a read brings bytes. The pause waits for the stop
// and the comm events, so neither is delayed by it; bytes that arrive
// meanwhile wait for the next read, at most the longest pause.
inline constexpr plat::DWORD kEmptyReadPauseMs = 10;
inline constexpr plat::DWORD kMaxEmptyReadPauseMs = 40;

// A device that completes writes at once without taking a byte would keep
// WriteBlock spinning; after this many such completions in a row the transmit
// thread takes the device for gone and requests a hang-up.
inline constexpr unsigned kMaxZeroByteWrites = 16;

class TThread {
  public:
    // Starts the underlying thread, which waits for Resume(). Throws
    // std::system_error when no thread can be created.
    TThread(plat::IPlatform& platform, const TThreadLauncher& launch);
    // Waits for the thread (see WaitFor).
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Before Resume(): the priority the thread gives itself first thing.
    void SetPriority(int priority);
    void Resume();
    // Waits until the thread has ended. A thread that was never resumed is
    // resumed first, so that it can end. Safe to call more than once.
    void WaitFor();

  protected:
    virtual void Execute() = 0;

    plat::IPlatform& Platform;

  private:
    void Main();

    std::mutex GateMutex;
    std::condition_variable Gate;
    bool Resumed = false;
    int Priority = plat::THREAD_PRIORITY_NORMAL;
    std::thread Thread;
};

class TReadThread : public TThread {
  public:
    using TThread::TThread;
    ~TReadThread() override;

    plat::HANDLE PortHandle = nullptr;
    plat::HANDLE StopEvent = nullptr;
    INotifyWindow* NotifyWindow = nullptr;
    const std::atomic<bool>* BlockTimes = nullptr;  // the component's setting

  protected:
    void Execute() override;

  private:
    // Issues reads until one is pending (ReadOutstanding) or one has brought
    // nothing (the caller pauses before the next).
    bool ArmRead(plat::OVERLAPPED& ov, uint8_t* buffer, plat::DWORD size, plat::DWORD& count);
    bool FinishRead(plat::OVERLAPPED& ov, uint8_t* buffer, plat::DWORD& count);
    bool DeliverBlock(const uint8_t* buffer, plat::DWORD count);
    bool ArmEventWait(plat::OVERLAPPED& ov, plat::DWORD& mask);
    bool ProcessEventMask(plat::OVERLAPPED* ov, plat::DWORD mask, bool pending);
    // An overlapped call did not complete at once: decides by the last error
    // whether the operation is outstanding (true) or the run ends (false).
    bool Outstanding(bool& outstanding);
    // A failed GetOverlappedResult or ClearCommError ends the run; a hang-up
    // is requested unless the handle is invalid.
    bool EndOnFailure();
    void SignalHangup();
    bool Notify(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam);

    // Whether the read / the comm-event wait may still be in progress; the
    // exit steps wait for those before the records and buffer go away.
    bool ReadOutstanding = false;
    bool EventOutstanding = false;
    // The pause after the next read that brings nothing.
    plat::DWORD EmptyReadPause = kEmptyReadPauseMs;
};

class TWriteThread : public TThread {
  public:
    using TThread::TThread;
    ~TWriteThread() override;

    plat::HANDLE PortHandle = nullptr;
    plat::HANDLE StopEvent = nullptr;
    INotifyWindow* NotifyWindow = nullptr;
    std::atomic<bool>* SendQueueEmpty = nullptr;
    // Counts the bytes the device has taken (optional).
    std::atomic<uint64_t>* BytesWritten = nullptr;
    const std::atomic<bool>* BlockTimes = nullptr;  // the component's setting

    // After Resume(): returns once the thread's message queue exists, so that
    // blocks can be posted to it from then on.
    void WaitQueueReady();
    // The thread's id for PostThreadMessage; valid after WaitQueueReady().
    plat::ThreadId ThreadID();
    // Posts WM_COMM_WRITE with the block to the thread's queue. Refused once
    // the thread has ended its run (the thread would never release the
    // block), which is so before its hang-up is posted.
    bool PostBlock(uint16_t count, void* block);
    // The component's purge of the output as it stops the thread (after the
    // stop signal). It shares a gate with every write the thread starts, and
    // the thread tests the stop signal inside that gate before each write:
    // so no write starts after this purge, whose bytes would reach the
    // device after the gap the purge left.
    void PurgeOutput(plat::DWORD flags);

  protected:
    void Execute() override;

  private:
    bool WriteBlock(plat::OVERLAPPED& ov, const uint8_t* block, plat::DWORD length,
                    bool& outstanding);
    void SignalHangup();
    bool Notify(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam);
    void MarkQueueEmpty();
    void Release(plat::LPARAM block);

    std::mutex WriteGate;
    std::mutex StateMutex;
    std::condition_variable QueueReadyChanged;
    bool QueueReady = false;
    bool RunEnded = false;
    plat::ThreadId Id = 0;
};
