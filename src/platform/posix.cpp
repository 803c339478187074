// The platform layer on Linux, which takes names as UTF-8 bytes.

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <span>

#include "platform/platform.h"
#include "platform/transfer.h"
#include "support/memory.h"
#include "support/text.h"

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

/// The system's own limit on the links that one path may pass through.
constexpr int kMaxLinks = 40;

/// The tries at a name for a replacement before a directory is taken to refuse every one.
constexpr int kMaxAttempts = 1000;

/// Counts the replacements begun, so that none of a process's names is tried twice.
uint32_t replacements = 0;

/// The length of the directory part of a path, with its final separator.
size_t directoryLength(std::string_view path) {
  const size_t separator = path.rfind(kPathSeparator);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

/// The text of a link; null on failure.
Owned<char[]> readLink(const char *path, size_t size) {
  Owned<char[]> text(static_cast<char *>(std::malloc(size + 1)));
  if (!text) return nullptr;
  const ssize_t length = readlink(path, text.get(), size + 1);
  if (length < 0) return nullptr;
  if (static_cast<size_t>(length) > size) {
    errno = EAGAIN;  // The link changed under us.
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

/// The name that a path's chain of symbolic links ends at, which need not exist; null on failure.
Owned<char[]> followLinks(const char *path) {
  Owned<char[]> current = duplicate(path);
  for (int hop = 0; current && hop <= kMaxLinks; ++hop) {
    struct stat status = {};
    if (lstat(current.get(), &status) != 0) return errno == ENOENT ? std::move(current) : nullptr;
    if (!S_ISLNK(status.st_mode)) return current;
    Owned<char[]> link = readLink(current.get(), static_cast<size_t>(status.st_size));
    if (!link) return nullptr;
    if (link[0] == kPathSeparator) {
      current = std::move(link);
      continue;
    }
    Text joined;
    joined.append(std::string_view(current.get()).substr(0, directoryLength(current.get())));
    joined.append(link.get());
    current = joined.copy();
    if (!current) errno = ENOMEM;
  }
  if (current) errno = ELOOP;
  return nullptr;
}

/// A name in the directory of `target` that no replacement of this process has had.
Owned<char[]> replacementName(std::string_view target) {
  char number[2 * 16 + 2];
  char *end = std::to_chars(number, std::end(number), getpid(), 16).ptr;
  *end++ = '-';
  end = std::to_chars(end, std::end(number), ++replacements, 16).ptr;

  Text name;
  name.append(target.substr(0, directoryLength(target)));
  name.append(".vyx").append({number, end}).append(".tmp");
  Owned<char[]> copy = name.copy();
  if (!copy) errno = ENOMEM;
  return copy;
}

/// The permissions that a new file is given by default.
mode_t defaultPermissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask;
}

/// Gives a file the owner and permissions of `target`, or if that is missing those of a new file.
bool adoptPermissions(int descriptor, const char *target) {
  struct stat status = {};
  if (stat(target, &status) != 0) {
    return errno == ENOENT && fchmod(descriptor, defaultPermissions()) == 0;
  }
  // Only a privileged process may give the file away, and a file that keeps its writer's owner
  // still holds all that was saved.
  if (status.st_uid != geteuid() || status.st_gid != getegid()) {
    [[maybe_unused]] const int ignored = fchown(descriptor, status.st_uid, status.st_gid);
  }
  return fchmod(descriptor, status.st_mode & (S_ISUID | S_ISGID | S_ISVTX | ACCESSPERMS)) == 0;
}

}  // namespace

Replacement::~Replacement() {
  const int error = errno;
  if (stream_) std::fclose(stream_);
  if (temporary_.utf8) unlink(temporary_.utf8.get());
  errno = error;
}

FILE *Replacement::open(SystemText target, SystemText mode) {
  target_.utf8 = followLinks(target.utf8);
  if (!target_.utf8) return nullptr;
  struct stat status = {};
  if (stat(target_.utf8.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return stream_ = openStream(target_.text(), mode);
  }
  if (stat(target_.utf8.get(), &status) != 0 && errno != ENOENT) return nullptr;

  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    temporary_.utf8 = replacementName(target_.utf8.get());
    if (!temporary_.utf8) return nullptr;
    descriptor_ = createPrivateFile(temporary_.text());
    if (descriptor_ >= 0) break;
    temporary_.utf8.reset();
    unifyOpenError();
    if (errno != EEXIST) return nullptr;
  }
  if (descriptor_ < 0) return nullptr;
  stream_ = fdopen(descriptor_, mode.utf8);
  if (!stream_) close(descriptor_);
  return stream_;
}

bool Replacement::commit() {
  FILE *const stream = std::exchange(stream_, nullptr);
  bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  if (temporary_.utf8) {
    written =
        written && adoptPermissions(descriptor_, target_.utf8.get()) && fsync(descriptor_) == 0;
  }
  const int error = errno;
  const bool closed = std::fclose(stream) == 0;
  if (!written) errno = error;
  if (!written || !closed) return false;
  return !temporary_.utf8 || putInPlace();
}

bool Replacement::putInPlace() {
  if (rename(temporary_.utf8.get(), target_.utf8.get()) != 0) return false;
  temporary_.utf8.reset();
  return true;
}

void beginWriteBack(FILE *stream, int64_t offset) {
  const int error = errno;
  // A stream of a pipe or a device refuses, which changes nothing.
  [[maybe_unused]] const int ignored =
      sync_file_range(fileno(stream), offset, 0, SYNC_FILE_RANGE_WRITE);
  errno = error;
}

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

FileKind kindOf(SystemText path) {
  struct stat status = {};
  if (stat(path.utf8, &status) != 0) {
    unifyOpenError();
    return errno == ENOENT || errno == ENAMETOOLONG ? FileKind::kMissing : FileKind::kUnknown;
  }
  if (S_ISREG(status.st_mode)) return FileKind::kPlain;
  return S_ISDIR(status.st_mode) ? FileKind::kDirectory : FileKind::kOther;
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

int64_t writePiecesAt(int descriptor, const Piece *pieces, int count, int64_t offset) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].count;
  return transferAll(total, [&](size_t done) -> int64_t {
    // What remains of the pieces, the first of them cut where the last call stopped.
    iovec remaining[kMostPieces];
    int used = 0;
    for (size_t skip = done; const Piece &piece : std::span(pieces, count)) {
      if (skip >= piece.count) {
        skip -= piece.count;
        continue;
      }
      remaining[used++] = {
          const_cast<std::byte *>(byteAt(piece.bytes, static_cast<ptrdiff_t>(skip))),
          piece.count - skip};
      skip = 0;
    }
    return pwritev(descriptor, remaining, used, static_cast<off_t>(offset + done));
  });
}

const std::byte *mapForReading(int descriptor, int64_t size) {
  if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  void *view = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, descriptor, 0);
  return view == MAP_FAILED ? nullptr : static_cast<const std::byte *>(view);
}

void unmap(const std::byte *view, int64_t size) {
  if (view) munmap(const_cast<std::byte *>(view), static_cast<size_t>(size));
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

void claimPages(void *start, size_t size) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<uintptr_t>(start);
  const uintptr_t begin = roundUp(address, page);
  const uintptr_t end = (address + size) / page * page;
  if (end <= begin) return;
  const int saved = errno;
  madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
  errno = saved;
#else
  static_cast<void>(start);
  static_cast<void>(size);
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
