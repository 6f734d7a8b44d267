// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in the terminal
// that started zcom) end the program the way 退出 does: the window closes,
// so that a running log is flushed and closed and the port is closed. The
// signal handler only writes the signal's number into a pipe; the event
// loop reads it and closes the window. POSIX only; elsewhere it does nothing.
#pragma once

class QWidget;

// Closes `window` when one of the signals comes; from then until the program
// ends. Call once, after the window exists. False when the pipe or the
// handlers cannot be set up (the signals then keep their default action).
bool CloseOnQuitSignals(QWidget& window);
