/* zeltan-ttyfault: preloaded (LD_PRELOAD) into the Wine process that runs a
 * program, it makes the terminal calls on one device fail with a chosen
 * errno, as a serial driver that refuses a setting or a failing adapter
 * would. Wine turns the errno into the Win32 call's error code.
 *
 *   ZELTAN_FAULT_DEVICE   the device whose calls may fail (a pty slave path);
 *                         a descriptor counts when it is a character device
 *                         with the same st_rdev
 *   ZELTAN_FAULT_CONTROL  a file of lines "CALL ERRNO" naming the calls that
 *                         fail now: CALL is tcsetattr, tcgetattr, ioctl, read
 *                         or write; ERRNO a name (EIO, EINVAL, EACCES, ENODEV,
 *                         EPROTO, ENXIO, EPERM, EAGAIN) or a number. It is
 *                         read at every call on the device, so a fault is
 *                         switched on and off while the program runs; an
 *                         empty or missing file fails nothing.
 *                         One more line, "write-part N", makes a line that
 *                         dies inside a string: the next write of more than
 *                         N bytes moves only its first N, and then the
 *                         device's output is suspended (tcflow TCOOFF), so
 *                         that the line takes nothing more until TCOON.
 *                         Lines that make the device behave as a PC's
 *                         adapter does, where Wine's pty is kinder:
 *                         "write-late MS": every write completes MS ms late
 *                         (the device's output is suspended just before it
 *                         and resumed MS ms later from a thread of this
 *                         library; the retry that Wine makes when the line
 *                         takes bytes again goes through). A USB adapter
 *                         completes writes 1-16 ms late, a congested radio
 *                         link hundreds of ms.
 *                         "outq-honest 1", "outq-stuck N", "outq-wobble N",
 *                         "outq-fail ERRNO": what the driver's output-queue
 *                         count (TIOCOUTQ, ClearCommError's cbOutQue) says:
 *                         the bytes of a write held by write-late, always N,
 *                         N and 0 by turns, or an error. Wine's pty says 0.
 *   ZELTAN_FAULT_LOG      optional: a file that gets one line "CALL ERRNO"
 *                         for every call made to fail ("write-part N" for
 *                         the write it cut)
 *
 * glibc's tcsetattr and tcgetattr do not go through ioctl(), so all five are
 * wrapped. Any other descriptor, or any call not named, goes to libc as is.
 *
 * Ports that take seconds to open (a Bluetooth port pages its device inside
 * CreateFile), independent of the settings above:
 *
 *   ZELTAN_SLOW_OPEN      "com3=4000,com5=2500:fail": per COM port (as the
 *                         prefix's dosdevices names it), the ms that every
 *                         CreateFile of it waits, and whether it then fails.
 *                         Wine's client looks the name up (a stat of
 *                         dosdevices/comN) in the thread that calls
 *                         CreateFile, before the wineserver opens the device;
 *                         that look-up waits here, so only the calling thread
 *                         waits, as on Windows. ":fail" then fails the look-up
 *                         (ENOENT), and the program sees ERROR_FILE_NOT_FOUND
 *                         (2), as for a number that is not mapped.
 *   ZELTAN_SLOW_OPEN_EXCLUSIVE  any text but empty: a look-up of one of those
 *                         ports while another thread's look-up of it waits
 *                         fails at once (EACCES), as Windows refuses a second
 *                         open of a port that is being opened (Wine lets one
 *                         process open it twice). Windows says
 *                         ERROR_ACCESS_DENIED; Wine takes any failed look-up
 *                         for ERROR_FILE_NOT_FOUND.
 *   ZELTAN_SLOW_OPEN_LOG  optional: a file that gets "wait comN MS ENTRY" when
 *                         a look-up starts waiting, "done comN ok|fail"
 *                         when it goes on (ENTRY is the libc call Wine made:
 *                         stat, lstat or fstatat) and "refused comN ENTRY"
 *                         for one failed by the rule above, each after the
 *                         CLOCK_MONOTONIC time in ms and the thread id.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <ctype.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum call {
    CALL_TCSETATTR,
    CALL_TCGETATTR,
    CALL_IOCTL,
    CALL_READ,
    CALL_WRITE,
    CALL_WRITE_PART,
    CALL_WRITE_LATE,
    CALL_OUTQ_HONEST,
    CALL_OUTQ_STUCK,
    CALL_OUTQ_WOBBLE,
    CALL_OUTQ_FAIL
};
static const char* const call_names[] = {"tcsetattr",   "tcgetattr",  "ioctl",       "read",
                                         "write",       "write-part", "write-late",  "outq-honest",
                                         "outq-stuck",  "outq-wobble", "outq-fail"};

static const struct {
    const char* name;
    int value;
} errno_names[] = {{"EIO", EIO},       {"EINVAL", EINVAL}, {"EACCES", EACCES}, {"ENODEV", ENODEV},
                   {"EPROTO", EPROTO}, {"ENXIO", ENXIO},   {"EPERM", EPERM},   {"EAGAIN", EAGAIN}};

static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_tcsetattr)(int, int, const struct termios*);
static int (*real_tcgetattr)(int, struct termios*);
static int (*real_stat)(const char*, struct stat*);
static int (*real_lstat)(const char*, struct stat*);
static int (*real_fstatat)(int, const char*, struct stat*, int);

/* libc's own definition of NAME into *slot (a function pointer), once. */
static void next(const char* name, void* slot, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    /* A function pointer from dlsym, as POSIX has it, without the cast that
     * ISO C forbids. */
    if (found)
        memcpy(slot, &found, size);
}

static void resolve(void) {
    if (!real_read)
        next("read", &real_read, sizeof real_read);
    if (!real_write)
        next("write", &real_write, sizeof real_write);
    if (!real_ioctl)
        next("ioctl", &real_ioctl, sizeof real_ioctl);
    if (!real_tcsetattr)
        next("tcsetattr", &real_tcsetattr, sizeof real_tcsetattr);
    if (!real_tcgetattr)
        next("tcgetattr", &real_tcgetattr, sizeof real_tcgetattr);
    if (!real_stat)
        next("stat", &real_stat, sizeof real_stat);
    if (!real_lstat)
        next("lstat", &real_lstat, sizeof real_lstat);
    if (!real_fstatat)
        next("fstatat", &real_fstatat, sizeof real_fstatat);
}

__attribute__((constructor)) static void init(void) {
    resolve();
}

/* Whether fd is the chosen device. */
static int is_device(int fd) {
    const char* path = getenv("ZELTAN_FAULT_DEVICE");
    struct stat device, opened;
    if (!path || !*path || fd < 0)
        return 0;
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode))
        return 0;
    if (real_stat(path, &device) != 0 || !S_ISCHR(device.st_mode))
        return 0;
    return opened.st_rdev == device.st_rdev;
}

static int parse_errno(const char* word) {
    char* end;
    long number = strtol(word, &end, 10);
    if (*word && !*end && number > 0)
        return (int)number;
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i) {
        if (!strcmp(word, errno_names[i].name))
            return errno_names[i].value;
    }
    return 0;
}

/* The errno that CALL is to fail with now, or 0. */
static int fault_of(enum call call) {
    const char* path = getenv("ZELTAN_FAULT_CONTROL");
    char text[1024];
    if (!path || !*path)
        return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t size = real_read(fd, text, sizeof text - 1);
    close(fd);
    if (size <= 0)
        return 0;
    text[size] = '\0';
    char* save = NULL;
    for (char* line = strtok_r(text, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
        char name[32], code[32];
        if (sscanf(line, "%31s %31s", name, code) == 2 && !strcmp(name, call_names[call])) {
            return parse_errno(code);
        }
    }
    return 0;
}

static void note(enum call call, int code) {
    const char* path = getenv("ZELTAN_FAULT_LOG");
    if (!path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    int length = snprintf(line, sizeof line, "%s %d\n", call_names[call], code);
    if (length > 0)
        real_write(fd, line, (size_t)length);
    close(fd);
}

/* Nonzero (errno set) when CALL on fd is to fail now. */
static int failing(enum call call, int fd) {
    int saved = errno;
    int code = is_device(fd) ? fault_of(call) : 0;
    if (code) {
        note(call, code);
        errno = code;
        return 1;
    }
    errno = saved;
    return 0;
}

ssize_t read(int fd, void* buffer, size_t size) {
    resolve();
    if (failing(CALL_READ, fd))
        return -1;
    return real_read(fd, buffer, size);
}

/* Whether a write was cut short while "write-part" is on. */
static int line_cut;

/* A write under "write-part N": the first one longer than N moves N bytes
 * and suspends the line's output. -2 when it is not to be cut. */
static ssize_t write_part(int fd, const void* buffer, size_t size) {
    int saved = errno;
    long part = is_device(fd) ? fault_of(CALL_WRITE_PART) : 0;
    errno = saved;
    if (!part) {
        line_cut = 0;
        return -2;
    }
    if (line_cut || size <= (size_t)part)
        return -2;
    line_cut = 1;
    note(CALL_WRITE_PART, (int)part);
    ssize_t moved = real_write(fd, buffer, (size_t)part);
    tcflow(fd, TCOOFF);
    return moved;
}

/* A write under "write-late MS". The write held now (its size; 0: none) and
 * whether the next write is Wine's retry of it, which goes through. */
/* Wine retries a pending write this soon after the line takes bytes, on a
 * busy machine too. */
enum { LATE_RETRY_MS = 50 };
static pthread_mutex_t late_lock = PTHREAD_MUTEX_INITIALIZER;
static size_t late_held;
/* The write held last: Wine's retry writes the same buffer, whole. */
static const void* late_buffer;
static size_t late_size;
static int late_retry_owed;
static struct timespec late_resumed_at;

struct late_resume {
    int fd; /* a duplicate of the device's descriptor, ours to close */
    long ms;
};

static long ms_since(const struct timespec* then) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then->tv_sec) * 1000 + (now.tv_nsec - then->tv_nsec) / 1000000;
}

static void* resume_late(void* argument) {
    struct late_resume* resume = argument;
    struct timespec delay = {resume->ms / 1000, (resume->ms % 1000) * 1000000L};
    nanosleep(&delay, NULL);
    pthread_mutex_lock(&late_lock);
    tcflow(resume->fd, TCOON);
    late_held = 0;
    late_retry_owed = 1;
    clock_gettime(CLOCK_MONOTONIC, &late_resumed_at);
    pthread_mutex_unlock(&late_lock);
    /* A write still pending is retried as soon as the line takes bytes; one
     * that the program cancelled meanwhile is not, and the next write is a
     * new one, late in its turn. */
    struct timespec window = {0, LATE_RETRY_MS * 1000000L};
    nanosleep(&window, NULL);
    pthread_mutex_lock(&late_lock);
    late_retry_owed = 0;
    pthread_mutex_unlock(&late_lock);
    close(resume->fd);
    free(resume);
    return NULL;
}

/* -2 when the write goes to libc as is. */
static ssize_t write_late(int fd, const void* buffer, size_t size) {
    int saved = errno;
    long late = is_device(fd) ? fault_of(CALL_WRITE_LATE) : 0;
    errno = saved;
    if (!late)
        return -2;
    pthread_mutex_lock(&late_lock);
    if (late_held) { /* still held: the line refuses it, as a suspended one does */
        pthread_mutex_unlock(&late_lock);
        return -2;
    }
    if (late_retry_owed && buffer == late_buffer && size == late_size &&
        ms_since(&late_resumed_at) < LATE_RETRY_MS) {
        late_retry_owed = 0;
        pthread_mutex_unlock(&late_lock);
        return -2;
    }
    late_retry_owed = 0;
    struct late_resume* resume = malloc(sizeof *resume);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (resume && (resume->fd = dup(fd)) >= 0) {
        resume->ms = late;
        tcflow(fd, TCOOFF);
        late_held = size;
        late_buffer = buffer;
        late_size = size;
        if (pthread_create(&thread, &attributes, resume_late, resume) != 0) {
            tcflow(fd, TCOON);
            late_held = 0;
            close(resume->fd);
            free(resume);
        }
    } else {
        free(resume);
    }
    pthread_attr_destroy(&attributes);
    pthread_mutex_unlock(&late_lock);
    return -2; /* to libc: refused while suspended, and Wine waits for the line */
}

ssize_t write(int fd, const void* buffer, size_t size) {
    resolve();
    if (failing(CALL_WRITE, fd))
        return -1;
    ssize_t cut = write_part(fd, buffer, size);
    if (cut != -2)
        return cut;
    write_late(fd, buffer, size);
    return real_write(fd, buffer, size);
}

/* TIOCOUTQ as the chosen driver answers it: 1 with *count set, 0 to ask libc,
 * -1 with errno set to fail. */
static int out_queue(int fd, int* count) {
    static int wobble;
    int saved = errno;
    if (!is_device(fd)) {
        return 0;
    }
    int code = fault_of(CALL_OUTQ_FAIL);
    long stuck = fault_of(CALL_OUTQ_STUCK), wobbling = fault_of(CALL_OUTQ_WOBBLE);
    errno = saved;
    if (code) {
        errno = code;
        return -1;
    }
    if (stuck) {
        *count = (int)stuck;
    } else if (wobbling) {
        wobble = !wobble;
        *count = wobble ? (int)wobbling : 0;
    } else if (fault_of(CALL_OUTQ_HONEST)) {
        pthread_mutex_lock(&late_lock);
        *count = (int)late_held;
        pthread_mutex_unlock(&late_lock);
        errno = saved;
    } else {
        return 0;
    }
    return 1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    resolve();
    if (failing(CALL_IOCTL, fd))
        return -1;
    if (request == TIOCOUTQ && argument) {
        int answered = out_queue(fd, argument);
        if (answered)
            return answered > 0 ? 0 : -1;
    }
    return real_ioctl(fd, request, argument);
}

int tcsetattr(int fd, int when, const struct termios* settings) {
    resolve();
    if (failing(CALL_TCSETATTR, fd))
        return -1;
    return real_tcsetattr(fd, when, settings);
}

int tcgetattr(int fd, struct termios* settings) {
    resolve();
    if (failing(CALL_TCGETATTR, fd))
        return -1;
    return real_tcgetattr(fd, settings);
}

/* A port that takes seconds to open: the look-up of dosdevices/comN waits. */

/* The N of a path ending in "/dosdevices/comN", or 0. */
static long com_number(const char* path) {
    static const char marker[] = "/dosdevices/com";
    const char* at = path ? strstr(path, marker) : NULL;
    if (!at)
        return 0;
    at += sizeof marker - 1;
    char* end;
    long number = strtol(at, &end, 10);
    return end != at && !*end && isdigit((unsigned char)*at) ? number : 0;
}

/* What ZELTAN_SLOW_OPEN says of port N: its wait in ms (0: none) and in *fail
 * whether its open then fails. */
static long slow_open_of(long number, int* fail) {
    const char* ports_env = getenv("ZELTAN_SLOW_OPEN");
    *fail = 0;
    while (ports_env && *ports_env) {
        long port = -1, ms = 0;
        int used = 0;
        if (sscanf(ports_env, " com%ld=%ld%n", &port, &ms, &used) == 2 ||
            sscanf(ports_env, " COM%ld=%ld%n", &port, &ms, &used) == 2) {
            const char* rest = ports_env + used;
            int failing = !strncmp(rest, ":fail", 5);
            if (port == number) {
                *fail = failing;
                return ms > 0 ? ms : 0;
            }
        }
        ports_env = strchr(ports_env, ',');
        if (ports_env)
            ++ports_env;
    }
    return 0;
}

static void slow_note(const char* text) {
    const char* path = getenv("ZELTAN_SLOW_OPEN_LOG");
    if (!path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    int length = snprintf(line, sizeof line, "%lld %ld %s\n",
                          (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000,
                          (long)syscall(SYS_gettid), text);
    if (length > 0)
        real_write(fd, line, (size_t)length);
    close(fd);
}

/* The ports whose look-up waits now, one entry per waiting look-up. */
enum { MAX_WAITING = 64 };
static pthread_mutex_t waiting_lock = PTHREAD_MUTEX_INITIALIZER;
static long waiting[MAX_WAITING];

/* Enters port N as waiting; 0 when ZELTAN_SLOW_OPEN_EXCLUSIVE is set and
 * another look-up of it waits already. */
static int start_waiting(long number) {
    const char* exclusive = getenv("ZELTAN_SLOW_OPEN_EXCLUSIVE");
    int free_slot = -1, taken = 0;
    pthread_mutex_lock(&waiting_lock);
    for (int i = 0; i < MAX_WAITING; ++i) {
        if (waiting[i] == number)
            taken = 1;
        else if (!waiting[i] && free_slot < 0)
            free_slot = i;
    }
    if (taken && exclusive && *exclusive) {
        pthread_mutex_unlock(&waiting_lock);
        return 0;
    }
    if (free_slot >= 0)
        waiting[free_slot] = number;
    pthread_mutex_unlock(&waiting_lock);
    return 1;
}

static void stop_waiting(long number) {
    pthread_mutex_lock(&waiting_lock);
    for (int i = 0; i < MAX_WAITING; ++i) {
        if (waiting[i] == number) {
            waiting[i] = 0;
            break;
        }
    }
    pthread_mutex_unlock(&waiting_lock);
}

/* Waits as ZELTAN_SLOW_OPEN says for a look-up of PATH through ENTRY;
 * nonzero (errno set) when the look-up is then to fail. */
static int slow_open(const char* path, const char* entry) {
    long number = com_number(path);
    int fail = 0;
    long ms = number ? slow_open_of(number, &fail) : 0;
    if (!ms && !fail)
        return 0;
    int saved = errno;
    char text[96];
    if (!start_waiting(number)) {
        snprintf(text, sizeof text, "refused com%ld %s", number, entry);
        slow_note(text);
        errno = EACCES;
        return 1;
    }
    snprintf(text, sizeof text, "wait com%ld %ld %s", number, ms, entry);
    slow_note(text);
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    stop_waiting(number);
    snprintf(text, sizeof text, "done com%ld %s", number, fail ? "fail" : "ok");
    slow_note(text);
    errno = fail ? ENOENT : saved;
    return fail;
}

int stat(const char* path, struct stat* buffer) {
    resolve();
    if (slow_open(path, "stat"))
        return -1;
    return real_stat(path, buffer);
}

int lstat(const char* path, struct stat* buffer) {
    resolve();
    if (slow_open(path, "lstat"))
        return -1;
    return real_lstat(path, buffer);
}

int fstatat(int directory, const char* path, struct stat* buffer, int flags) {
    resolve();
    if (slow_open(path, "fstatat"))
        return -1;
    return real_fstatat(directory, path, buffer, flags);
}
