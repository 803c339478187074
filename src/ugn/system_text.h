// Names and values on their way to and from the system. Both systems accept the same texts.
#pragma once

#include <cerrno>

#include <vyx/unl.h>

#include "mpm/report.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "support/scope.h"

namespace vyx::ugn {

/// A UTF-8 text in both of the platform's forms. If it does not convert, it is false and errno
/// tells why. Going out of scope leaves errno alone, so that it can outlive a failed system call.
class Encoded : NonCopyable {
 public:
  explicit Encoded(const char *utf8) : utf8_(utf8) {
    const int status = unl_StrUTF8ToUTF16(0, utf8, &utf16_);
    if (status) errno = status == UNL_MALLOC_ERR ? ENOMEM : EILSEQ;
  }
  ~Encoded() {
    const ScopedValue keep_errno(errno, 0);
    std::free(utf16_);
  }

  explicit operator bool() const { return utf16_ != nullptr; }
  platform::SystemText text() const { return {utf8_, utf16_}; }

 private:
  const char *utf8_;
  uint16_t *utf16_ = nullptr;
};

/// A UTF-8 copy of a text from the system; null if there is none or it does not convert. Running
/// out of memory is recorded.
inline Owned<char[]> decode(platform::SystemText text) {
  if (text.utf8) {
    if (!Encoded(text.utf8)) return nullptr;
    Owned<char[]> copy = duplicate(text.utf8);
    if (!copy) fail(UNL_MALLOC_ERR);
    return copy;
  }
  char *utf8 = nullptr;
  if (text.utf16) unl_StrUTF16ToUTF8(0, text.utf16, &utf8);
  return Owned<char[]>(utf8);
}

}  // namespace vyx::ugn
