// Builds a module's message table, at compile time, from one list of codes and texts.
#pragma once

#include <array>
#include <string_view>

#include <vyx/core.h>

/// One row of a MessageTable: the code's macro, its text and optionally its exception.
#define VYX_MESSAGE(code, ...) \
  vyx::Message { #code, code, __VA_ARGS__ }

namespace vyx {

struct Message {
  std::string_view full_name;
  int code;
  const char *text;
  uint32_t exception = VYX_EXC_NONE;
};

// Never defined: a table that reaches it does not compile.
void messageCodesAreNotConsecutive();

template <size_t N>
class MessageTable {
 public:
  consteval explicit MessageTable(const Message (&messages)[N])
      : module_(static_cast<int16_t>(messages[0].code >> 16)) {
    const size_t prefix_length = messages[0].full_name.find('_');
    messages[0].full_name.copy(prefix_.data(), prefix_length);
    for (int32_t i = 0; const Message &message : messages) {
      if (message.code != (module_ << 16 | (i + 1))) messageCodesAreNotConsecutive();
      texts_[i] = message.text;
      defs_[i] = {message.full_name.data() + prefix_length + 1, message.exception, i};
      ++i;
    }
  }

  /// Registers the module in its slot of vyx__Table.
  void install() const {
    vyx__Table[module_] = {module_, int16_t{N}, prefix_.data(), texts_.data(), defs_.data()};
  }

 private:
  int16_t module_;
  std::array<char, 5> prefix_{};
  std::array<const char *, N> texts_{};
  std::array<MpmMsgDef, N> defs_{};
};

}  // namespace vyx
