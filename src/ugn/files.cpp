// The gate through which every file is opened by its UTF-8 name.

#include "ugn/files.h"

#include <cstdarg>

#include "ugn/system_text.h"

namespace vyx::ugn {

ReplacingStream::ReplacingStream(const char *path, const char *mode) {
  const Encoded name(path);
  if (!name) return;
  const Encoded access(mode);
  if (access) file_ = replacement_.open(name.text(), access.text());
}

bool removeFile(const char *path) {
  const Encoded name(path);
  return name && platform::removeFile(name.text());
}

}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

int ugn_Open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int permissions = flags & platform::kOpenCreate ? va_arg(args, int) : 0;
  va_end(args);

  const Encoded name(path);
  return name ? platform::openFile(name.text(), flags, permissions) : -1;
}

FILE *ugn_Fopen(const char *path, const char *mode) {
  const Encoded name(path);
  if (!name) return nullptr;
  const Encoded access(mode);
  return access ? platform::openStream(name.text(), access.text()) : nullptr;
}

int ugn_FileExist(int /*options*/, const char *path) {
  if (!path) return 0;
  errno = 0;
  // Opening the path could wait for ever, as it does on a pipe without a writer.
  const Encoded name(path);
  return !name || platform::kindOf(name.text()) != platform::FileKind::kMissing;
}

int ugn_GetFileName(int /*options*/, const char *path, const char *extension, char *result) {
  if (!extension || !path || !*extension || !*path) return 0;
  std::string_view stem = path;
  const size_t dot = stem.rfind('.');
  if (stem.find_first_of(platform::kPathSeparators, dot) == std::string_view::npos) {
    stem = stem.substr(0, dot);
  }
  std::memmove(result, stem.data(), stem.size());
  result[stem.size()] = '.';
  std::memmove(result + stem.size() + 1, extension, std::strlen(extension) + 1);
  return 1;
}

int ugn_UncompressFile(int /*options*/, const char * /*path*/, char * /*result*/) { return 0; }
