/* SPDX-License-Identifier: MIT */
/* Preloaded into a program (LD_PRELOAD) to time its exchanges on the serial line from inside,
 * without changing it: from the moment it writes a 5-byte request frame to a terminal to its
 * last read of the reply, before it writes the next. The simulator stamps its log to the
 * millisecond, too coarse for the fraction of a millisecond an exchange costs beyond its reply
 * window; this clock is CLOCK_MONOTONIC in ns. Every program the bench compares this way gets
 * the same wrapper, so what it adds (a comparison per read and write, a line per exchange) is
 * the same on both sides.
 *
 * LEDPANEL_BENCH_EXCHANGES names the file it writes, one line an exchange:
 * "REQUEST_NS WALL_NS REPLY_BYTES", REQUEST_NS on CLOCK_MONOTONIC. Without it, nothing is timed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { kLines = 1024 };

/* Only the thread that talks to a line reads and writes its descriptor, so each slot has one
 * writer. */
struct Line {
    long long request_ns; /* 0: no request out */
    long long reply_ns;   /* after the last read that returned bytes */
    long reply_bytes;
};

static struct Line lines[kLines];
static FILE* out;
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_read)(int, void*, size_t);

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void finish(int fd) {
    struct Line* l = &lines[fd];
    if (l->request_ns != 0 && l->reply_bytes > 0 && out != NULL) {
        fprintf(out, "%lld %lld %ld\n", l->request_ns, l->reply_ns - l->request_ns, l->reply_bytes);
    }
    l->request_ns = 0;
    l->reply_bytes = 0;
}

static void resolve(void) {
    /* POSIX's way to take a function from dlsym's object pointer. */
    *(void**)&real_write = dlsym(RTLD_NEXT, "write");
    *(void**)&real_read = dlsym(RTLD_NEXT, "read");
}

__attribute__((constructor)) static void open_out(void) {
    if (real_write == NULL || real_read == NULL) resolve();
    const char* path = getenv("LEDPANEL_BENCH_EXCHANGES");
    if (path == NULL || *path == '\0') return;
    out = fopen(path, "w");
    if (out != NULL) setvbuf(out, NULL, _IOLBF, 0); /* read by the runner while it runs */
}

__attribute__((destructor)) static void close_out(void) {
    for (int fd = 0; fd < kLines; ++fd) finish(fd);
    if (out != NULL) fclose(out);
    out = NULL;
}

/* isatty without touching errno, which the program may look at after its own call. */
static int is_terminal(int fd) {
    const int saved = errno;
    const int yes = isatty(fd);
    errno = saved;
    return yes;
}

/* A request: STX, three bytes, ETX, in one write to a terminal. */
ssize_t write(int fd, const void* buf, size_t count) {
    const unsigned char* b = (const unsigned char*)buf;
    if (real_write == NULL) resolve(); /* called before this library's constructor */
    if (out != NULL && count == 5 && fd >= 0 && fd < kLines && b[0] == 0x02 && b[4] == 0x03 &&
        is_terminal(fd)) {
        finish(fd); /* the previous exchange on this line is over */
        lines[fd].request_ns = now_ns();
    }
    return real_write(fd, buf, count);
}

ssize_t read(int fd, void* buf, size_t count) {
    if (real_read == NULL) resolve();
    const ssize_t n = real_read(fd, buf, count);
    if (n > 0 && fd >= 0 && fd < kLines && lines[fd].request_ns != 0) {
        lines[fd].reply_ns = now_ns();
        lines[fd].reply_bytes += n;
    }
    return n;
}
