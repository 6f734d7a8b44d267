// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/tail_view.h"

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QScrollBar>
#include <utility>

// Keeps a scroll bar at the end of growing content. Schedule queues one flush_, which must reach
// Sync, because only Sync clears queued_ and lets the next one be queued. setting_ marks the
// view's own moves so that Scrolled ignores them.
TTailView::TTailView(QAbstractScrollArea& view, std::function<void()> flush)
    : view_(view), flush_(std::move(flush)) {}

void TTailView::Schedule() {
    if (queued_) {
        return;
    }
    queued_ = true;
    QMetaObject::invokeMethod(
        &view_, [this] { flush_(); }, Qt::QueuedConnection);
}

void TTailView::Sync(int max, int page) {
    queued_ = false;
    QScrollBar* bar = view_.verticalScrollBar();
    setting_ = true;
    bar->setRange(0, max);
    bar->setPageStep(page);
    if (Following()) {
        bar->setValue(max);
    }
    setting_ = false;
}

void TTailView::Scrolled() {
    if (setting_) {
        return;
    }
    const QScrollBar* bar = view_.verticalScrollBar();
    atEnd_ = bar->value() >= bar->maximum();
    if (atEnd_) {
        held_ = false;
    }
}

void TTailView::Quietly(const std::function<void()>& move) {
    // Restoring the earlier value keeps an outer Sync or Quietly marked when calls nest.
    const bool was = setting_;
    setting_ = true;
    move();
    setting_ = was;
}

void TTailView::Follow() {
    atEnd_ = true;
    held_ = false;
    Schedule();
}
