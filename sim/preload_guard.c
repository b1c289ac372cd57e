/* Loaded in front of umockdev's preload library into every program that
 * runs in a testbed (kvnisp-sim and cmake/run-device-test put it first in
 * LD_PRELOAD).
 *
 * umockdev's open() wrapper connects a socket to a node's ioctl handler
 * after every open of an emulated /dev node and files it under the
 * descriptor that open() returned -- also when the open failed, under -1,
 * where no close() ever finds it. A node that refuses opens (a node that
 * refuses read-write access, an unplugged product) therefore cost the host
 * one socket per attempt, and the 50th attempt aborted the host inside the
 * preload ("fd_map_add(): overflow"). A host that retries with lesser
 * access, as every transfer of the library does, got there within a
 * fraction of a second.
 *
 * After a failed open of a /dev path this closes descriptor -1: umockdev's
 * close() wrapper takes that as the release of the entry and its socket,
 * and the kernel refuses the close itself. errno stays the open's. Where
 * the preload filed nothing, the close finds nothing.
 *
 * Plain C and built without sanitizers: it is loaded into whatever program
 * a testbed runs. */
#undef _FORTIFY_SOURCE /* the guard defines open() itself */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char *, int, ...);
typedef int (*FortifiedOpenFunction)(const char *, int);

/* Lets a program see that the guard is in place. */
int kvnsim_preload_guard_active(void) { return 1; }

static void *NextSymbol(void **slot, const char *name) {
  void *next = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (next == NULL) {
    next = dlsym(RTLD_NEXT, name);
    __atomic_store_n(slot, next, __ATOMIC_RELEASE);
  }
  return next;
}

static void ReleaseFailedOpen(const char *path) {
  if (path == NULL || strncmp(path, "/dev/", 5) != 0 || getenv("UMOCKDEV_DIR") == NULL) return;
  const int saved = errno;
  close(-1);
  errno = saved;
}

static int Finish(int fd, const char *path) {
  if (fd < 0) ReleaseFailedOpen(path);
  return fd;
}

static int Unavailable(void) {
  errno = ENOSYS;
  return -1;
}

/* The mode argument exists only when the flags create a file. */
#define GUARDED_OPEN(name)                                                  \
  int name(const char *path, int flags, ...) {                             \
    static void *slot;                                                     \
    OpenFunction next = (OpenFunction)NextSymbol(&slot, #name);            \
    if (next == NULL) return Unavailable();                                \
    mode_t mode = 0;                                                       \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {      \
      va_list ap;                                                          \
      va_start(ap, flags);                                                 \
      mode = va_arg(ap, mode_t);                                           \
      va_end(ap);                                                          \
    }                                                                      \
    return Finish(next(path, flags, mode), path);                          \
  }

#define GUARDED_FORTIFIED_OPEN(name)                                        \
  int name(const char *path, int flags) {                                  \
    static void *slot;                                                     \
    FortifiedOpenFunction next = (FortifiedOpenFunction)NextSymbol(&slot, #name); \
    if (next == NULL) return Unavailable();                                \
    return Finish(next(path, flags), path);                                \
  }

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);

GUARDED_OPEN(open)
GUARDED_OPEN(open64)
GUARDED_FORTIFIED_OPEN(__open_2)
GUARDED_FORTIFIED_OPEN(__open64_2)
