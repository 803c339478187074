// Reading the entries of a table of command-line options.
#pragma once

#include <span>

#include <vyx/ugn.h>

namespace vyx::ugn {

using OptionTable = std::span<const UgnOption>;

/// The entries before the one that ends a table.
inline OptionTable entriesOf(const UgnOption *table) {
  size_t count = 0;
  while (table[count].name) ++count;
  return {table, count};
}

inline bool opensGroup(const UgnOption &entry) { return entry.name[0] == '['; }
inline bool closesGroup(const UgnOption &entry) { return entry.name[0] == ']'; }
inline bool isBracket(const UgnOption &entry) { return opensGroup(entry) || closesGroup(entry); }

inline bool isFlag(const UgnOption &entry) { return entry.type && entry.type[0] == 'f'; }

inline bool isRequired(const UgnOption &entry) {
  return !isBracket(entry) && entry.type && entry.type[0] && entry.type[1] == '+';
}

}  // namespace vyx::ugn
