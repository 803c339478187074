// Divides a text into lines and tokens. Nothing here steps over the NUL that ends it.

#include "cfg/lexer.h"

#include <cstring>
#include <string_view>

#include "cfg/report.h"

const char *cfg__Buffer = nullptr;
const char *cfg__BufferPtr = nullptr;
const char *cfg__TokenPtr = nullptr;
const char *cfg__RecordStart = nullptr;
char cfg__LineTerm = 0;
int32_t cfg__DelimSize = 0;
int32_t cfg__LineCount = 0;
int32_t cfg__Parsing = 0;

namespace vyx::cfg {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The EOF of the C library, stored as a character. It counts as the end within comments.
constexpr char kEofByte = '\xFF';

/// Steps over one byte, or over a whole line end, which it counts.
void advance() {
  const int line_end = lineEndAt(cfg__BufferPtr);
  cfg__BufferPtr += line_end ? line_end : 1;
  if (line_end) {
    ++cfg__LineCount;
    cfg__RecordStart = cfg__BufferPtr;
  }
}

int reportNestedComment() {
  cfg__TokenPtr = cfg__BufferPtr;
  return reportSyntax(CFG_NESTED_COMMENT);
}

/// Leaves the line end, or the end of the text, for the caller.
int skipLineComment() {
  for (; !lineEndAt(cfg__BufferPtr) && *cfg__BufferPtr != '\n'; ++cfg__BufferPtr) {
    if (opensBlockComment(cfg__BufferPtr)) return reportNestedComment();
    if (*cfg__BufferPtr == '\0') return 0;
    if (*cfg__BufferPtr == kEofByte) return reportUnexpectedEnd();
  }
  return 0;
}

int skipBlockComment() {
  for (cfg__BufferPtr += 2; std::strncmp(cfg__BufferPtr, "*/", 2) != 0; advance()) {
    if (opensBlockComment(cfg__BufferPtr) || *cfg__BufferPtr == '#') return reportNestedComment();
    if (*cfg__BufferPtr == '\0' || *cfg__BufferPtr == kEofByte) return reportUnexpectedEnd();
  }
  cfg__BufferPtr += 2;
  return 0;
}

/// Steps over the next byte if it is one of these.
bool accept(std::string_view bytes) {
  const bool found = bytes.find(*cfg__BufferPtr) != std::string_view::npos;
  if (found) ++cfg__BufferPtr;
  return found;
}

/// Steps over a run of digits; false if it is empty.
bool acceptDigits() {
  const char *start = cfg__BufferPtr;
  while (ascii::isDigit(*cfg__BufferPtr)) ++cfg__BufferPtr;
  return cfg__BufferPtr != start;
}

int matchNumber() {
  accept("+-");
  const bool has_digits = acceptDigits();
  const bool has_point = accept(".");
  if (has_point) {
    acceptDigits();
    if (accept("EeDd")) {
      const bool has_sign = accept("+-");
      if (!acceptDigits() && !has_sign) return CFG_TK_INVALID;
    }
  }
  if (accept(".EeDd")) return CFG_TK_INVALID;
  if (has_point) return CFG_TK_DOUBLE;
  return has_digits ? CFG_TK_INT : CFG_TK_INVALID;
}

int matchName() {
  while (continuesName(*cfg__BufferPtr)) ++cfg__BufferPtr;
  return CFG_TK_IDENT;
}

int matchPunctuation() {
  switch (*cfg__BufferPtr++) {
    case '=': return CFG_TK_EQUAL;
    case ';': return CFG_TK_SEMI;
    case ':': return CFG_TK_COLON;
    case ',': return CFG_TK_COMMA;
    case '{': return CFG_TK_LBRACE;
    case '}': return CFG_TK_RBRACE;
    default: return CFG_TK_INVALID;
  }
}

/// Steps over any token but a string and returns its kind.
int matchUnquoted() {
  const char first = *cfg__BufferPtr;
  if (first == '\0') return CFG_TK_EOF;
  if (ascii::isAlpha(first)) return matchName();
  if (ascii::isDigit(first) || std::strchr(".+-", first)) return matchNumber();
  return matchPunctuation();
}

int skipString() {
  for (++cfg__BufferPtr; !closesString(cfg__BufferPtr); ++cfg__BufferPtr) {
    if (*cfg__BufferPtr == '\0') return reportUnexpectedEnd();
    if (lineEndAt(cfg__BufferPtr)) return reportSyntax(CFG_NEWLINE_STRING);
  }
  ++cfg__BufferPtr;
  return 0;
}

}  // namespace

void beginPass(int pass, const char *text) {
  cfg__Parsing = pass;
  cfg__Buffer = text;
  if (std::string_view(text).starts_with(kByteOrderMark)) text += kByteOrderMark.size();
  cfg__BufferPtr = cfg__TokenPtr = cfg__RecordStart = text;
  cfg__LineCount = 1;
}

int lineEndAt(const char *position) {
  if (cfg__LineTerm == '\0') return 0;
  // Text mode turns CR LF into LF on one system and not on the other. Where either is the
  // terminator both must be, or a file that mixes them would not read the same on the two.
  if (position[0] == '\r' && position[1] == '\n') return 2;
  return *position == cfg__LineTerm || (*position == '\n' && cfg__DelimSize == 2) ? 1 : 0;
}

}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__GetNextToken(void) {
  for (;;) {
    if (ascii::isSpace(*cfg__BufferPtr)) {
      advance();
    } else if (*cfg__BufferPtr == '#') {
      if (const int status = skipLineComment()) return status;
    } else if (opensBlockComment(cfg__BufferPtr)) {
      if (const int status = skipBlockComment()) return status;
    } else {
      return 0;
    }
  }
}

int cfg__MatchToken(int /*options*/, int32_t *kind) {
  *kind = CFG_TK_INVALID;
  if (const int status = cfg__GetNextToken()) return status;
  cfg__TokenPtr = cfg__BufferPtr;
  if (*cfg__TokenPtr == '"') {
    if (const int status = skipString()) return status;
    *kind = CFG_TK_STRING;
  } else {
    *kind = matchUnquoted();
  }
  return 0;
}

int cfg__RecoverError(void) {
  for (cfg__BufferPtr = cfg__TokenPtr; !accept(";:"); advance()) {
    if (*cfg__BufferPtr == '\0') return reportUnexpectedEnd();
  }
  return 0;
}
