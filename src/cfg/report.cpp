// Prints messages, and the line and caret of a syntax error.

#include "cfg/report.h"

#include <algorithm>
#include <cstdarg>

#include <vyx/mpm.h>

#include "cfg/lexer.h"

namespace vyx::cfg {
namespace {

constexpr int kPrintOptions = MPM_NOBANNER | MPM_CLEARSTACK;
constexpr ptrdiff_t kMaxShownBytes = 271;

void showSyntax() {
  const char *start = cfg__RecordStart ? cfg__RecordStart : "";
  char line[kMaxShownBytes + 1] = {};
  // Copying stops at a line end, a NUL or 271 bytes, whichever comes first. The extra zeroed byte
  // keeps the text terminated.
  for (int i = 0; i < kMaxShownBytes && start[i] && !lineEndAt(start + i); ++i) line[i] = start[i];

  char indent[kMaxShownBytes + 1] = {};
  // One space for each byte before the token, so a token 5 bytes into the line gets five. The
  // clamp keeps the fill within the buffer and its last byte NUL.
  std::fill_n(indent, std::clamp<ptrdiff_t>(cfg__TokenPtr - cfg__RecordStart, 0, kMaxShownBytes),
              ' ');

  mpm__IssueError(kPrintOptions, CFG__ERROR_RECORD, MPM_ERROR, cfg__LineCount,
                  inFilePass() ? "file" : "cmd-line", line);
  mpm__IssueError(kPrintOptions, CFG__ERROR_PTR, MPM_ERROR, indent);
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx::cfg;

int cfg__OutputError(int options, int code, ...) {
  if (options & CFG_SHOW_SYNTAX) showSyntax();
  // With code 0 nothing follows the syntax lines, and CFG_REPORTED stands in for the code.
  if (code == 0) return CFG_REPORTED;

  va_list args;
  va_start(args, code);
  mpm__IssueError(kPrintOptions | MPM_TOKENS, code, MPM_ERROR, MPM_TK_CHAIN, &args);
  va_end(args);
  return code;
}
