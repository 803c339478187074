// Files for the library's own use, by UTF-8 name: an owned stream, removal and temporary files.
#pragma once

#include <cstdio>
#include <utility>

#include <vyx/ugn.h>

#include "platform/platform.h"
#include "support/memory.h"
#include "support/scope.h"

namespace vyx::ugn {

/// A stream that is closed at the end of the scope. A writer calls close() itself, since only that
/// tells whether everything reached the file.
class Stream : NonCopyable {
 public:
  /// Opens as ugn_Fopen() does; on failure the stream is false and errno tells why.
  Stream(const char *path, const char *mode) : file_(ugn_Fopen(path, mode)) {}
  ~Stream() {
    if (file_) std::fclose(file_);
  }

  explicit operator bool() const { return file_ != nullptr; }
  FILE *get() const { return file_; }

  /// Closes an open stream; false if that failed, or an earlier read or write.
  [[nodiscard]] bool close() {
    const bool intact = !std::ferror(file_);
    return std::fclose(std::exchange(file_, nullptr)) == 0 && intact;
  }

 private:
  FILE *file_;
};

/// A stream for writing a whole file that takes the place of the one named only when close() has
/// found everything written, so that a failure on the way leaves that one as it was. See
/// platform::Replacement.
class ReplacingStream : NonCopyable {
 public:
  /// Opens for writing, as ugn_Fopen() does; on failure the stream is false and errno tells why.
  ReplacingStream(const char *path, const char *mode);

  explicit operator bool() const { return file_ != nullptr; }
  FILE *get() const { return file_; }

  /// Puts the file in place; false if that failed, or an earlier write. Without this call the
  /// stream's file is dropped.
  [[nodiscard]] bool close() {
    file_ = nullptr;
    return replacement_.commit();
  }

 private:
  platform::Replacement replacement_;
  FILE *file_ = nullptr;
};

/// On failure errno tells why.
bool removeFile(const char *path);

struct TempFile {
  int descriptor = -1;  ///< The caller's to close; -1 on failure, and errno tells why.
  Owned<char[]> name;   ///< On failure the name last tried; null if none could be made.
};

/// Creates a binary file for reading and writing that only its owner may open, under the next name
/// of ugn_TempFile()'s that is not taken. Only that name is recorded for shut-down to delete.
TempFile createTempFile();

/// Deletes a closed file of createTempFile()'s. Its name stays listed, but shut-down leaves alone
/// whatever is put there later.
void removeTempFile(const char *name);

}  // namespace vyx::ugn
