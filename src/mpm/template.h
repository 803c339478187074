// Plain and extended templates.
#pragma once

#include <cstdarg>
#include <string_view>

#include "support/text.h"

namespace vyx::mpm {

/// Set if start-up had no memory to register one of the library's directives. A template that names
/// an unknown directive then fails, since whatever follows it might take the wrong argument.
inline bool directives_incomplete = false;

struct Template {
  /// From a text that begins with its marker.
  Template(int options, std::string_view marked_text);

  /// An extended template that has no marker.
  explicit Template(std::string_view format) : body(format), extended(true) {}

  std::string_view body;
  bool extended;
};

/// Appends a template, formatted. Only an extended template advances `args`.
void appendTemplate(Text &out, const Template &text, va_list *args);

/// Whether a template from a stranger is safe to format with the arguments meant for `original`.
bool canReplace(const Template &replacement, const Template &original);

}  // namespace vyx::mpm
