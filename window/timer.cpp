// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/timer.h"

// Wraps a QTimer whose running state follows from two settings: the setters store changed values
// and call Update, which restarts or stops the timer.
TTimer::TTimer(QObject* parent) : QObject(parent) {
    Timer_.setTimerType(Qt::CoarseTimer);
    connect(&Timer_, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool value) {
    if (value == Enabled_) {
        return;
    }
    Enabled_ = value;
    Update();
}

void TTimer::SetInterval(int ms) {
    if (ms < 0) {
        ms = 0;
    }
    if (ms == Interval_) {
        return;
    }
    Interval_ = ms;
    Update();
}

void TTimer::Update() {
    // Stopping first covers both disabling and an interval of 0.
    Timer_.stop();
    if (Enabled_ && Interval_ > 0) {
        Timer_.start(Interval_);
    }
}
