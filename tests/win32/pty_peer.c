/*
 * A device on the far end of a pseudo-terminal, for the Wine serial test.
 * Built natively (not cross) by scripts/test-wine.sh.
 *
 * Usage: pty_peer LINK RESUME
 *
 * Creates a pseudo-terminal pair, puts the slave in raw mode, links LINK (for
 * example $WINEPREFIX/dosdevices/com5) to the slave, prints the slave's name,
 * and plays the device on the master side until it is killed:
 *
 *   any byte        sent back (echo), unless discarding
 *   ESC ESC         one ESC, treated as a data byte
 *   ESC B n s LF    sends a burst of n bytes in one write, byte i being
 *                   (s + 7 * i) & 0xFF
 *   ESC D LF        discard data bytes from here on (no echo)
 *   ESC P LF        stop reading until the file RESUME exists, then remove it
 *   ESC Q LF        answer "QQQQ" (after everything sent before; a burst never
 *                   holds two equal bytes in a row, so this ends any burst)
 *   ESC R LF        stop discarding and answer "R"
 *   ESC W n LF      once n more data bytes have come, write "<n> <fnv>" to
 *                   the file RESUME.done, fnv being the 32-bit FNV-1a hash
 *                   of those bytes
 *
 * The peer keeps a slave descriptor of its own open, so that the Windows side
 * can close and reopen the port without the master seeing a hang-up.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { ESC = 0x1B };

static int master_fd;
static const char* resume_path;
static int discarding;
static unsigned long watch_left; /* ESC W: bytes still to come */
static unsigned long watch_count;
static unsigned watch_hash;

static void watch_byte(unsigned char b) {
    if (watch_left == 0) {
        return;
    }
    watch_hash = (watch_hash ^ b) * 16777619u;
    ++watch_count;
    if (--watch_left == 0) {
        char path[4096], tmp[4100];
        snprintf(path, sizeof path, "%s.done", resume_path);
        snprintf(tmp, sizeof tmp, "%s.tmp", path);
        FILE* f = fopen(tmp, "w");
        if (f) {
            fprintf(f, "%lu %u\n", watch_count, watch_hash);
            fclose(f);
            rename(tmp, path);
        }
    }
}

static void write_all(const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(master_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                struct pollfd pfd = {master_fd, POLLOUT, 0};
                poll(&pfd, 1, -1);
                continue;
            }
            perror("pty_peer: write");
            exit(1);
        }
        p += w;
        n -= (size_t)w;
    }
}

static void wait_for_resume(void) {
    while (access(resume_path, F_OK) != 0) {
        usleep(10000);
    }
    unlink(resume_path);
}

static void run_command(const char* cmd) {
    switch (cmd[0]) {
        case 'B': {
            unsigned long count = 0, seed = 0;
            if (sscanf(cmd + 1, "%lu %lu", &count, &seed) == 2) {
                unsigned char* buf = malloc(count ? count : 1);
                for (unsigned long i = 0; i < count; ++i) {
                    buf[i] = (unsigned char)((seed + 7 * i) & 0xFF);
                }
                write_all(buf, count);
                free(buf);
            }
            break;
        }
        case 'D':
            discarding = 1;
            break;
        case 'P':
            wait_for_resume();
            break;
        case 'Q':
            write_all((const unsigned char*)"QQQQ", 4);
            break;
        case 'R':
            discarding = 0;
            write_all((const unsigned char*)"R", 1);
            break;
        case 'W': {
            char path[4096];
            snprintf(path, sizeof path, "%s.done", resume_path);
            unlink(path);
            watch_left = strtoul(cmd + 1, NULL, 10);
            watch_count = 0;
            watch_hash = 2166136261u;
            break;
        }
        default:
            break;
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pty_peer LINK RESUME\n");
        return 2;
    }
    resume_path = argv[2];
    unlink(resume_path);
    {
        char path[4096];
        snprintf(path, sizeof path, "%s.done", resume_path);
        unlink(path);
    }

    master_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd < 0 || grantpt(master_fd) != 0 || unlockpt(master_fd) != 0) {
        perror("pty_peer: openpt");
        return 1;
    }
    const char* name = ptsname(master_fd);
    int slave_fd = open(name, O_RDWR | O_NOCTTY);
    if (slave_fd < 0) {
        perror("pty_peer: open slave");
        return 1;
    }
    struct termios t;
    tcgetattr(slave_fd, &t);
    cfmakeraw(&t);
    tcsetattr(slave_fd, TCSANOW, &t);

    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", argv[1]);
    unlink(tmp);
    if (symlink(name, tmp) != 0 || rename(tmp, argv[1]) != 0) {
        perror("pty_peer: link");
        return 1;
    }
    printf("%s\n", name);
    fflush(stdout);

    static unsigned char in[65536];
    static unsigned char out[65536];
    char cmd[64];
    size_t cmd_len = 0;
    int state = 0; /* 0 data, 1 after ESC, 2 in a command */
    for (;;) {
        ssize_t n = read(master_fd, in, sizeof in);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            /* EIO: no slave open at the moment; cannot happen while we hold one. */
            perror("pty_peer: read");
            return 1;
        }
        size_t o = 0;
        for (ssize_t i = 0; i < n; ++i) {
            unsigned char b = in[i];
            if (state == 0) {
                if (b == ESC) {
                    state = 1;
                } else {
                    watch_byte(b);
                    if (!discarding) {
                        out[o++] = b;
                    }
                }
            } else if (state == 1 && b == ESC) {
                watch_byte(ESC);
                if (!discarding) {
                    out[o++] = ESC;
                }
                state = 0;
            } else if (b == '\n') {
                cmd[cmd_len] = '\0';
                write_all(out, o);
                o = 0;
                run_command(cmd);
                cmd_len = 0;
                state = 0;
            } else {
                if (cmd_len + 1 < sizeof cmd) {
                    cmd[cmd_len++] = (char)b;
                }
                state = 2;
            }
        }
        write_all(out, o);
    }
    (void)slave_fd;
}
