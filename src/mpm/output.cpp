// Putting text out: laid out in lines through the hook, or straight to a stream.

#include "mpm/internal.h"

MpmOutputHook mpm__Output = nullptr;
int32_t mpm__LineWidth = 80;
int32_t mpm__LeftMargin = 0;
int32_t mpm__RightMargin = 0;
uint8_t mpm__Justify = MPM_JUSTIFY_LEFT;
char *mpm__MsgBuffer = nullptr;
int32_t mpm__Count = 0;
int32_t mpm__LastLine = 0;

namespace vyx::mpm {
namespace {

/// Assembles lines in the message buffer and outputs them, in pieces if they outgrow it.
class LineWriter : NonCopyable {
 public:
  LineWriter(int options, FILE *stream) : options_(options), stream_(stream) {}

  void append(char c, int64_t count = 1) {
    for (; count > 0; --count) {
      if (mpm__Count == kMaxPiece) flush(false);
      buffer_[mpm__Count++] = c;
    }
  }

  void endLine(bool last) {
    buffer_[mpm__Count++] = '\n';
    flush(last);
  }

  void flush(bool last) {
    if (mpm__Count == 0) return;
    buffer_[mpm__Count] = '\0';
    const ScopedValue last_line(mpm__LastLine, last);
    mpm__PutString(options_, buffer_, stream_);
    mpm__Count = 0;
  }

 private:
  static constexpr int32_t kMaxPiece = MPM_BUFFER_SIZE - 2;  // Leaves room for "\n" and the NUL.

  int options_;
  FILE *stream_;
  // A hook that outputs a message of its own finds the buffer taken.
  char spare_[MPM_BUFFER_SIZE];
  char *buffer_ = mpm__MsgBuffer && mpm__Count == 0 ? mpm__MsgBuffer : spare_;
  ScopedValue<int32_t> count_{mpm__Count, 0};
};

/// The columns between the margins.
struct Measure {
  int64_t left = mpm__LeftMargin;
  int64_t width = int64_t{mpm__LineWidth} - mpm__LeftMargin - mpm__RightMargin;

  int64_t indent(std::string_view line) const {
    const int64_t slack = width - std::ssize(line);
    if (mpm__Justify == MPM_JUSTIFY_RIGHT) return left + slack;
    return mpm__Justify == MPM_JUSTIFY_CENTER ? left + slack / 2 : left;
  }
};

struct Line {
  std::string_view text;
  bool ends_text;  // It ran to the end of the text, not to a newline or a break.
};

bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// Moves a cut at `at` back to the start of the UTF-8 character that it would split. Where the text
/// is no UTF-8, or the character begins the line, the cut stays.
size_t characterStart(std::string_view text, size_t at) {
  constexpr size_t kMostContinuations = 3;
  if (at >= text.size()) return at;
  size_t start = at;
  while (start > 0 && at - start < kMostContinuations && continuesCharacter(text[start])) --start;
  const bool lead = static_cast<unsigned char>(text[start]) >= 0xC0;
  return start > 0 && start < at && lead ? start : at;
}

/// Takes the next line, and the newline or blank that ends it, from the front of the text. A line
/// that fills the width breaks at its last blank or else at the margin, whatever follows it, but
/// not inside a character.
Line takeLine(std::string_view &text, size_t width) {
  const std::string_view reach = text.substr(0, width + 1);
  size_t length = std::min({reach.find('\n'), text.size(), width});
  const bool full = length == width;
  if (full) {
    const size_t blank = reach.rfind(' ');
    length = blank == reach.npos ? characterStart(text, width) : std::min(blank, width);
  }

  const Line line = {text.substr(0, length), length == text.size()};
  text.remove_prefix(length);
  if (text.starts_with(full ? ' ' : '\n')) text.remove_prefix(1);
  return line;
}

void layOut(int options, FILE *stream, std::string_view text) {
  Measure measure;
  if (measure.width < 1) measure = {0, mpm__LineWidth};
  const bool final_newline = !(options & MPM_NONEWLINE);

  LineWriter writer(options, stream);
  while (!text.empty()) {
    const Line line = takeLine(text, measure.width);
    writer.append(' ', measure.indent(line.text));
    for (const char c : line.text) writer.append(c);
    if (!line.ends_text) writer.endLine(text.empty() && !final_newline);
  }
  final_newline ? writer.endLine(true) : writer.flush(true);
}

void printExtended(FILE *stream, const char *format, va_list *args) {
  if (const Owned<char[]> text{mpm__ExtendedPrint(0, format, args)}) std::fputs(text.get(), stream);
}

}  // namespace
}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

int mpm__PutString(int options, const char *line, FILE *stream) {
  options |= mpm__Option;
  if (mpm__Output && !(options & MPM_NOSTREAM)) mpm__Output(line, stream);
  if (mpm__Output && !(options & MPM_NOLOG) && mpm__Stream) mpm__Output(line, mpm__Stream);
  return 0;
}

int mpm__IssueMessage(int options, FILE *stream, char *text) {
  const Owned<char[]> owner(text);
  if (!text) return 0;
  options |= mpm__Option;
  const ScopedValue last_line(mpm__LastLine, 0);
  if (mpm__LineWidth <= 0) return mpm__PutString(options, text, stream);
  layOut(options, stream, text);
  return 0;
}

int mpm_IssueMessage(int options, int code, ...) {
  va_list args;
  va_start(args, code);
  const Tokens tokens = readTokens(options, &args);
  Text text;
  if (tokens.prefix) text.append(tokens.prefix.get());
  appendMessage(text, options, code, &args);
  va_end(args);
  return mpm__IssueMessage(options, tokens.stream ? tokens.stream : stdout,
                           handOut(text).release());
}

int mpm_Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  printExtended(stdout, format, &args);
  va_end(args);
  return 0;
}

int mpm_Fprintf(FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  printExtended(stream, format, &args);
  va_end(args);
  return 0;
}

int mpm_Sprintf(char *buffer, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const Owned<char[]> text(mpm__ExtendedPrint(0, format, &args));
  va_end(args);
  std::strcpy(buffer, text ? text.get() : "");
  return 0;
}
