// Paged files for the library's own use: an owner, and the bounds of a file from a stranger.
#pragma once

#include <memory>

#include <vyx/dof.h>

namespace vyx::dof {

struct FileCloser {
  void operator()(DofFile *file) const { dof_Close(0, file); }
};

/// Drops the result of the close. Where that matters, call `dof_Close(0, file.release())`.
using OwnedFile = std::unique_ptr<DofFile, FileCloser>;

/// dof_Open() into an owner.
int open(int flags, const char *path, int buffers, int page_size, OwnedFile &file);

/// Marks a file that is written mostly at its end, such as a swap file. Changed pages then go to
/// the disk in runs of neighbours, and a new page takes along the changed pages just below it, so
/// that such a file costs a call of the system for many pages, not one or two for each. A
/// temporary file also claims room for several new pages at once, in proportion to its size, and
/// may then be longer on disk than its pages. What its pages hold, and that a full disk is reported
/// by the call that needs room that the file has not claimed, do not change, but its counts of
/// transfers are no longer those of a plain cache.
void expectAppending(DofFile &file);

/// Reads as dof_ReadWrite() does as much as it can of the `most` bytes at `offset` that lie within
/// the file, and gives their `count`: at least those that lie in the first page, if any do. They
/// lie in `buffer`, or `bytes` points at them in a view of the file, which lasts until the next
/// call.
///
/// While the cache holds no changed page, which loading might have to write, the cache stays as it
/// is: the bytes come from the view, or straight from the file. So a read at random costs only the
/// bytes that it wants, and a full disk fails the same reads as before. Otherwise, and for a read
/// in order without a view, the read ends with the first page, so that it loads only that.
int readAhead(DofFile &file, int64_t offset, int most, std::byte *buffer, const std::byte *&bytes,
              int &count);

/// Does what dof_ReadWrite() does to write `count` > 0 bytes at `offset`, but leaves them to be put
/// at `bytes`, in the buffer of their page, before the file is used again. Where they would not lie
/// in one page, nothing happens and `bytes` is null.
int writeInPlace(DofFile &file, int64_t offset, int count, std::byte *&bytes);

/// The bytes that the file holds, counting those that wait in a changed page.
int64_t sizeOf(const DofFile &file);

/// Whether a range lies within the file. Reading any other could make the file grow.
inline bool contains(const DofFile &file, int64_t offset, int64_t count) {
  return offset >= 0 && count >= 0 && count <= sizeOf(file) - offset;
}

}  // namespace vyx::dof
