// All that differs between Windows and Linux.
//
// Nothing here records a message: a call that fails leaves the reason in errno.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "support/memory.h"
#include "support/scope.h"

namespace vyx::platform {

/// A name or value in the two encodings, of which each system uses one. A text for the system has
/// both forms; a text from it has the system's own, and the other is null.
struct SystemText {
  const char *utf8 = nullptr;
  const uint16_t *utf16 = nullptr;
};

constexpr int kOpenReadOnly = O_RDONLY;
constexpr int kOpenReadWrite = O_RDWR;
constexpr int kOpenCreate = O_CREAT;
constexpr int kOpenTruncate = O_TRUNC;
constexpr int kOpenExclusive = O_EXCL;

#ifdef _WIN32
constexpr int kOpenBinary = O_BINARY;
constexpr std::string_view kPathSeparators = "\\/";
#else
constexpr int kOpenBinary = 0;
constexpr std::string_view kPathSeparators = "/";
#endif

/// The one of kPathSeparators that the system itself writes.
constexpr char kPathSeparator = kPathSeparators.front();

// Files by name. A directory does not open, and a path that leads nowhere gives ENOENT.

/// A descriptor, or -1.
int openFile(SystemText path, int flags, int permissions);

/// A stream, or null.
FILE *openStream(SystemText path, SystemText mode);

/// Creates a binary file for reading and writing that only its owner may open. Gives -1 and EEXIST
/// if anything has that name already, even a link that leads nowhere.
int createPrivateFile(SystemText path);

/// Whether anything has that name. A link is not followed.
bool exists(SystemText path);

/// What a path leads to at the end of its links.
enum class FileKind {
  kMissing,  ///< Nothing, and nothing can be: errno tells why.
  kPlain,    ///< A file of bytes that ends where its size says.
  kDirectory,
  kOther,    ///< A device, a pipe or the like, which is read and written as it comes.
  kUnknown,  ///< Something that may be there but cannot be examined: errno tells why.
};

/// Examines a path without opening anything that could keep the caller waiting, as a pipe without
/// a writer would. A path through a file, or a name that is too long or that the system forbids,
/// leads nowhere.
FileKind kindOf(SystemText path);

bool removeFile(SystemText path);

/// A file that is written under a name of its own beside the file that it replaces, and takes that
/// one's place in a single step once it is complete. A reader meets the old file or the new one,
/// never a part, and a failure on the way leaves the old one as it was.
///
/// The file replaced is the one at the end of the target's chain of symbolic links; it may be
/// missing. Anything there that is no plain file, such as a device or a pipe, is written directly.
/// The new file is one that only its owner may open, until it takes over the old one's permissions,
/// or a new file's usual ones.
class Replacement : NonCopyable {
 public:
  Replacement() = default;
  /// Closes a stream that commit() has not, and removes the new file.
  ~Replacement();

  /// Creates the new file. The stream, or null.
  FILE *open(SystemText target, SystemText mode);

  /// Sends all to the disk, closes the stream and puts the file in place. On failure the stream is
  /// closed all the same, the new file is gone, and errno tells why.
  [[nodiscard]] bool commit();

 private:
  /// A name in the system's own encoding, in memory of malloc's.
  struct Name {
    Owned<char[]> utf8;
    Owned<uint16_t[]> utf16;
    SystemText text() const { return {utf8.get(), utf16.get()}; }
  };

  bool putInPlace();

  FILE *stream_ = nullptr;
  int descriptor_ = -1;  ///< The new file's, which the stream closes.
  Name target_;
  Name temporary_;  ///< Null where the target is written directly.
};

/// Asks the system to begin sending to the disk what a stream's file holds from `offset` to its
/// end, so that a later sync has less to wait for. It is only a request: it reports nothing and
/// leaves errno as it was, and where the system has no such request it does nothing.
void beginWriteBack(FILE *stream, int64_t offset);

// Files by descriptor. A transfer is complete: it gives `count`, or -1 on failure, and less only
// when a read meets the end of the file.

/// Reads on from the descriptor's position, which readAt() and writeAt() leave undefined.
int64_t read(int descriptor, void *bytes, size_t count);

int64_t readAt(int descriptor, void *bytes, size_t count, int64_t offset);
int64_t writeAt(int descriptor, const void *bytes, size_t count, int64_t offset);

/// Bytes that lie apart in memory and together in a file.
struct Piece {
  const void *bytes;
  size_t count;
};

/// The most pieces that writePiecesAt() takes.
constexpr int kMostPieces = 64;

/// Writes the pieces one after another from `offset`, in as few calls of the system as it can. Like
/// writeAt() of their bytes together, it gives their count or -1.
int64_t writePiecesAt(int descriptor, const Piece *pieces, int count, int64_t offset);

/// A view of the first `size` > 0 bytes of a file, which must hold them, for reading; null if the
/// system gives none. It shows what is written to the file afterwards, and lasts until unmap(),
/// even beyond the descriptor.
const std::byte *mapForReading(int descriptor, int64_t size);
void unmap(const std::byte *view, int64_t size);

/// The size in bytes, or -1.
int64_t fileSize(int descriptor);

/// The descriptor is gone afterwards, even on failure.
bool closeFile(int descriptor);

// The process. A text stays valid until the environment changes or the function is called again.

/// Both forms are null if the variable is not set.
SystemText environmentValue(SystemText name);

/// Where the system keeps temporary files; it may end with a separator.
SystemText tempDirectory();

uint32_t processId();

/// Copies `size` bytes if the process may read them all, and otherwise gives false: an address
/// that maps to nothing does not fault. The copy is made by the system, so that the bytes may lie
/// where a checked build of the library would refuse to read, such as memory that has been freed.
/// For the checks of memory that may be damaged; it is slow.
bool copyIfReadable(void *to, const void *from, size_t size);

/// The bytes that the heap holds for the allocation that begins at `start`, at least as many as
/// were asked for; 0 when that cannot be told. `start` must have come from `malloc`, unless the
/// build checks its memory, which then tells that it did not.
size_t allocatedSize(const void *start);

/// Asks the system to give memory now to every page that lies wholly in the `size` bytes at
/// `start`, which the process may write, in one step rather than in a fault for each page where it
/// is first written. It is only a request: the bytes stay as they are, it reports nothing and
/// leaves errno as it was, and where the system has no such request it does nothing.
void claimPages(void *start, size_t size);

/// A calendar time in the local time zone; nothing if it is out of range.
std::optional<std::tm> localTime(int64_t seconds);

}  // namespace vyx::platform
