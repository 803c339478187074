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

/// Takes the line terminator as cfg__GetFileType() does: from the first CR, LF or CR LF before any
/// NUL, and else LF.
void takeLineEndOf(std::string_view text) {
  const size_t end = text.find_first_of(std::string_view("\0\r\n", 3));
  const bool is_cr = end != std::string_view::npos && text[end] == '\r';
  cfg__LineTerm = is_cr ? '\r' : '\n';
  cfg__DelimSize = is_cr && text.substr(end + 1).starts_with('\n') ? 2 : 1;
}

}  // namespace

int readSourceFile(const char *file_name, Text &text) {
  if (!file_name || !*file_name) return report(CFG_INVALID_NAME);
  // Opened once, and the line end taken from what was read: a pipe cannot be read twice.
  ugn::Stream file(file_name, "r");
  if (!file) return report(CFG_OPEN_ERROR, file_name);

  char chunk[4096];
  while (const size_t size = std::fread(chunk, 1, sizeof chunk, file.get())) {
    if (size > kMaxTextSize - text.size() || !text.append({chunk, size}).ok()) {
      return report(CFG_MALLOC_ERROR);
    }
  }
  if (const int status = finishReading(file, file_name)) return status;
  takeLineEndOf(text.view());
  return 0;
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
