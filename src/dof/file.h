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

/// The bytes that the file holds, counting those that wait in a changed page.
int64_t sizeOf(const DofFile &file);

/// Whether a range lies within the file. Reading any other could make the file grow.
inline bool contains(const DofFile &file, int64_t offset, int64_t count) {
  return offset >= 0 && count >= 0 && count <= sizeOf(file) - offset;
}

}  // namespace vyx::dof
