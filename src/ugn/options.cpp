// The command-line parser.

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "mpm/report.h"
#include "support/ascii.h"
#include "support/scan.h"
#include "support/vector.h"
#include "ugn/option_table.h"

namespace vyx::ugn {
namespace {

constexpr int kModelShift = 57;
constexpr int kTypeShift = 16;

int checkTable(OptionTable table) {
  bool in_group = false;
  for (int index = 0; const UgnOption &entry : table) {
    if (!entry.name[0]) return fail(UGN_OPTS_INVALID_NAME, index);
    if (entry.type ? !entry.type[0] : !isBracket(entry)) return fail(UGN_OPTS_INVALID_TYPE, index);
    if (isBracket(entry)) {
      if (opensGroup(entry) == in_group) return fail(UGN_OPTS_INVALID_GROUP, index);
      in_group = !in_group;
    }
    if (in_group && isRequired(entry)) return fail(UGN_OPTS_REQUIRED_IN_GROUP, entry.name);
    ++index;
  }
  return 0;
}

/// The options of the group in which one lies; none if it lies in no group.
OptionTable groupOf(OptionTable table, const UgnOption &option) {
  const UgnOption *first = &option;
  while (first != table.data() && !isBracket(first[-1])) --first;
  if (first == table.data() || closesGroup(first[-1])) return {};
  return {first, std::find_if(first, table.data() + table.size(), isBracket)};
}

bool isOption(const char *argument) { return argument && argument[0] == '-'; }

bool mayBeNegative(const UgnOption &option) { return std::strchr("dil", option.type[0]); }

bool isHexDigit(char c) {
  return ascii::isDigit(c) || (ascii::toLower(c) >= 'a' && ascii::toLower(c) <= 'f');
}

/// Whether the digits of a hexadecimal number with a binary exponent, which no double can hold,
/// stand for one too large rather than too small. The leading digit's power of two is known to
/// within four, which is far less than the margin by which such a number misses the range.
bool isHugeHex(std::string_view number) {
  const size_t letter = std::min(number.find_first_of("pP"), number.size());
  const std::string_view mantissa = number.substr(0, letter);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t leading = mantissa.find_first_not_of("0.");
  if (leading == std::string_view::npos) return false;
  const auto scale = leading < point ? static_cast<int64_t>(point - leading) * 4
                                     : -static_cast<int64_t>(leading - point) * 4;
  std::string_view exponent = number.substr(std::min(letter + 1, number.size()));
  constexpr int64_t kFar = int64_t{1} << 40;  // Beyond any scale, and no sum overflows.
  return scale + std::clamp<int64_t>(scanInteger(exponent).value_or(0), -kFar, kFar) > 0;
}

/// Reads a double as the C library's "%lf" does, which also takes the hexadecimal form. Its
/// digits, or a point and a digit, must follow the "0x" right away: a sign or a blank there leaves
/// no number, and nor does "0x" alone.
std::optional<double> scanArgumentDouble(std::string_view text) {
  std::string_view rest = ascii::trimFront(text);
  const bool negative = takeSign(rest);
  if (rest.size() < 2 || rest[0] != '0' || ascii::toLower(rest[1]) != 'x') return scanDouble(text);

  const std::string_view digits = rest.substr(2);
  const size_t first = digits.starts_with('.') ? 1 : 0;
  if (digits.size() <= first || !isHexDigit(digits[first])) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::hex);
  if (error == std::errc::result_out_of_range) {
    value = isHugeHex({digits.data(), end}) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

/// Reads "high:low".
std::optional<std::pair<uint32_t, uint32_t>> scanPair(std::string_view text) {
  const auto high = scanInt32(text);
  if (!high || !text.starts_with(':')) return std::nullopt;
  text.remove_prefix(1);
  const auto low = scanInt32(text);
  if (!low) return std::nullopt;
  return std::pair<uint32_t, uint32_t>(*high, *low);
}

std::optional<uint64_t> scanHandle(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return std::optional<uint32_t>(scanInt32(text));
  const auto pair = scanPair(text);
  if (!pair) return std::nullopt;
  return uint64_t{pair->first} << kModelShift | pair->second;
}

std::optional<uint32_t> scanTypeForm(std::string_view text) {
  const auto pair = scanPair(text);
  if (!pair) return std::nullopt;
  return pair->first << kTypeShift | static_cast<uint16_t>(pair->second);
}

/// Converts the value of an option that was given as `argument`.
int storeValue(const UgnOption &option, const char *argument, char *value) {
  const auto keep = [&](auto scanned) {
    if (scanned) store(option.destination, *scanned);
    return 0;
  };
  std::string_view text = value;
  switch (option.type[0]) {
    case 'd': return keep(scanArgumentDouble(text));
    case 'i':
    case 'l': return keep(scanInt32(text));
    case 'm': return keep(scanHandle(text));
    case 's': return keep(std::optional(value));
    case 't':
      if (!std::strchr(value, ':')) return fail(UGN_OPTS_INVALID_TF, value, argument);
      return keep(scanTypeForm(text));
    default: return fail(UGN_OPTS_ILLEGAL_TYPE, option.type, option.name);
  }
}

/// One pass over the arguments, which replaces those that it consumes by null.
class Parser {
 public:
  Parser(OptionTable table, std::span<char *> arguments) : table_(table), rest_(arguments) {}

  int run() {
    if (!seen_.resize(table_.size(), false)) return fail(UGN_MALLOC_ERR);
    while (!rest_.empty() && isOption(rest_[0])) {
      if (const int error = takeOption()) return error;
    }
    for (const UgnOption &entry : table_) {
      if (isRequired(entry) && !seen(entry)) return fail(UGN_OPTS_REQUIRED_NOT_FOUND, entry.name);
    }
    return 0;
  }

 private:
  bool &seen(const UgnOption &entry) { return seen_[&entry - table_.data()]; }

  const UgnOption *find(std::string_view name) const {
    for (const UgnOption &entry : table_) {
      if (!isBracket(entry) && entry.name == name) return &entry;
    }
    return nullptr;
  }

  int takeOption() {
    const UgnOption *option = find(rest_[0] + 1);
    if (!option) return fail(UGN_OPTS_UNKNOWN_OPTION, rest_[0]);
    if (const int error = admit(*option)) return error;
    if (const int error = isFlag(*option) ? setFlag(*option) : takeValue(*option)) return error;

    const size_t length = isFlag(*option) ? 1 : 2;
    if (option->destination) std::ranges::fill(rest_.first(length), nullptr);
    rest_ = rest_.subspan(length);
    return 0;
  }

  /// Marks an option as seen, unless what was seen before rules it out.
  int admit(const UgnOption &option) {
    if (option.destination) {
      if (seen(option)) return fail(UGN_OPTS_REPEATED_OPTION, rest_[0]);
      for (const UgnOption &rival : groupOf(table_, option)) {
        if (seen(rival)) return fail(UGN_OPTS_CONFLICT, option.name, rival.name);
      }
    }
    seen(option) = true;
    return 0;
  }

  static int setFlag(const UgnOption &option) {
    if (option.destination) store<int32_t>(option.destination, 1);
    return 0;
  }

  int takeValue(const UgnOption &option) {
    char *value = rest_.size() > 1 ? rest_[1] : nullptr;
    if (!value || (isOption(value) && !mayBeNegative(option))) {
      return fail(UGN_OPTS_VALUE_MISSING, rest_[0]);
    }
    return option.destination ? storeValue(option, rest_[0], value) : 0;
  }

  OptionTable table_;
  std::span<char *> rest_;
  Vector<bool, 64> seen_;
};

}  // namespace
}  // namespace vyx::ugn

using namespace vyx::ugn;

int ugn_ParseCommandLine(int /*options*/, const UgnOption *table, int32_t *count,
                         char **arguments) {
  const OptionTable entries = entriesOf(table);
  if (const int error = checkTable(entries)) return error;

  std::span<char *> words;
  if (*count > 1) words = {arguments + 1, arguments + *count};
  if (const int error = Parser(entries, words).run()) return error;

  const std::span<char *> freed(std::remove(words.begin(), words.end(), nullptr), words.end());
  std::ranges::fill(freed, nullptr);
  *count -= static_cast<int32_t>(freed.size());
  return 0;
}
