// Splits a file of any format, text or binary, into the words by which it is recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/scope.h"

namespace vyx {

/// A token is a run of letters, digits and ";-_{}", and between single quotes also of blanks. Any
/// other character ends it and is dropped. A C comment is skipped, even in the middle of a token.
class TokenReader : NonCopyable {
 public:
  static constexpr size_t kMaxTokenLength = 119;

  /// Reads `head`, which must be short, and then on from the descriptor's position, at most `rest`
  /// bytes. A read that fails is recorded with the path and ends the input.
  TokenReader(std::string_view head, int descriptor, const char *path, int64_t rest);

  /// The next token, valid until the next call. It is empty for '' and before a lone "/". Nothing
  /// at the end of the input, even if that cuts a token short.
  std::optional<std::string_view> nextToken();

  /// Whether `text` follows the character that ended the last token. Consumes nothing.
  bool comesNext(std::string_view text);

 private:
  std::optional<char> nextChar();
  void skipComment();

  /// Reads on until `count` bytes are unread, or the input ends.
  void fill(size_t count);

  int descriptor_;
  const char *path_;
  int64_t rest_;  ///< Bytes that may still be read.
  bool exhausted_ = false;
  bool after_slash_ = false;  ///< The next character starts a token, whatever it is.
  char buffer_[4096];
  std::string_view unread_;  ///< A part of the buffer.
  char token_[kMaxTokenLength];
};

}  // namespace vyx
