// UTF-8 and UTF-16: checking, counting, converting and dumping, each written once for both.

#include <bit>

#include <vyx/unl.h>

#include "mpm/report.h"
#include "support/format.h"

namespace vyx::unl {
namespace {

constexpr char32_t kHighSurrogates = 0xD800;
constexpr char32_t kLowSurrogates = 0xDC00;
constexpr char32_t kPastSurrogates = 0xE000;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCharacter = 0x10FFFF;

/// In either encoding.
constexpr size_t kMaxCharacterBytes = 4;

// An encoding gives the length in units of the character that a unit begins (0 if it can begin
// none) and of the shortest form of a value, and converts between a value and that many units.

struct Utf8 {
  using Unit = char;

  static constexpr int kTrailBits = 6;
  static constexpr char32_t kTrailMask = 0x3F;
  static constexpr char32_t kTrailMark = 0x80;

  static char32_t bitsOf(Unit unit) { return static_cast<unsigned char>(unit); }
  static bool continues(Unit unit) { return (bitsOf(unit) & ~kTrailMask) == kTrailMark; }

  static int announcedLength(Unit lead) {
    const int ones = std::countl_one(static_cast<unsigned char>(lead));
    if (ones == 0) return 1;
    return ones >= 2 && ones <= 4 ? ones : 0;
  }

  static int shortestLength(char32_t value) {
    return 1 + (value >= 0x80) + (value >= 0x800) + (value >= kFirstSupplementary);
  }

  static char32_t decode(const Unit *units, int length) {
    // A lead byte has as many high bits set as its character has bytes, and a zero behind them.
    char32_t value = bitsOf(units[0]) & 0xFF >> length;
    for (int i = 1; i < length; ++i) value = value << kTrailBits | (bitsOf(units[i]) & kTrailMask);
    return value;
  }

  static void encode(char32_t value, Unit *units, int length) {
    for (int i = length - 1; i > 0; --i, value >>= kTrailBits) {
      units[i] = static_cast<Unit>(kTrailMark | (value & kTrailMask));
    }
    units[0] = static_cast<Unit>(length == 1 ? value : value | 0xFF00 >> length);
  }
};

struct Utf16 {
  using Unit = uint16_t;

  static constexpr int kTrailBits = 10;
  static constexpr char32_t kTrailMask = 0x3FF;

  static char32_t bitsOf(Unit unit) { return unit; }
  static bool continues(Unit unit) { return (unit & ~kTrailMask) == kLowSurrogates; }

  static int announcedLength(Unit lead) {
    if (continues(lead)) return 0;
    return (lead & ~kTrailMask) == kHighSurrogates ? 2 : 1;
  }

  static int shortestLength(char32_t value) { return value < kFirstSupplementary ? 1 : 2; }

  static char32_t decode(const Unit *units, int length) {
    if (length == 1) return units[0];
    return kFirstSupplementary + ((units[0] & kTrailMask) << kTrailBits | (units[1] & kTrailMask));
  }

  static void encode(char32_t value, Unit *units, int length) {
    if (length == 1) {
      units[0] = static_cast<Unit>(value);
    } else {
      units[0] = static_cast<Unit>(kHighSurrogates | (value - kFirstSupplementary) >> kTrailBits);
      units[1] = static_cast<Unit>(kLowSurrogates | (value & kTrailMask));
    }
  }
};

/// Steps through a text unit by unit, checking that the units fit together and counting them.
template <typename Encoding>
class Scanner {
 public:
  using Unit = typename Encoding::Unit;

  /// A null `end` means that a zero unit ends the text.
  Scanner(const Unit *text, const void *end) : next_(text), end_(end) {}

  bool atEnd() const { return end_ ? byteAt(end_) - byteAt(next_) < kUnitBytes : *next_ == 0; }
  Unit peek() const { return *next_; }

  /// Takes the next unit; false if it cannot stand there.
  bool advance() {
    if (insideCharacter() && !Encoding::continues(*next_)) return false;
    if (!insideCharacter()) pending_ = Encoding::announcedLength(*next_);
    if (pending_ == 0) return false;
    if (--pending_ == 0) ++characters_;
    bytes_ += kUnitBytes;
    ++next_;
    return true;
  }

  bool advanceToEnd() {
    while (!atEnd()) {
      if (!advance()) return false;
    }
    return true;
  }

  bool insideCharacter() const { return pending_ > 0; }
  uint64_t bytes() const { return bytes_; }
  uint64_t characters() const { return characters_; }

 private:
  static constexpr ptrdiff_t kUnitBytes = sizeof(Unit);

  const Unit *next_;
  const void *end_;
  int pending_ = 0;
  uint64_t bytes_ = 0;
  uint64_t characters_ = 0;
};

template <typename Encoding>
int measure(Scanner<Encoding> scanner, uint64_t *bytes, uint64_t *characters) {
  const bool well_formed = scanner.advanceToEnd();
  if (bytes) *bytes = scanner.bytes();
  if (characters) *characters = scanner.characters();
  return well_formed ? 0 : UNL_CONVERSION_ERR;
}

bool isCharacter(char32_t value) {
  return value < kHighSurrogates || (value >= kPastSurrogates && value <= kLastCharacter);
}

/// Recodes a text of whole characters into room that suffices; false for a forbidden value or form.
template <typename From, typename To>
bool recode(const typename From::Unit *source, typename To::Unit *target) {
  while (*source) {
    const int source_length = From::announcedLength(*source);
    const char32_t value = From::decode(source, source_length);
    if (!isCharacter(value) || source_length != From::shortestLength(value)) return false;
    const int target_length = To::shortestLength(value);
    To::encode(value, target, target_length);
    source += source_length;
    target += target_length;
  }
  return true;
}

template <typename From, typename To>
int convert(const typename From::Unit *source, typename To::Unit **result) {
  using Unit = typename To::Unit;
  Scanner<From> scanner(source, nullptr);
  if (!scanner.advanceToEnd()) return UNL_CONVERSION_ERR;

  *result = nullptr;
  auto target = allocateArray<Unit>(scanner.characters() * kMaxCharacterBytes / sizeof(Unit) + 1);
  if (!target) return fail(UNL_MALLOC_ERR);
  if (scanner.insideCharacter() || !recode<From, To>(source, target.get())) {
    return fail(UNL_CONVERSION_ERR);
  }
  *result = target.release();
  return 0;
}

template <typename Encoding>
int dump(const typename Encoding::Unit *text, const void *end) {
  constexpr int kDigits = 2 * sizeof *text;
  Scanner<Encoding> scanner(text, end);
  while (!scanner.atEnd()) {
    print(stdout, "%0*X ", kDigits, Encoding::bitsOf(scanner.peek()));
    if (!scanner.advance()) return UNL_CONVERSION_ERR;
    if (!scanner.insideCharacter()) print(stdout, "\n");
  }
  const uint64_t terminators = end ? 0 : 1;
  if (terminators) print(stdout, "%0*X\n", kDigits, 0);
  print(stdout, "bytes: %llu chars: %llu\n", scanner.bytes() + terminators * sizeof *text,
        scanner.characters() + terminators);
  return 0;
}

}  // namespace
}  // namespace vyx::unl

using namespace vyx::unl;

int unl_StrUTF8ToUTF16(int /*options*/, const char *source, uint16_t **result) {
  return convert<Utf8, Utf16>(source, result);
}

int unl_StrUTF16ToUTF8(int /*options*/, const uint16_t *source, char **result) {
  return convert<Utf16, Utf8>(source, result);
}

int unl_UTF8Length(const char *text, const char *end, uint64_t *bytes, uint64_t *characters) {
  return measure<Utf8>({text, end}, bytes, characters);
}

int unl_UTF16Length(const uint16_t *text, const void *end, uint64_t *bytes, uint64_t *characters) {
  return measure<Utf16>({text, end}, bytes, characters);
}

int unl_DebugDumpUTF8(const unsigned char *text, const void *end) {
  return dump<Utf8>(reinterpret_cast<const char *>(text), end);
}

int unl_DebugDumpUTF16(const uint16_t *text, const void *end) { return dump<Utf16>(text, end); }
