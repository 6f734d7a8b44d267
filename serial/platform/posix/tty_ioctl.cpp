// SPDX-License-Identifier: GPL-3.0-or-later
// See dcb_termios.cpp: the kernel's <asm/termbits.h> is used here, the C
// library's <termios.h> nowhere in this backend.
#include "serial/platform/posix/tty_ioctl.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace plat::posix {

namespace {
// Turns an ioctl result into 0 or the errno value. It has to wrap the call directly, before
// anything else can change errno.
int Result(int r) {
    return r < 0 ? errno : 0;
}

// TIOCMBIS and TIOCMBIC change only the lines named in `bits`, so setting DTR leaves RTS as it
// was. The ioctl takes a pointer, hence the address of the parameter copy.
int ModemBits(int fd, unsigned long request, int bits) {
    return Result(::ioctl(fd, request, &bits));
}
}  // namespace

// On an error `t` is left untouched.
int TtyGetTermios2(int fd, Termios2& t) {
    struct termios2 k {};
    int err = Result(::ioctl(fd, TCGETS2, &k));
    if (err == 0) {
        t.c_iflag = k.c_iflag;
        t.c_oflag = k.c_oflag;
        t.c_cflag = k.c_cflag;
        t.c_lflag = k.c_lflag;
        t.c_line = k.c_line;
        // The size is taken from the destination here and in TtySetTermios2, so the two c_cc
        // arrays must stay equally long.
        std::memcpy(t.c_cc, k.c_cc, sizeof t.c_cc);
        t.c_ispeed = k.c_ispeed;
        t.c_ospeed = k.c_ospeed;
    }
    return err;
}

int TtySetTermios2(int fd, const Termios2& t) {
    struct termios2 k {};
    k.c_iflag = t.c_iflag;
    k.c_oflag = t.c_oflag;
    k.c_cflag = t.c_cflag;
    k.c_lflag = t.c_lflag;
    k.c_line = t.c_line;
    std::memcpy(k.c_cc, t.c_cc, sizeof k.c_cc);
    k.c_ispeed = t.c_ispeed;
    k.c_ospeed = t.c_ospeed;
    // TCSETS2 applies the settings at once, without waiting for pending output to drain.
    return Result(::ioctl(fd, TCSETS2, &k));
}

int TtyFlush(int fd, bool input, bool output) {
    // With neither direction chosen there is no matching TCFLSH argument, so this succeeds without
    // touching the descriptor.
    if (!input && !output) {
        return 0;
    }
    int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return Result(::ioctl(fd, TCFLSH, which));
}

// While exclusive mode is on, further opens of the terminal fail with EBUSY, except for privileged
// processes.
int TtySetExclusive(int fd, bool exclusive) {
    return Result(::ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL));
}

int TtySetDtr(int fd, bool on) {
    return ModemBits(fd, on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
}

int TtySetRts(int fd, bool on) {
    return ModemBits(fd, on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

// The break condition lasts until a second call with `on` false; nothing here times it.
int TtySetBreak(int fd, bool on) {
    return Result(::ioctl(fd, on ? TIOCSBRK : TIOCCBRK));
}

bool TtyIsPseudoTerminal(int fd) {
    // Linux's device numbers: 136-143 for the Unix 98 pty slaves, 3 for
    // the legacy BSD ones.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned major = ::major(st.st_rdev);
    // A slave such as /dev/pts/0 has major 136 and matches, while a USB serial adapter with major
    // 188 does not.
    return (major >= 136 && major <= 143) || major == 3;
}

int TtyGetModemLines(int fd, int& lines) {
    return Result(::ioctl(fd, TIOCMGET, &lines));
}

// Drivers that keep no counters make the ioctl fail, and `counters` then stays as it was.
int TtyGetCounters(int fd, LineCounters& counters) {
    struct serial_icounter_struct k {};
    int err = Result(::ioctl(fd, TIOCGICOUNT, &k));
    if (err == 0) {
        // The kernel's fields are signed; as unsigned values they keep counting past 2147483647
        // and differences stay right across a wrap.
        counters.cts = static_cast<uint32_t>(k.cts);
        counters.dsr = static_cast<uint32_t>(k.dsr);
        counters.rng = static_cast<uint32_t>(k.rng);
        counters.dcd = static_cast<uint32_t>(k.dcd);
        counters.rx = static_cast<uint32_t>(k.rx);
        counters.frame = static_cast<uint32_t>(k.frame);
        counters.overrun = static_cast<uint32_t>(k.overrun);
        counters.parity = static_cast<uint32_t>(k.parity);
        counters.brk = static_cast<uint32_t>(k.brk);
        counters.bufOverrun = static_cast<uint32_t>(k.buf_overrun);
    }
    return err;
}

}  // namespace plat::posix
