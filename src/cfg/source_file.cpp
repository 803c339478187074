#include "cfg/source_file.h"

#include "cfg/report.h"
#include "ugn/files.h"

namespace vyx::cfg {
namespace {

/// Keeps the numbers of lines and values within 32 bits.
constexpr size_t kMaxTextSize = INT32_MAX - 1;

/// A failure to close is only reported, since all that was wanted has been read.
int finishReading(ugn::Stream &file, const char *file_name) {
  if (std::ferror(file.get())) return report(CFG_READ_ERROR, file_name);
  if (!file.close()) report(CFG_CLOSE_ERROR, file_name);
  return 0;
}

}  // namespace

int readSourceFile(const char *file_name, Text &text) {
  int32_t file_type = 0;
  if (const int status = cfg__GetFileType(0, file_name, &file_type)) return status;
  ugn::Stream file(file_name, "r");
  if (!file) return report(CFG_OPEN_ERROR, file_name);

  char chunk[4096];
  while (const size_t size = std::fread(chunk, 1, sizeof chunk, file.get())) {
    if (size > kMaxTextSize - text.size() || !text.append({chunk, size}).ok()) {
      return report(CFG_MALLOC_ERROR);
    }
  }
  return finishReading(file, file_name);
}

}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__GetFileType(int /*options*/, const char *file_name, int32_t *file_type) {
  if (!file_name || !*file_name) return report(CFG_INVALID_NAME);
  ugn::Stream file(file_name, "r");
  if (!file) return report(CFG_OPEN_ERROR, file_name);

  int byte = std::getc(file.get());
  while (byte != EOF && byte != '\0' && byte != '\r' && byte != '\n') byte = std::getc(file.get());
  const bool is_pair = byte == '\r' && std::getc(file.get()) == '\n';
  if (const int status = finishReading(file, file_name)) return status;

  cfg__LineTerm = byte == '\r' ? '\r' : '\n';
  cfg__DelimSize = is_pair ? 2 : 1;
  *file_type = 0;
  return 0;
}
