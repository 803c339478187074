// The tokens of a file whose format is not yet known.

#include "vyx/token_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <vyx/core.h>

#include "mpm/report.h"
#include "platform/platform.h"
#include "support/ascii.h"

namespace vyx {
namespace {

bool isTokenCharacter(char c, bool quoted) {
  return ascii::isAlnum(c) || c == ';' || c == '-' || c == '_' || c == '{' || c == '}' ||
         (quoted && c == ' ');
}

}  // namespace

// The head is copied, so that unread_ points into the reader's own buffer, where fill() moves and
// extends it.
TokenReader::TokenReader(std::string_view head, int descriptor, const char *path, int64_t rest)
    : descriptor_(descriptor),
      path_(path),
      rest_(rest),
      unread_(buffer_, head.copy(buffer_, sizeof buffer_)) {}

std::optional<std::string_view> TokenReader::nextToken() {
  size_t length = 0;
  bool quoted = false;
  while (const std::optional<char> c = nextChar()) {
    bool ends = false;
    if (std::exchange(after_slash_, false) || isTokenCharacter(*c, quoted)) {
      // The character that finds the token full ends it and is lost: after 119 characters, the
      // 120th is dropped and the 121st can begin the next token.
      ends = length == kMaxTokenLength;
      if (!ends) token_[length++] = *c;
    } else if (*c == '\'') {
      // Only the closing quote ends a token; an opening one joins what stands before it, so AB'C
      // D' gives "ABC D".
      ends = std::exchange(quoted, true);
    } else if (*c != '/') {
      ends = length > 0;
    } else if (comesNext("*")) {
      skipComment();
    } else {
      // The slash is dropped and the next character is taken as it is: "A/.B" gives "A" and then
      // ".B".
      ends = after_slash_ = !unread_.empty();  // A final slash leaves the token unfinished.
    }
    if (ends) return std::string_view(token_, length);
  }
  return std::nullopt;
}

bool TokenReader::comesNext(std::string_view text) {
  fill(text.size());
  return unread_.starts_with(text);
}

std::optional<char> TokenReader::nextChar() {
  fill(1);
  if (unread_.empty()) return std::nullopt;
  const char c = unread_.front();
  unread_.remove_prefix(1);
  return c;
}

void TokenReader::skipComment() {
  nextChar();  // The opening "*" cannot be the closing one too.
  char previous = 0;
  while (const std::optional<char> c = nextChar()) {
    if (std::exchange(previous, *c) == '*' && *c == '/') return;
  }
}

void TokenReader::fill(size_t count) {
  if (unread_.size() >= count || exhausted_) return;
  const size_t kept = unread_.size();
  const auto room =
      static_cast<size_t>(std::min<int64_t>(rest_, static_cast<int64_t>(sizeof buffer_ - kept)));
  // The unread bytes move to the front before the read, which appends behind them. unread_ is
  // stale until it is set again below.
  std::memmove(buffer_, unread_.data(), kept);

  const int64_t result = room > 0 ? platform::read(descriptor_, buffer_ + kept, room) : 0;
  if (result < 0) fail(VYX_READ_ERROR, path_);
  const size_t added = result < 0 ? 0 : result;
  rest_ -= static_cast<int64_t>(added);
  // A read that brings less than was asked for counts as the end, and so does a failed one, which
  // adds nothing. Later calls then return at once, so the error is recorded once.
  exhausted_ = added < room || rest_ == 0;
  unread_ = {buffer_, kept + added};
}

}  // namespace vyx
