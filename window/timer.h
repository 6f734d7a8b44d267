// SPDX-License-Identifier: GPL-3.0-or-later
// TTimer: a timer with two independent settings, Enabled and Interval.
//
// It ticks every Interval milliseconds while Enabled, and never with an
// Interval of 0 (a QTimer of 0 would fire on every pass of the event loop).
// Enabling a timer that is already enabled does not restart its period;
// changing the Interval of an enabled timer starts a new period.
#pragma once

#include <QObject>
#include <QTimer>

class TTimer : public QObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent = nullptr);

    bool Enabled() const { return Enabled_; }
    void SetEnabled(bool value);
    int Interval() const { return Interval_; }
    void SetInterval(int ms);
    // True while ticks are actually scheduled (enabled with a positive interval).
    bool Running() const { return Timer_.isActive(); }

  signals:
    void OnTimer();

  private:
    void Update();

    QTimer Timer_;
    bool Enabled_ = false;
    int Interval_ = 1000;
};
