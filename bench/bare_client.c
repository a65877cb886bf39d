// SPDX-License-Identifier: MIT
/* The reference client: the same exchanges as LED_Driver, written with nothing but termios
 * calls, so the driver's overhead can be read against the least any program can do.
 *
 * usage: ledpanel-bench-bare-client PATH STATUS_COUNT COMMAND_COUNT
 * Prints one line per exchange: "status|command WALL_NS CPU_NS REPLY_BYTES ACCEPTED",
 * status and command alternating, after one unrecorded warm-up pair. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* RUSAGE_SELF, not RUSAGE_THREAD: only the former brings the running thread's time up to date;
 * the latter lags by up to a scheduler tick, which is most of an exchange. One thread here. */
static long long cpu_ns(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return ((long long)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
            u.ru_stime.tv_usec) *
           1000LL;
}

/* One exchange: flush, write the frame, sleep out the reply window, take what arrived. */
static int exchange(int fd, const unsigned char frame[5], unsigned char *reply, int capacity) {
    const struct timespec window = {0, 200 * 1000 * 1000};
    int waiting = 0;
    tcflush(fd, TCIOFLUSH);
    if (write(fd, frame, 5) != 5) return -1;
    nanosleep(&window, NULL);
    if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    if (waiting > capacity) waiting = capacity;
    return (int)read(fd, reply, (size_t)waiting);
}

int main(int argc, char **argv) {
    static const unsigned char status_frame[5] = {0x02, 0x10, 0xFF, 0xFF, 0x03};
    static const unsigned char command_frame[5] = {0x02, 0x06, 0xFF, 0x0F,
                                                   0x03}; /* all 12 channels */
    unsigned char reply[1024];
    struct termios tio;
    int fd, statuses, commands, i;

    if (argc != 4) {
        fprintf(stderr, "usage: %s PATH STATUS_COUNT COMMAND_COUNT\n", argv[0]);
        return 2;
    }
    statuses = atoi(argv[2]);
    commands = atoi(argv[3]);
    fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || tcgetattr(fd, &tio) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        perror("tcsetattr");
        return 1;
    }

    exchange(fd, status_frame, reply, (int)sizeof reply);
    exchange(fd, command_frame, reply, (int)sizeof reply);
    for (i = 0; i < statuses || i < commands; ++i) {
        if (i < statuses) {
            const long long t0 = now_ns(), c0 = cpu_ns();
            const int n = exchange(fd, status_frame, reply, (int)sizeof reply);
            const long long c1 = cpu_ns(), t1 = now_ns();
            printf("status %lld %lld %d %d\n", t1 - t0, c1 - c0, n, n >= 88);
        }
        if (i < commands) {
            const long long t0 = now_ns(), c0 = cpu_ns();
            const int n = exchange(fd, command_frame, reply, (int)sizeof reply);
            const long long c1 = cpu_ns(), t1 = now_ns();
            printf("command %lld %lld %d %d\n", t1 - t0, c1 - c0, n, n >= 2 && reply[1] == 0x06);
        }
    }
    close(fd);
    return 0;
}
