// SPDX-License-Identifier: GPL-3.0-or-later
// The message contract between TComm and its worker threads.
//
// Notifications go from the worker threads to the component's notification
// window; WM_COMM_WRITE goes from the component to the transmit thread's own
// queue. WM_COMM_DATA and WM_COMM_WRITE share an id: they travel to
// different queues and never meet.
//
// Every message that carries bytes carries a byte block: count + 1 bytes from
// IPlatform::LocalAlloc(LPTR, ...), the bytes at its start and a zero after
// them. From a successful post on, the receiver owns and releases it.
#pragma once

#include "serial/platform/platform.h"

inline constexpr uint32_t WM_COMM_DATA = plat::WM_USER + 1;    // wParam count, lParam block
inline constexpr uint32_t WM_COMM_ERROR = plat::WM_USER + 2;   // lParam CE_ bits
inline constexpr uint32_t WM_COMM_HANGUP = plat::WM_USER + 3;  // a worker's run ended on a failure
inline constexpr uint32_t WM_COMM_MODEM = plat::WM_USER + 4;   // lParam kModemRLSD | kModemRing
inline constexpr uint32_t WM_COMM_SENT = plat::WM_USER + 5;    // transmit queue ran empty
inline constexpr uint32_t WM_COMM_WRITE = plat::WM_USER + 1;   // thread message: count, block
// With block times on (TComm::SetBlockTimes): a block was written; wParam
// count | time << 16, no block.
inline constexpr uint32_t WM_COMM_WRITTEN = plat::WM_USER + 6;

// Block times: while on, WM_COMM_DATA's and WM_COMM_WRITTEN's wParam carry,
// above the count's 16 bits, the time the read or write completed
// (milliseconds since 1970-01-01 UTC, taken on the worker thread). A wParam
// of 32 bits has no room for it: the time is then 0 (unknown).
inline constexpr int kBlockTimeShift = 16;
plat::WPARAM WithBlockTime(plat::WPARAM count);  // the count and the time now
int64_t BlockTimeOf(plat::WPARAM wParam);        // 0: no time

// WM_COMM_MODEM's lParam, the OnModemStateChange argument: the carrier
// (RLSD) changed, a ring came.
inline constexpr uint32_t kModemRLSD = 8;
inline constexpr uint32_t kModemRing = 4;

inline constexpr uint32_t kMaxReceiveBlock = 2048;
inline constexpr uint32_t kMaxSendBlock = 65535;
