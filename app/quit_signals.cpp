// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/quit_signals.h"

#include <QApplication>
#include <QWidget>

#ifdef Q_OS_WIN

bool CloseOnQuitSignals(QWidget& /*window*/) {
    return true;
}

#else

#include <fcntl.h>
#include <unistd.h>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// Read end, then write end; -1 until the pipe is made. Global because a signal handler receives no
// pointer of ours.
int g_pipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signal) {
    // write() may change errno, and the signal can land between a failed call and the interrupted
    // code's look at errno.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full a close is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

bool CloseOnQuitSignals(QWidget& window) {
    // A second call changes nothing: the first window stays the one that is closed.
    if (g_pipe[0] >= 0) {
        return true;
    }
    // Non-blocking for the reader too: the drain loop below ends when read() finds the pipe empty
    // instead of hanging the event loop.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window,
                     [w = QPointer<QWidget>(&window)] {
                         unsigned char b[16];
                         while (::read(g_pipe[0], b, sizeof b) > 0) {
                         }
                         // A box waiting for an answer goes first, as its
                         // own close button would end it.
                         if (QWidget* modal = QApplication::activeModalWidget();
                             modal != nullptr && modal != w) {
                             modal->close();
                         }
                         if (w) {
                             w->close();
                         }
                     });
    // The handlers go in last, when the pipe and its reader exist.
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        // sigaction stands before `ok`, so one failure does not keep the other signals from being
        // set up.
        ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
    }
    return ok;
}

#endif
