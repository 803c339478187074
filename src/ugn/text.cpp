// Letter case, tests of text lines, and EBCDIC.

#include <array>
#include <cstring>

#include <vyx/ugn.h>

#include "support/ascii.h"

namespace vyx::ugn {
namespace {

/// The ASCII characters of consecutive EBCDIC codes.
struct EbcdicRun {
  int first;
  std::string_view characters;
};

// Code page 037, with the brackets, bars and circumflex where other code pages put them.
constexpr EbcdicRun kEbcdicRuns[] = {
    {0x40, " "},         {0x4B, ".<(+!&"},      {0x5A, "!$*);^-/"},   {0x6A, "|,%_>?"},
    {0x79, "`:#@'=\""},  {0x81, "abcdefghi"},   {0x8B, "{"},          {0x8E, "+"},
    {0x91, "jklmnopqr"}, {0x9B, "}"},           {0xA1, "~stuvwxyz"},  {0xAD, "["},
    {0xBD, "]"},         {0xC0, "{ABCDEFGHI"},  {0xD0, "}JKLMNOPQR"}, {0xE0, "\\"},
    {0xE2, "STUVWXYZ"},  {0xF0, "0123456789|"},
};

/// By EBCDIC code; NUL where there is no character.
constexpr auto kAsciiOfEbcdic = [] {
  std::array<char, 256> table{};
  for (const auto &[first, characters] : kEbcdicRuns) std::ranges::copy(characters, &table[first]);
  return table;
}();

bool isVisible(char c) { return ascii::isPrint(c) && c != ' '; }

}  // namespace
}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

void ugn_GetLower(char *text) {
  for (; *text; ++text) *text = ascii::toLower(*text);
}

void ugn_GetUpper(char *text) {
  for (; *text; ++text) *text = ascii::toUpper(*text);
}

void ugn_LowerProper(char *text) {
  ugn_GetLower(text);
  char &first = text[std::strspn(text, " ")];
  first = ascii::toUpper(first);
}

int ugn_IsNull(const char *text) {
  return !text || std::ranges::none_of(std::string_view(text), isVisible);
}

int ugn_IsComment(const char *marker, const char *line) {
  if (!marker || !line) return 0;
  for (std::string_view rest = line; !rest.starts_with(marker); rest.remove_prefix(1)) {
    if (rest.empty() || ascii::isAlnum(rest.front())) return 0;
  }
  return 1;
}

int ugn_EbcdicToAscii(int code) {
  const bool mapped = code >= 0 && code < std::ssize(kAsciiOfEbcdic) && kAsciiOfEbcdic[code];
  return mapped ? kAsciiOfEbcdic[code] : -1;
}
