// Text that grows, and text in fields of fixed size.
#pragma once

#include <string_view>

#include "support/vector.h"

namespace vyx {

/// A growing NUL-terminated text. A failed allocation is remembered, so that a caller appends
/// freely and asks `ok()` once at the end.
class Text {
 public:
  Text() { clear(); }

  Text &append(std::string_view text) {
    if (char *room = extend(text.size())) text.copy(room, text.size());
    return *this;
  }

  Text &append(char c, size_t count = 1) {
    if (char *room = extend(count)) std::memset(room, c, count);
    return *this;
  }

  void truncate(size_t length) {
    if (length >= size()) return;
    chars_.truncate(length + 1);
    chars_.back() = '\0';
  }

  /// Empties the text and forgets a failure.
  void clear() {
    chars_.clear();
    ok_ = chars_.push('\0');
  }

  /// Marks the text as incomplete, for a piece of it that could not be made.
  void fail() { ok_ = false; }

  bool ok() const { return ok_; }
  bool empty() const { return size() == 0; }
  size_t size() const { return chars_.size() - 1; }
  char *data() { return chars_.data(); }
  const char *c_str() const { return chars_.data(); }
  std::string_view view() const { return {c_str(), size()}; }

  /// A malloc copy for handing to a client; null if memory ran out, now or earlier.
  Owned<char[]> copy() const { return ok_ ? duplicate(view()) : nullptr; }

 private:
  char *extend(size_t count) {
    const size_t length = size();
    ok_ = ok_ && chars_.resize(length + count + 1);
    return ok_ ? chars_.data() + length : nullptr;
  }

  Vector<char, 128> chars_;
  bool ok_;
};

/// The text of a character field that ends at a NUL or, without one, at the field's end.
inline std::string_view boundedText(const char *field, size_t capacity) {
  return {field, std::find(field, field + capacity, '\0')};
}

/// Copies a text into a character field, cut to fit and always terminated.
template <size_t N>
void copyText(char (&field)[N], std::string_view text) {
  field[text.copy(field, N - 1)] = '\0';
}

}  // namespace vyx
