// The platform layer on Linux, which takes names as UTF-8 bytes.

#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/transfer.h"
#include "support/memory.h"

#ifdef __SANITIZE_ADDRESS__
// The checked build's heap answers for what it holds.
extern "C" int __sanitizer_get_ownership(const volatile void *start);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *start);
#endif

namespace vyx::platform {
namespace {

static_assert(sizeof(off_t) == sizeof(int64_t));

bool isDirectory(int descriptor) {
  struct stat status = {};
  return fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
}

/// A path that runs through a file names nothing, like one through a missing directory.
void unifyOpenError() {
  if (errno == ENOTDIR) errno = ENOENT;
}

}  // namespace

int openFile(SystemText path, int flags, int permissions) {
  const int descriptor = open(path.utf8, flags, permissions);
  if (descriptor < 0) {
    unifyOpenError();
  } else if (isDirectory(descriptor)) {
    close(descriptor);
    errno = EISDIR;
    return -1;
  }
  return descriptor;
}

FILE *openStream(SystemText path, SystemText mode) {
  FILE *stream = std::fopen(path.utf8, mode.utf8);
  if (!stream) {
    unifyOpenError();
  } else if (isDirectory(fileno(stream))) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

int createPrivateFile(SystemText path) {
  return open(path.utf8, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

bool exists(SystemText path) {
  struct stat status = {};
  return lstat(path.utf8, &status) == 0;
}

bool removeFile(SystemText path) { return unlink(path.utf8) == 0; }

int64_t read(int descriptor, void *bytes, size_t count) {
  return transfer(
      count, [&](size_t done) { return ::read(descriptor, byteAt(bytes) + done, count - done); });
}

int64_t readAt(int descriptor, void *bytes, size_t count, int64_t offset) {
  return transfer(count, [&](size_t done) {
    return pread(descriptor, byteAt(bytes) + done, count - done, static_cast<off_t>(offset + done));
  });
}

int64_t writeAt(int descriptor, const void *bytes, size_t count, int64_t offset) {
  return transferAll(count, [&](size_t done) {
    return pwrite(descriptor, byteAt(bytes) + done, count - done,
                  static_cast<off_t>(offset + done));
  });
}

int64_t fileSize(int descriptor) {
  struct stat status = {};
  return fstat(descriptor, &status) == 0 ? status.st_size : -1;
}

bool closeFile(int descriptor) { return close(descriptor) == 0; }

SystemText environmentValue(SystemText name) { return {.utf8 = std::getenv(name.utf8)}; }

SystemText tempDirectory() {
  const char *chosen = std::getenv("TMPDIR");
  struct stat status = {};
  const bool usable = chosen && stat(chosen, &status) == 0 && S_ISDIR(status.st_mode);
  return {.utf8 = usable ? chosen : P_tmpdir};
}

bool copyIfReadable(void *to, const void *from, size_t size) {
  iovec local = {to, size};
  iovec remote = {const_cast<void *>(from), size};
  const auto full = static_cast<ssize_t>(size);
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == full) return true;
  if (errno == EFAULT || size > PIPE_BUF) return false;

  // Where that call is not allowed, a pipe takes the bytes in, since the system refuses to write
  // from memory that cannot be read. The call goes straight to the system, past any wrapper that
  // would check the bytes itself.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const bool copied =
      syscall(SYS_write, ends[1], from, size) == full && ::read(ends[0], to, size) == full;
  ::close(ends[0]);
  ::close(ends[1]);
  return copied;
}

size_t allocatedSize(const void *start) {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_ownership(start) ? __sanitizer_get_allocated_size(start) : 0;
#else
  return malloc_usable_size(const_cast<void *>(start));
#endif
}

uint32_t processId() { return getpid(); }

std::optional<std::tm> localTime(int64_t seconds) {
  const time_t time = seconds;
  std::tm fields = {};
  tzset();  // localtime_r() need not notice a change of the time zone.
  if (!localtime_r(&time, &fields)) return std::nullopt;
  return fields;
}

}  // namespace vyx::platform
