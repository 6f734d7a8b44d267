// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the receive, send and save tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/window/window_fixtures.h"
#include "window/receive_area.h"

// Opens the rig's first port with the window's own button; true when open.
bool OpenPort(WindowRig& rig);

// Hands `block` to the window's receive handler as the component does.
void Deliver(TFrmMain& w, const QByteArray& block);

// The bytes the fake device has taken so far.
QByteArray Transmitted(WindowRig& rig, const std::string& device = "COM1");

// Waits, processing events, until `count()` is at least `want`: false after
// kPatienceMs, or as soon as the count has stood still for
// testsupport::kStallPatience (a device that stopped receiving); a warning
// then says where the count stood.
bool WaitCount(const std::function<int64_t()>& count, int64_t want);

// Waits until the device has taken at least `count` bytes (WaitCount).
bool WaitTransmitted(WindowRig& rig, qsizetype count, const std::string& device = "COM1");

// The sizes of the writes the transmit thread made, in order.
std::vector<size_t> WriteSizes(WindowRig& rig);

// Writes `bytes` to `name` inside `dir`; returns the file's full path.
QString MakeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The whole content of a file (empty QByteArray with `ok` false when it
// cannot be read).
QByteArray ReadWhole(const QString& path, bool* ok = nullptr);

// `n` bytes of a fixed pseudo-random pattern (every byte value occurs).
QByteArray Pattern(qsizetype n, uint32_t seed = 1);

// A receive area of its own, `width` x `height` pixels, chunks of
// `chunkBytes`, inside a shown window: as a child it gets its resize events
// at once, as it does in the main window. False when the window was never
// exposed.
struct Area {
    std::unique_ptr<QWidget> host;
    TReceiveArea* a = nullptr;
    TReceiveArea* operator->() const { return a; }
    TReceiveArea& operator*() const { return *a; }
    explicit operator bool() const { return a != nullptr; }
};
Area ShownArea(int width = 400, int height = 300, size_t chunkBytes = TReceiveArea::kChunkBytes);
