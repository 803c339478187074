// What the library calls in place of the C library's allocation and file functions.

#include "tests/faults/injection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vyx::testkit {
namespace {

// The one fault that the current run injects, shared by all the replacements below. Operations of
// the planned kind are counted in seen while active is set, and n is the count at which failing
// starts. With n at 0 nothing is counted and nothing fails.
struct Plan {
  Fault fault;
  int n;
  int seen = 0;
  bool active = false;
} plan;

int open_files = 0;
bool removal_failed = false;

/// Counts an operation if that fault is the planned one, and tells whether it is the n-th or later.
bool reaches(Fault fault) {
  // The order matters: seen grows only if all the conditions before it hold, so operations outside
  // beginFaults() and endFaults() don't shift the count.
  return plan.active && plan.fault == fault && plan.n > 0 && ++plan.seen >= plan.n;
}

bool fails(Fault once, Fault lasting, int error) {
  // With n = 3, the first kind fails the third operation alone and the lasting kind fails the
  // third and all later ones. Only one kind is planned at a time, so a call is counted once at
  // most.
  const bool failing = (reaches(once) && plan.seen == plan.n) || reaches(lasting);
  if (failing) errno = error;
  return failing;
}

bool allocationFails() { return fails(Fault::kAllocation, Fault::kAllocations, ENOMEM); }
bool fileFails() { return fails(Fault::kFileOperation, Fault::kFileOperations, EIO); }

/// Halves a transfer if that is due. Every third time it is interrupted instead.
bool isInterrupted(size_t &count) {
  if (!reaches(Fault::kShortTransfers)) return false;
  // Rounds up, so 5 becomes 3 and 1 stays 1. A transfer of some bytes never turns into one of
  // none, which a reader would take for the end of the file.
  count -= count / 2;
  errno = EINTR;
  return plan.seen % 3 == 0;
}

int openFile(const char *path, int flags, mode_t permissions) {
  const int descriptor = fileFails() ? -1 : open(path, flags, permissions);
  // Only descriptors that were really opened are counted, so a count above zero after a run means
  // that one was not closed.
  open_files += descriptor >= 0;
  return descriptor;
}

int closeFile(int descriptor) {
  --open_files;
  // The descriptor is really closed before a failure is reported, so the caller must not close it
  // again, and the count goes down either way.
  return close(descriptor) != 0 || fileFails() ? -1 : 0;
}

ssize_t writeAt(int descriptor, const void *bytes, size_t count, off_t offset) {
  const auto writeHalf = [=] { return pwrite(descriptor, bytes, count / 2, offset); };
  if (fileFails()) {
    // Half the bytes reach the file although the call fails, so callers can't assume that a failed
    // write left the old content in place.
    writeHalf();
    return -1;
  }
  struct stat file = {};
  const bool may_fill = plan.fault == Fault::kFullDisk && fstat(descriptor, &file) == 0;
  // Only a write that goes past the end of the file needs room, so overwriting still works on a
  // full disk. The n-th such write is cut short, for example to 64 of 128 bytes, and later ones
  // fail with ENOSPC.
  if (may_fill && offset + static_cast<off_t>(count) > file.st_size && reaches(Fault::kFullDisk)) {
    errno = ENOSPC;
    return plan.seen == plan.n ? writeHalf() : -1;
  }
  return pwrite(descriptor, bytes, count, offset);
}

// A stream is the C library's own, over the operations above. So a failure shows where it really
// would: in whichever later call fills or empties the buffer.

struct Stream {
  int descriptor;
  // Used for writing only. Reading relies on the descriptor's own position.
  off_t position = 0;
  char buffer[256] = {};  // Small, so that small files meet many operations.
};

ssize_t readStream(void *stream, char *bytes, size_t count) {
  return fileFails() ? -1 : read(static_cast<Stream *>(stream)->descriptor, bytes, count);
}

ssize_t writeStream(void *cookie, const char *bytes, size_t count) {
  Stream &stream = *static_cast<Stream *>(cookie);
  const ssize_t written = writeAt(stream.descriptor, bytes, count, stream.position);
  // The C library expects 0 from a cookie's write function on an error, not a negative number.
  if (written < 0) return 0;
  // Moves on by what was really written, so after a short write the rest follows at the right
  // place.
  stream.position += written;
  return written;
}

int closeStream(void *stream) {
  const int result = closeFile(static_cast<Stream *>(stream)->descriptor);
  // The buffer lives in the Stream, so it can go only now, when the C library has flushed it. It
  // goes even if closing failed.
  delete static_cast<Stream *>(stream);
  return result;
}

FILE *streamOver(int descriptor, const char *mode) {
  auto *stream = new Stream{descriptor};
  // From here on the FILE owns both the descriptor and the Stream, and fclose() releases them
  // through closeStream().
  FILE *file = fopencookie(stream, mode, {readStream, writeStream, nullptr, closeStream});
  std::setvbuf(file, stream->buffer, _IOFBF, sizeof stream->buffer);
  return file;
}

FILE *openStream(const char *path, const char *mode) {
  if (!std::strchr("rw", mode[0]) || std::strchr(mode, '+')) std::abort();  // Not imitated.
  int flags = mode[0] == 'r' ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  if (std::strchr(mode, 'x')) flags |= O_EXCL;
  // The memory is asked for before the file is opened, so a failed allocation leaves no descriptor
  // behind and doesn't create or empty the file.
  const int descriptor = allocationFails() ? -1 : openFile(path, flags, 0666);
  return descriptor < 0 ? nullptr : streamOver(descriptor, mode);
}

/// A stream over a descriptor that is open already. Writing starts at the file's start.
FILE *adoptStream(int descriptor, const char *mode) {
  if (!std::strchr("rw", mode[0]) || std::strchr(mode, '+')) std::abort();  // Not imitated.
  // On failure the descriptor stays open and is still the caller's to close. It isn't counted
  // here, because openFile() has already done so.
  return allocationFails() || fileFails() ? nullptr : streamOver(descriptor, mode);
}

}  // namespace

void planFault(Fault fault, int n) {
  // Also sets seen to 0 and active to false through their default values, so a new plan does
  // nothing until beginFaults().
  plan = {fault, n};
  removal_failed = false;
}
void beginFaults() { plan.active = true; }
void endFaults() { plan.active = false; }
// Stays true after endFaults(), until the next plan. A sweep can tell from it whether the run had
// as many as n operations of this kind.
bool faultWasMet() { return plan.n > 0 && plan.seen >= plan.n; }
// Short and interrupted transfers are no excuse for an error, since a caller is expected to carry
// on with the rest.
bool mayFail() { return faultWasMet() && plan.fault != Fault::kShortTransfers; }
int openFiles() { return open_files; }
bool aRemovalFailed() { return removal_failed; }

}  // namespace vyx::testkit

using namespace vyx::testkit;

extern "C" {

void *__wrap_malloc(size_t size) { return allocationFails() ? nullptr : std::malloc(size); }

void *__wrap_calloc(size_t count, size_t size) {
  return allocationFails() ? nullptr : std::calloc(count, size);
}

void *__wrap_realloc(void *memory, size_t size) {
  // As with the real function, a failure leaves the old block valid and still the caller's.
  return allocationFails() ? nullptr : std::realloc(memory, size);
}

int __wrap_open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  // The third argument is there only with O_CREAT. Reading it without that flag would be
  // undefined.
  const mode_t permissions = flags & O_CREAT ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openFile(path, flags, permissions);
}

ssize_t __wrap_read(int descriptor, void *bytes, size_t count) {
  // isInterrupted() may lower count, and the read after it then uses the smaller value.
  return fileFails() || isInterrupted(count) ? -1 : read(descriptor, bytes, count);
}

ssize_t __wrap_pread(int descriptor, void *bytes, size_t count, off_t offset) {
  return fileFails() || isInterrupted(count) ? -1 : pread(descriptor, bytes, count, offset);
}

ssize_t __wrap_pwrite(int descriptor, const void *bytes, size_t count, off_t offset) {
  // The halved count is passed on, so writeAt() sees an ordinary, smaller write.
  return isInterrupted(count) ? -1 : writeAt(descriptor, bytes, count, offset);
}

/// Fails as one pwrite() of the pieces' bytes together would.
ssize_t __wrap_pwritev(int descriptor, const iovec *pieces, int count, off_t offset) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes.append(static_cast<const char *>(pieces[i].iov_base), pieces[i].iov_len);
  // Joined into one write, the pieces count as a single operation. A short result may therefore
  // end in the middle of a piece.
  return __wrap_pwrite(descriptor, bytes.data(), bytes.size(), offset);
}

/// A view that is not to be had leaves nothing to undo.
void *__wrap_mmap(void *address, size_t size, int protection, int flags, int descriptor,
                  off_t offset) {
  return fileFails() ? MAP_FAILED : mmap(address, size, protection, flags, descriptor, offset);
}

FILE *__wrap_fopen(const char *path, const char *mode) { return openStream(path, mode); }
FILE *__wrap_fdopen(int descriptor, const char *mode) { return adoptStream(descriptor, mode); }
int __wrap_close(int descriptor) { return closeFile(descriptor); }
int __wrap_unlink(const char *path) {
  if (!fileFails()) return unlink(path);
  // The file is still there. The flag lets a test tell such a leftover from one that the library
  // forgot, and it stays set until the next plan.
  removal_failed = true;
  return -1;
}
int __wrap_fstat(int file, struct stat *status) { return fileFails() ? -1 : fstat(file, status); }
int __wrap_stat(const char *path, struct stat *out) { return fileFails() ? -1 : stat(path, out); }
int __wrap_lstat(const char *path, struct stat *out) { return fileFails() ? -1 : lstat(path, out); }
int __wrap_fsync(int descriptor) { return fileFails() ? -1 : fsync(descriptor); }
int __wrap_fchmod(int file, mode_t mode) { return fileFails() ? -1 : fchmod(file, mode); }
int __wrap_rename(const char *from, const char *to) { return fileFails() ? -1 : rename(from, to); }

ssize_t __wrap_readlink(const char *path, char *text, size_t size) {
  return fileFails() ? -1 : readlink(path, text, size);
}
}
