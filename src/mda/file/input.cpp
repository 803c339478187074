// Splitting a saved model into records and values.

#include "mda/file/input.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "mda/file/state.h"
#include "mda/store/model.h"
#include "mpm/report.h"
#include "support/ascii.h"
#include "support/scan.h"

namespace vyx::mda {
namespace {

constexpr char kEndOfInput = '\0';

/// The longest number that is sure to be read in one piece. Strings have no limit.
constexpr ptrdiff_t kLookahead = 4096;

/// How the largest doubles are written: 16 digits round them to just beyond the range.
constexpr std::string_view kLargestDouble = "1.797693134862316e+308";

constexpr uint64_t kOnes64 = 0x0101010101010101;

/// A flag in the high bit of the first byte of a word that is zero, and perhaps of later ones.
uint64_t zeroBytes(uint64_t word) {
  constexpr uint64_t kHighBits = kOnes64 * 0x80;
  return (word - kOnes64) & ~word & kHighBits;
}

/// Whether lines end in CR LF, as the header's does.
bool crlf_lines;

/// Whether a NUL was read. No text holds one, so it ends the input.
bool met_nul;

char *bufferEnd() { return mda__SMBuf + MDA_SM_READ_BUF_SIZE - 1; }

/// Moves the unread text to the front of the buffer and fills the rest. The first byte stays free
/// for putting a character back.
void refill() {
  const size_t kept = std::strlen(mda__SMBufPtr);
  mda__SMBufPtr = static_cast<char *>(std::memmove(mda__SMBuf + 1, mda__SMBufPtr, kept + 1));
  if (met_nul || std::ferror(mda__SMFile)) return;

  char *const room = mda__SMBufPtr + kept;
  const size_t got = std::fread(room, 1, bufferEnd() - room, mda__SMFile);
  room[got] = kEndOfInput;
  met_nul = std::strlen(room) < got;
}

char peek() {
  if (*mda__SMBufPtr == kEndOfInput) refill();
  return *mda__SMBufPtr;
}

/// The text at the cursor, for scanning. Where the input ends within it, a NUL ends the scan.
std::string_view ahead() {
  if (bufferEnd() - mda__SMBufPtr < kLookahead) refill();
  return {mda__SMBufPtr, bufferEnd() + 1};
}

/// Moves the cursor to the start of what a scan has left.
void resumeAt(std::string_view rest) { mda__SMBufPtr += rest.data() - mda__SMBufPtr; }

bool take(char expected) {
  if (peek() != expected) return false;
  ++mda__SMBufPtr;
  return true;
}

bool take(std::string_view expected) {
  if (!ahead().starts_with(expected)) return false;
  mda__SMBufPtr += expected.size();
  return true;
}

/// Returns the first character that was not passed over.
template <typename Predicate>
char skipWhile(Predicate skips) {
  for (;; ++mda__SMBufPtr) {
    const char c = peek();
    if (c == kEndOfInput || !skips(c)) return c;
  }
}

char skipSpace() {
  return skipWhile([](char c) { return ascii::isSpace(c); });
}

char skipBlanks() {
  return skipWhile([](char c) { return c != '\n' && ascii::isSpace(c); });
}

void skipLine() {
  skipWhile([](char c) { return c != '\n'; });
}

/// Appends the characters up to one of `stops`, or to the end of the input, and returns that.
char collectUntil(const char *stops, Text &text) {
  while (peek() != kEndOfInput) {
    const size_t length = std::strcspn(mda__SMBufPtr, stops);
    text.append({mda__SMBufPtr, length});
    mda__SMBufPtr += length;
    if (*mda__SMBufPtr != kEndOfInput) break;
  }
  return *mda__SMBufPtr;
}

/// Reads a number on the current line.
std::optional<int64_t> readHeaderNumber() {
  return skipBlanks() == '\n' ? std::nullopt : readInteger(INT32_MIN, INT32_MAX);
}

bool endsRecord(char c) { return c == ')' || c == ';'; }

}  // namespace

int malformed() { return fail(MDA_FILE_READ_ERR, mda__SMName); }

std::optional<FileHeader> readHeader() {
  refill();
  const char *const line_end = std::strchr(mda__SMBufPtr, '\n');
  if (!take("BEGIN_MODEL") || !line_end || !readHeaderNumber()) return std::nullopt;
  crlf_lines = line_end[-1] == '\r';

  FileHeader header;
  Text name;
  skipBlanks();
  collectUntil(" \t\n\v\f\r", name);
  if (!name.ok() || name.size() >= sizeof header.ddf_name) return std::nullopt;
  copyText(header.ddf_name, name.view());

  const auto version = readHeaderNumber();
  const auto release = readHeaderNumber();
  if (!version || !release || !ascii::isSpace(peek())) return std::nullopt;
  header.version = static_cast<int32_t>(*version);
  header.release = static_cast<int32_t>(*release);
  return header;
}

ScopedInput::ScopedInput() : crlf_lines_(crlf_lines), met_nul_(met_nul) {
  crlf_lines = met_nul = false;
}

ScopedInput::~ScopedInput() {
  crlf_lines = crlf_lines_;
  met_nul = met_nul_;
}

Next findRecord() {
  // Where a record follows the line before, as in every file that a save writes.
  if (mda__SMBufPtr[0] == '\n' && mda__SMBufPtr[1] == '#') {
    ++mda__SMBufPtr;
    return Next::kRecord;
  }
  bool has_trailer = false;
  for (char c = skipSpace(); c != kEndOfInput; c = skipSpace()) {
    if (c == '#') return Next::kRecord;
    if (take("END_MODEL") && ascii::isSpace(peek()) && skipBlanks() != kEndOfInput) {
      has_trailer = true;
    }
    skipLine();
  }
  return has_trailer && !std::ferror(mda__SMFile) ? Next::kEnd : Next::kUnexpectedEnd;
}

namespace {

/// The blanks that skipBlanks() passes over.
bool isBlank(char c) { return c != '\n' && ascii::isSpace(c); }

/// readRecordHead() of a head that lies wholly in the text read ahead, as nearly all do; otherwise
/// false, with the cursor where it was. The end of the text read so far, which more may follow,
/// is left to the general way.
bool readWholeRecordHead(Text &type_name, int64_t &number) {
  std::string_view text = ahead();
  if (!text.starts_with('#')) return false;
  text.remove_prefix(1);
  const auto scanned = scanInteger(text);
  if (!scanned || *scanned < 1 || *scanned > INT32_MAX) return false;
  const char *cursor = text.data();
  while (isBlank(*cursor)) ++cursor;
  if (*cursor++ != '=') return false;
  while (isBlank(*cursor)) ++cursor;
  const char *const name = cursor;
  // Names are short, and a loop finds their end sooner than a search for any of its stops would.
  while (*cursor != kEndOfInput && *cursor != '(' && !ascii::isSpace(*cursor)) ++cursor;
  const char *const name_end = cursor;
  while (*cursor != '(' && *cursor != '\n' && *cursor != kEndOfInput) ++cursor;
  if (*cursor != '(') return false;
  type_name.append({name, static_cast<size_t>(name_end - name)});
  mda__SMBufPtr += cursor - mda__SMBufPtr;
  number = *scanned;
  return true;
}

}  // namespace

namespace {

/// Where the name of a head as a save writes it begins, such as "#12 = part(", which lies wholly in
/// the text read ahead, with its number in `number`; null where the head is not so.
const char *savedHeadName(int64_t &number) {
  const char *cursor = mda__SMBufPtr;
  if (*cursor != '#' || bufferEnd() - cursor < kLookahead) return nullptr;
  ++cursor;
  // The number as scanInteger() reads it, where it has fewer than eight digits and no sign.
  const int digits = leadingDigitCount(cursor);
  if (digits == 0 || digits == 8) return nullptr;
  const auto value = static_cast<int64_t>(valueOfLeadingDigits(cursor, digits));
  cursor += digits;
  if (value < 1 || std::memcmp(cursor, " = ", 3) != 0) return nullptr;
  number = value;
  return cursor + 3;
}

}  // namespace

bool readSavedRecordHead(std::string_view &type_name, int64_t &number) {
  int64_t value = 0;
  const char *cursor = savedHeadName(value);
  if (!cursor) return false;
  // The name ends at the first blank, control character or parenthesis; only a parenthesis ends
  // it here, eight characters at a time. A flag in a byte below the lowest one flagged is exact.
  const char *const name = cursor;
  for (;;) {
    const uint64_t word = eightCharacters(cursor);
    const uint64_t below_blank = (word - kOnes64 * (' ' + 1)) & ~word & (kOnes64 * 0x80);
    const uint64_t stops = below_blank | zeroBytes(word ^ (kOnes64 * '('));
    if (stops != 0) {
      cursor += std::countr_zero(stops) / 8;
      break;
    }
    cursor += 8;
    if (bufferEnd() - cursor < 8) return false;
  }
  if (*cursor != '(' || cursor == name) return false;
  type_name = {name, static_cast<size_t>(cursor - name)};
  number = value;
  mda__SMBufPtr = const_cast<char *>(cursor);
  return true;
}

bool readSavedRecordHeadOf(const SavedHead &head, int64_t &number) {
  int64_t value = 0;
  const char *const name = savedHeadName(value);
  if (!name || (eightCharacters(name) & head.mask) != head.chars) return false;
  number = value;
  mda__SMBufPtr = const_cast<char *>(name + head.length);
  return true;
}

bool readRecordHead(Text &type_name, int64_t &number) {
  if (readWholeRecordHead(type_name, number)) return true;
  const auto read = take('#') ? readInteger(1, INT32_MAX) : std::nullopt;
  skipBlanks();
  if (!read || !take('=')) return false;
  skipBlanks();
  collectUntil("( \t\n\v\f\r", type_name);
  if (skipWhile([](char c) { return c != '(' && c != '\n'; }) != '(') return false;
  number = *read;
  return true;
}

bool finishRecord() {
  // A later release may have added fields. Their strings can hold anything, so they are read.
  while (!endsRecord(skipSpace())) {
    Text ignored;
    if (!nextValue() || (peek() == '"' && !readString(ignored))) return false;
    skipWhile([](char c) { return c != ',' && !endsRecord(c) && !ascii::isSpace(c); });
  }
  skipLine();
  return true;
}

bool nextValue() {
  const char separator = skipSpace();
  if (separator == ';') return true;
  if (separator != ',' && separator != '(' && separator != ')') return false;
  ++mda__SMBufPtr;
  const char next = skipSpace();
  return separator == ')' ? next == ';' : next != kEndOfInput;
}

bool readEmptyArray() { return nextValue() && (peek() == ',' || endsRecord(peek())); }

bool emptyArrayFollows() {
  const char separator = skipSpace();
  if (separator != ',' && separator != '(') return false;
  ++mda__SMBufPtr;
  const char next = skipSpace();
  *--mda__SMBufPtr = separator;
  return next == ',' || next == ')';
}

bool readNullArray() {
  const char separator = skipSpace();
  if (separator != ',' && separator != '(') return false;
  ++mda__SMBufPtr;
  skipSpace();
  const std::string_view text = ahead();
  if (text.starts_with(kNullArray) && !ascii::isAlnum(text[kNullArray.size()])) {
    mda__SMBufPtr += kNullArray.size();
    return true;
  }
  *--mda__SMBufPtr = separator;
  return false;
}

std::optional<int64_t> readInteger(int64_t lowest, int64_t highest) {
  std::string_view text = ahead();
  const auto value = scanInteger(text);
  if (!value || *value < lowest || *value > highest) return std::nullopt;
  resumeAt(text);
  return *value;
}

bool readReal(double &value) {
  std::string_view text = ahead();
  const auto scanned = scanDouble(text);
  if (!scanned) return false;
  value = *scanned;
  if (std::isinf(value) && std::string_view(mda__SMBufPtr, text.data()).ends_with(kLargestDouble)) {
    value = std::copysign(std::numeric_limits<double>::max(), value);
  }
  resumeAt(text);
  return true;
}

std::optional<db_ptr> readPointer(int model) {
  if (take("NULL")) return MDA_NULL_PTR;
  if (!readInteger(INT32_MIN, INT32_MAX) || !take(':')) return std::nullopt;
  // A negative number becomes one that is far too high to name an entity.
  const auto number = readInteger(INT32_MIN, kNumberMask);
  if (!number) return std::nullopt;
  return makePtr(model, *number);
}

bool readString(Text &text) {
  if (peek() == ';') return true;
  if (!take('"')) return false;
  for (;;) {
    const char stop = collectUntil("\"\\\r", text);
    if (take('"')) return true;
    if (stop == '\\') ++mda__SMBufPtr;
    if (crlf_lines && take("\r\n")) {
      text.append('\n');
    } else if (peek() != kEndOfInput) {
      text.append(*mda__SMBufPtr++);
    } else {
      return false;
    }
  }
}

namespace {

/// A flag in the high bit of each byte of a word that is white space, as ascii::isSpace() has it.
/// Each byte is compared on its own, without carries between them.
uint64_t spaceBytes(uint64_t word) {
  constexpr uint64_t kLowBits = kOnes64 * 0x7F;
  constexpr uint64_t kHighBits = kOnes64 * 0x80;
  const uint64_t low = word & kLowBits;
  const uint64_t not_blank = (low ^ (kOnes64 * ' ')) + kLowBits;  // High bit: not ' '.
  const uint64_t from_tab = low + kOnes64 * (0x80 - '\t');        // High bit: from '\t' up.
  const uint64_t to_return = kOnes64 * (0x80 + '\r') - low;       // High bit: up to '\r'.
  return (~not_blank | (from_tab & to_return)) & ~word & kHighBits;
}

/// The first character from `text` on that is no white space: at once where `text` is none, as
/// is usual, and otherwise eight characters at a time as far as they lie in the buffer. The text
/// read so far ends in a NUL, which is none.
const char *pastSpace(const char *text) {
  if (static_cast<unsigned char>(*text) > ' ') return text;
  if (std::endian::native == std::endian::little && bufferEnd() + 1 - text >= 8) {
    // A line as a save breaks it, a line end and three blanks before the next value, is common.
    constexpr uint64_t kBrokenLine =
        uint64_t{'\n'} | uint64_t{' '} << 8 | uint64_t{' '} << 16 | uint64_t{' '} << 24;
    const uint64_t word = eightCharacters(text);
    if ((word & 0xFFFFFFFF) == kBrokenLine && static_cast<unsigned char>(word >> 32) > ' ') {
      return text + 4;
    }
  }
  while (std::endian::native == std::endian::little && bufferEnd() + 1 - text >= 8) {
    const uint64_t others = ~spaceBytes(eightCharacters(text)) & (kOnes64 * 0x80);
    if (others != 0) return text + std::countr_zero(others) / 8;
    text += 8;
  }
  while (ascii::isSpace(*text)) ++text;
  return text;
}

/// Where nextValue() would leave the cursor, if the separator is a comma or the parenthesis that
/// opens the values and neither it nor the value lies at the end of the text read so far (where
/// the general way reads on); otherwise null.
char *valueAfterSeparator() {
  char *cursor = mda__SMBufPtr;
  while (ascii::isSpace(*cursor)) ++cursor;
  if (*cursor != ',' && *cursor != '(') return nullptr;
  cursor = const_cast<char *>(pastSpace(cursor + 1));
  return *cursor == kEndOfInput ? nullptr : cursor;
}

/// What ahead() would give at `at`, or nothing where it would read ahead first.
std::optional<std::string_view> aheadWithoutReading(const char *at) {
  if (!at || bufferEnd() - at < kLookahead) return std::nullopt;
  return std::string_view(at, bufferEnd() + 1);
}

}  // namespace

bool readNextInteger(int64_t lowest, int64_t highest, int64_t &value) {
  auto text = aheadWithoutReading(valueAfterSeparator());
  if (!text) return false;
  const auto scanned = scanInteger(*text);
  if (!scanned || *scanned < lowest || *scanned > highest) return false;
  value = *scanned;
  resumeAt(*text);
  return true;
}

namespace {

/// The most digits that readShortDecimal() takes on either side of the point: fewer than a word of
/// eight characters holds, so that a run of them always ends within one.
constexpr int kShortDigits = 7;

/// An odd divisor's inverse modulo 2 to the 64th, and the highest quotient of a 64-bit number that
/// it divides. A number is a multiple of it exactly when its product with the inverse, which is
/// then the quotient, is at most that.
struct ExactDivisor {
  uint64_t inverse;
  uint64_t highest_quotient;
};

/// Of the powers of 5 from 0 to kShortDigits.
constexpr auto kFivePowers = [] {
  std::array<ExactDivisor, kShortDigits + 1> divisors{};
  uint64_t power = 1;
  for (auto &divisor : divisors) {
    // Newton's iteration doubles the bits of an odd number's inverse that are right each time,
    // from the three that the number itself has right.
    uint64_t inverse = power;
    for (int i = 0; i < 5; ++i) inverse *= 2 - power * inverse;
    divisor = {inverse, UINT64_MAX / power};
    power *= 5;
  }
  return divisors;
}();
static_assert([] {
  uint64_t power = 1;
  for (const ExactDivisor &divisor : kFivePowers) {
    if (divisor.inverse * power != 1) return false;
    power *= 5;
  }
  return true;
}());

constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr uint64_t kScaleOf[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000};

/// 2 to the powers from 0 to -7, which are exact.
constexpr double kHalvings[] = {1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125};

constexpr uint64_t kZeros64 = kOnes64 * '0';

/// How many bytes of a word of characters, less '0' in every byte, held digits before the first
/// that did not. Only bytes after that one can have borrowed or carried wrongly.
int leadingDigitsOf(uint64_t less_zeros) {
  // A digit is below 10 now; anything else has its high bit set, by itself or by adding this.
  const uint64_t others = ((less_zeros + kOnes64 * (0x80 - 10)) | less_zeros) & (kOnes64 * 0x80);
  return others == 0 ? 8 : std::countr_zero(others) / 8;
}

/// The value of a decimal such as 12.5 whose `whole` digits, from 1 to kShortDigits, begin the
/// word `whole_chars` and are followed by a point and `fraction` digits, from 1 to kShortDigits,
/// which begin the word `fraction_chars`, as scanPlainDecimal() gives it. Both words have had '0'
/// taken from every byte, and what follows the digits in each does not matter.
///
/// The digits make an integer below 2 to the 53rd, and its quotient by a power of ten is what
/// scanPlainDecimal() divides out. Where that quotient has few enough binary digits to be exact,
/// as saved values so often do, it is found by multiplications alone: the integer is divided
/// exactly by the power of five, and the quotient scaled by the power of two, both of which are
/// then exact too.
[[gnu::always_inline]] inline double shortDecimalValue(uint64_t whole_chars, int whole,
                                                       uint64_t fraction_chars, int fraction,
                                                       bool negative) {
  // Each run of digits is moved to the top of its word, the first digit the most significant, so
  // that what follows it, and the borrows from it, are shifted out.
  const uint64_t whole_digits = whole_chars << (8 * (8 - whole));
  const uint64_t fraction_digits = fraction_chars << (8 * (8 - fraction));
  // Where both runs fit in one word, they are joined there and converted together.
  const uint64_t digits = whole + fraction <= 8
                              ? valueOfDigitBytes(whole_digits >> (8 * fraction) | fraction_digits)
                              : valueOfDigitBytes(whole_digits) * kScaleOf[fraction] +
                                    valueOfDigitBytes(fraction_digits);
  const ExactDivisor &five = kFivePowers[fraction];
  const uint64_t quotient = digits * five.inverse;
  // Both are below 2 to the 63rd, and convert as signed numbers in one instruction.
  double magnitude = 0;
  if (quotient <= five.highest_quotient) {
    magnitude = static_cast<double>(static_cast<int64_t>(quotient)) * kHalvings[fraction];
  } else {
    magnitude = static_cast<double>(static_cast<int64_t>(digits)) / kTens[fraction];
  }
  return negative ? -magnitude : magnitude;
}

/// What scanPlainDecimal() gives for a decimal such as 12.5, of at most kShortDigits digits on each
/// side of its point and no exponent, which `at` holds with at least eight characters after each
/// run of digits; false, with nothing read, for anything else.
bool readShortDecimal(const char *&at, double &value) {
  const char *cursor = at;
  const bool negative = *cursor == '-';
  cursor += negative ? 1 : 0;
  const int whole = leadingDigitCount(cursor);
  if (whole == 0 || whole > kShortDigits || cursor[whole] != '.') return false;
  const char *const fraction_at = cursor + whole + 1;
  const int fraction = leadingDigitCount(fraction_at);
  if (fraction == 0 || fraction > kShortDigits) return false;
  const char next = fraction_at[fraction];
  if (next == '.' || next == 'e' || next == 'E') return false;
  value = shortDecimalValue(eightCharacters(cursor) - kZeros64, whole,
                            eightCharacters(fraction_at) - kZeros64, fraction, negative);
  at = fraction_at + fraction;
  return true;
}

}  // namespace

namespace {

__extension__ using Uint128 = unsigned __int128;

/// The most digits after the point for which readLongDecimal() holds a reciprocal of a power of 5.
constexpr int kLongestFraction = 40;

/// The most digits that readLongDecimal() takes, which 64 bits always hold.
constexpr int kLongestDecimal = 19;

/// floor(2 to the `scale` / 5 to the q) for each q from 1 on, where the scale makes it a number of
/// exactly 128 bits. It is short of the true quotient by less than 1, and never equal to it.
struct Reciprocal {
  Uint128 value;
  int scale;
};

constexpr auto kReciprocals = [] {
  std::array<Reciprocal, kLongestFraction + 1> reciprocals{};
  Uint128 power = 1;
  for (int q = 1; q <= kLongestFraction; ++q) {
    power *= 5;
    int bits = 0;
    while (bits < 128 && (power >> bits) != 0) ++bits;
    const int scale = 127 + bits;
    // Long division, a bit of the quotient at a time.
    Uint128 remainder = 0;
    Uint128 quotient = 0;
    for (int bit = scale; bit >= 0; --bit) {
      remainder = (remainder << 1) | (bit == scale ? 1 : 0);
      quotient <<= 1;
      if (remainder >= power) {
        remainder -= power;
        quotient |= 1;
      }
    }
    reciprocals[q] = {quotient, scale};
  }
  return reciprocals;
}();
static_assert(kReciprocals[1].scale == 130 && kReciprocals[1].value >> 127 == 1);
static_assert(kReciprocals[kLongestFraction].value >> 127 == 1);

/// Appends the digits at `cursor` to `digits`, eight characters at a time, as long as no more than
/// kLongestDecimal have been taken in all; false beyond that.
[[gnu::always_inline]] inline bool takeLongDigits(const char *&cursor, uint64_t &digits,
                                                  int &count) {
  for (;;) {
    const uint64_t chars = eightCharacters(cursor) - kZeros64;
    const int run = leadingDigitsOf(chars);
    if (count + run > kLongestDecimal) return false;
    count += run;
    if (run < 8) {
      if (run > 0) digits = digits * kScaleOf[run] + valueOfDigitBytes(chars << (8 * (8 - run)));
      cursor += run;
      return true;
    }
    digits = digits * 100'000'000 + valueOfDigitBytes(chars);
    cursor += 8;
  }
}

/// leadingProductBits() where the high half of the reciprocal alone leaves them in doubt: the
/// leading bits of the product with the whole reciprocal, whose shortfall carries into those above
/// `dropped` only where all the bits below them and the 64 below those are ones; 0 in that case,
/// since the product of two numbers whose top bits are set never has 64 leading zeros.
[[gnu::noinline, gnu::cold]] uint64_t leadingProductBitsExactly(uint64_t normal, int fraction) {
  const Reciprocal &reciprocal = kReciprocals[fraction];
  const Uint128 low_product = Uint128{normal} * static_cast<uint64_t>(reciprocal.value);
  const Uint128 high_product = Uint128{normal} * static_cast<uint64_t>(reciprocal.value >> 64);
  const auto low = static_cast<uint64_t>(low_product);
  const Uint128 upper = high_product + static_cast<uint64_t>(low_product >> 64);
  const auto high = static_cast<uint64_t>(upper >> 64);
  const uint64_t below_mask = (uint64_t{1} << (9 + (high >> 63))) - 1;
  const bool sure = (high & below_mask) != below_mask ||
                    static_cast<uint64_t>(upper) != UINT64_MAX || low + normal >= low;
  return sure ? high : 0;
}

/// The leading 64 bits of the product of `normal`, a number whose top bit is set, with the
/// reciprocal of 5 to the `fraction`, as they are where that product is short of the true one by
/// less than `normal` in its lowest bit; 0 where the bits above `dropped` (9, or 10 where the top
/// bit of the result is set) could differ from the true product's.
///
/// The high half of the reciprocal alone falls short of the whole by less than 2 to the 64th, so
/// that its product with `normal` falls short by less than `normal` in the units of the 64 bits
/// below these. Only where those bits and `normal` together carry into the leading ones, and the
/// bits below `dropped` are all ones, can the bits above `dropped` be one less than the true
/// product's; the whole reciprocal then decides, for about one value in a thousand.
[[gnu::always_inline]] inline uint64_t leadingProductBits(uint64_t normal, int fraction) {
  const Uint128 product =
      Uint128{normal} * static_cast<uint64_t>(kReciprocals[fraction].value >> 64);
  const auto high = static_cast<uint64_t>(product >> 64);
  const auto middle = static_cast<uint64_t>(product);
  const uint64_t below_mask = (uint64_t{1} << (9 + (high >> 63))) - 1;
  const bool sure = (high & below_mask) != below_mask || middle + normal >= middle;
  return sure ? high : leadingProductBitsExactly(normal, fraction);
}

/// The value of an unsigned decimal whose digits, from 1 to kLongestDecimal of them and not all
/// zero, make `digits`, `fraction` of them after its point, from 1 to kLongestFraction, as
/// from_chars() gives it; false for the rare value that lies too near the middle between two
/// doubles to be sure which is nearest.
///
/// The digits, shifted to fill 64 bits, times the reciprocal of the power of 5 give the value, but
/// for a power of 2, in 192 bits. The reciprocal falls short by less than 1, so the product falls
/// short by less than the digits. Unless adding that much could carry into the 54 bits at the
/// top, those are the leading bits of the true value, the last of them the one that rounds. Where
/// the true bits below that one are all zero, as for a double or the middle of two, the shortfall
/// turns them all to ones and the value is refused; so a rounding bit of 1 always rounds up.
[[gnu::always_inline]] inline bool roundDecimal(uint64_t digits, int fraction, double &value) {
  const int shift = std::countl_zero(digits);
  const uint64_t normal = digits << shift;
  const uint64_t high = leadingProductBits(normal, fraction);
  if (high == 0) return false;

  // The product has its top bit in the highest or the next bit of `high`.
  const int dropped = 9 + static_cast<int>(high >> 63);
  const uint64_t mantissa = ((high >> dropped) + 1) >> 1;
  const int exponent = 129 + dropped - kReciprocals[fraction].scale - fraction - shift;
  // The exponent of a double with 52 bits after its point, biased by 1023, always in range here.
  // It is written one less, and the mantissa's leading bit, 1 << 52, adds the one back; where
  // rounding has made the mantissa 1 << 53, it adds two, which is the next exponent and a mantissa
  // of 1 << 52, the same value.
  const int biased = exponent + 52 + 1023;
  value = std::bit_cast<double>((static_cast<uint64_t>(biased - 1) << 52) + mantissa);
  return true;
}

/// What from_chars() gives for an unsigned decimal such as 1234.5678901234567, with digits on both
/// sides of its point, from 1 to kLongestFraction after it, at most kLongestDecimal in all, and no
/// exponent, which `text` holds with at least 32 characters after it; false for anything else, and
/// for the value that roundDecimal() refuses.
bool readLongDecimal(std::string_view &text, double &value) {
  const char *cursor = text.data();
  uint64_t digits = 0;
  int count = 0;
  if (!takeLongDigits(cursor, digits, count) || count == 0 || *cursor++ != '.') return false;
  const int whole = count;
  if (!takeLongDigits(cursor, digits, count)) return false;
  const int fraction = count - whole;
  if (fraction == 0 || fraction > kLongestFraction || digits == 0) return false;
  if (*cursor == '.' || *cursor == 'e' || *cursor == 'E') return false;
  if (!roundDecimal(digits, fraction, value)) return false;
  text.remove_prefix(static_cast<size_t>(cursor - text.data()));
  return true;
}

/// Where the value after a comma or an opening parenthesis at `cursor` begins, if it begins at
/// `last` or before it, so that what follows lies in the text read ahead; otherwise null.
[[gnu::always_inline]] inline const char *plainValueAt(const char *cursor, const char *last) {
  const char separator = *cursor;
  if (separator != ',' && separator != '(') return nullptr;
  const char *const at = pastSpace(cursor + 1);  // Beyond a line that a save has broken.
  return at > last ? nullptr : at;
}

/// readNextReal() of a decimal that readLongDecimal() takes, where a comma or the opening
/// parenthesis lies at `cursor` and the value begins at `last` or before it: stores its value and
/// returns where it ends, or returns null with nothing stored. For a whole part of more than
/// kShortDigits digits, which readShortDecimal() never takes.
[[gnu::noinline]] const char *readNextLongReal(const char *cursor, const char *last,
                                               std::byte *value) {
  const char *const at = plainValueAt(cursor, last);
  if (!at) return nullptr;
  const bool negative = *at == '-';
  const char *const digits_at = at + (negative ? 1 : 0);
  std::string_view rest(digits_at, static_cast<size_t>(bufferEnd() + 1 - digits_at));
  double magnitude = 0;
  if (!readLongDecimal(rest, magnitude)) return nullptr;
  store(value, negative ? -magnitude : magnitude);
  return rest.data();
}

/// A flag in the high bit of each byte of a word of characters that is no decimal digit. A byte
/// below 0x80 is flagged on its own, without carries; one from 0x80 up is flagged itself, and can
/// disturb only the flags of the bytes after it.
uint64_t nonDigitBytes(uint64_t word) {
  const uint64_t less_zeros = word ^ kZeros64;  // Below 10 in a digit's byte, and in no other.
  return ((less_zeros + kOnes64 * (0x80 - 10)) | less_zeros) & (kOnes64 * 0x80);
}

/// The long decimal of readNextDecimal() whose whole part of `whole` digits, from 1 to
/// kShortDigits, begins at `digits_at` and whose fraction, after the point right behind it, has at
/// least eight digits: the fraction is taken eight digits at a time, at most twice more, as
/// readLongDecimal() would take it.
[[gnu::always_inline]] inline const char *readLongFraction(const char *digits_at, int whole,
                                                           bool negative, std::byte *value) {
  const char *const fraction_at = digits_at + whole + 1;
  const uint64_t whole_chars = eightCharacters(digits_at) - kZeros64;
  uint64_t digits = valueOfDigitBytes(whole_chars << (8 * (8 - whole))) * 100'000'000 +
                    valueOfDigitBytes(eightCharacters(fraction_at) - kZeros64);
  const uint64_t second_chars = eightCharacters(fraction_at + 8) - kZeros64;
  const int second = leadingDigitsOf(second_chars);
  int count = whole + 8 + second;
  const char *end = fraction_at + 8 + second;
  if (second < 8) {
    if (count > kLongestDecimal) return nullptr;
    if (second > 0) {
      digits = digits * kScaleOf[second] + valueOfDigitBytes(second_chars << (8 * (8 - second)));
    }
  } else {
    const uint64_t third_chars = eightCharacters(fraction_at + 16) - kZeros64;
    const int third = leadingDigitsOf(third_chars);
    count += third;
    // At least one whole digit, and sixteen after the point, leave room for at most two more.
    if (count > kLongestDecimal) return nullptr;
    digits = digits * 100'000'000 + valueOfDigitBytes(second_chars);
    if (third > 0) {
      digits = digits * kScaleOf[third] + valueOfDigitBytes(third_chars << (8 * (8 - third)));
    }
    end += third;
  }
  if (digits == 0 || *end == '.' || (*end | 0x20) == 'e') return nullptr;
  double magnitude = 0;
  if (!roundDecimal(digits, count - whole, magnitude)) return nullptr;
  store(value, negative ? -magnitude : magnitude);
  return end;
}

/// readNextReal() of a decimal that readShortDecimal() or readLongDecimal() takes, where a comma
/// or the opening parenthesis lies at `cursor` and the value begins at `last` or before it: stores
/// its value and returns where it ends, or returns null with nothing stored. Where both take it,
/// both give the same double, the one nearest to it, and readNextReal() gives it too.
///
/// Each run of digits is counted in one word, and the character after the last digit is checked
/// once: whatever follows that is no point and no exponent is left to the next value, as both
/// readers leave it. A whole part of up to kShortDigits digits is counted once for either reader.
[[gnu::noinline]] const char *readNextDecimal(const char *cursor, const char *last,
                                              std::byte *value) {
  const char *const at = plainValueAt(cursor, last);
  if (!at) return nullptr;
  const bool negative = *at == '-';
  const char *const digits_at = at + (negative ? 1 : 0);
  const uint64_t whole_chars = eightCharacters(digits_at) - kZeros64;
  const int whole = leadingDigitsOf(whole_chars);
  if (whole > kShortDigits) return readNextLongReal(cursor, last, value);
  if (whole == 0 || digits_at[whole] != '.') return nullptr;
  const char *const fraction_at = digits_at + whole + 1;
  const uint64_t fraction_chars = eightCharacters(fraction_at) - kZeros64;
  const int fraction = leadingDigitsOf(fraction_chars);
  if (fraction == 0) return nullptr;
  if (fraction == 8) return readLongFraction(digits_at, whole, negative, value);
  const char next = fraction_at[fraction];
  if (next == '.' || (next | 0x20) == 'e') return nullptr;  // Also 'E', which differs in that bit.
  store(value, shortDecimalValue(whole_chars, whole, fraction_chars, fraction, negative));
  return fraction_at + fraction;
}

/// readNextDecimal() of a decimal whose point lies among the first eight characters after its
/// sign, as it does in most, where its digits begin at `digits_at` and a minus sign before them
/// makes it `negative`: the point and the end of the value are found together from the flags of
/// the characters that are no digits, so that where the value ends, and the next one begins,
/// depends on one load of the text and a few steps. Its digits are converted apart from that.
template <bool negative>
[[gnu::always_inline]] inline const char *readUnsignedPlainReal(const char *digits_at,
                                                                const char *cursor,
                                                                const char *last,
                                                                std::byte *value) {
  const uint64_t first = eightCharacters(digits_at);
  const uint64_t others = nonDigitBytes(first);
  if (others == 0) [[unlikely]] {
    return readNextDecimal(cursor, last, value);
  }
  // The flags up to the first after the point are exact, since only digits come before it.
  const auto whole = static_cast<unsigned>(std::countr_zero(others)) / 8;
  if (whole == 0 || digits_at[whole] != '.') return nullptr;
  const uint64_t after_point = others & (others - 1);
  const unsigned end = after_point != 0 ? static_cast<unsigned>(std::countr_zero(after_point)) / 8
                                        : 8 + static_cast<unsigned>(std::countr_zero(
                                                  nonDigitBytes(eightCharacters(digits_at + 8)))) /
                                                  8;
  const unsigned fraction = end - whole - 1;
  if (fraction == 0) return nullptr;
  if (fraction >= 8) {
    return readLongFraction(digits_at, static_cast<int>(whole), negative, value);
  }
  const char next = digits_at[end];
  if (next == '.' || (next | 0x20) == 'e') return nullptr;  // Also 'E', which differs in that bit.
  store(value, shortDecimalValue(first - kZeros64, static_cast<int>(whole),
                                 eightCharacters(digits_at + whole + 1) - kZeros64,
                                 static_cast<int>(fraction), negative));
  return digits_at + end;
}

/// readNextDecimal() in the steps of readUnsignedPlainReal(), of which each sign has its own.
[[gnu::always_inline]] inline const char *readNextPlainReal(const char *cursor, const char *last,
                                                            std::byte *value) {
  const char *const at = plainValueAt(cursor, last);
  if (!at) return nullptr;
  if (*at == '-') return readUnsignedPlainReal<true>(at + 1, cursor, last, value);
  return readUnsignedPlainReal<false>(at, cursor, last, value);
}

}  // namespace

[[gnu::flatten]] bool readNextReal(double &value) {
  auto text = aheadWithoutReading(valueAfterSeparator());
  if (!text) return false;
  if (const char *end = text->data(); readShortDecimal(end, value)) {
    mda__SMBufPtr = const_cast<char *>(end);
    return true;
  }
  // scanDouble() in place, where the value follows the separator's white space. What does not
  // give a finite double is left to readReal().
  std::string_view rest = *text;
  const bool negative = takeSign(rest);
  if (rest.starts_with('-')) return false;
  double magnitude = 0;
  if (readLongDecimal(rest, magnitude)) {
    // Correctly rounded, as from_chars() and scanPlainDecimal() round.
  } else if (const auto plain = scanPlainDecimal(rest)) {
    magnitude = *plain;
  } else {
    const auto [end, error] = std::from_chars(rest.begin(), rest.end(), magnitude);
    if (error != std::errc() || !std::isfinite(magnitude)) return false;
    rest = {end, rest.end()};
  }
  value = negative ? -magnitude : magnitude;
  resumeAt(rest);
  return true;
}

int readNextPlainReals(std::byte *values, int count) {
  const char *cursor = mda__SMBufPtr;
  // Where a value may begin at the latest and still lie wholly in the text read ahead.
  const char *const last = bufferEnd() - kLookahead;
  int read = 0;
  for (; read < count; ++read) {
    std::byte *const value = values + ptrdiff_t{read} * sizeof(double);
    const char *const end = readNextPlainReal(cursor, last, value);
    if (!end) break;
    cursor = end;
  }
  mda__SMBufPtr = const_cast<char *>(cursor);
  return read;
}

namespace {

/// readNextPointer() of a reference that is not of the form that a save writes, or that lies
/// where the text read ahead ends: apart, so that the usual form needs few registers.
[[gnu::noinline]] bool readNextOtherPointer(int model, db_ptr &value) {
  auto text = aheadWithoutReading(valueAfterSeparator());
  if (!text) return false;
  if (text->starts_with("NULL")) {
    value = MDA_NULL_PTR;
    resumeAt(text->substr(4));
    return true;
  }
  const auto model_number = scanInteger(*text);
  if (!model_number || *model_number < INT32_MIN || *model_number > INT32_MAX ||
      !text->starts_with(':')) {
    return false;
  }
  text = aheadWithoutReading(text->data() + 1);
  if (!text) return false;
  const auto number = scanInteger(*text);
  if (!number || *number < INT32_MIN || *number > kNumberMask) return false;
  value = makePtr(model, *number);
  resumeAt(*text);
  return true;
}

}  // namespace

bool readNextPointer(int model, db_ptr &value) {
  // A reference as a save writes it, such as "1:23" right after its comma or at the start of the
  // next line, with fewer than eight digits in each number, is read in a few steps. What
  // scanInteger() would read in it needs no range check: such numbers fit wherever a number of a
  // reference may go.
  if (const char separator = *mda__SMBufPtr; separator == ',' || separator == '(') {
    const char *const at = pastSpace(mda__SMBufPtr + 1);
    const int model_digits = bufferEnd() - at >= kLookahead ? leadingDigitCount(at) : 0;
    const char *const number_at = at + model_digits + 1;
    if (model_digits > 0 && model_digits < 8 && number_at[-1] == ':' &&
        bufferEnd() - number_at >= kLookahead) {
      const int digits = leadingDigitCount(number_at);
      if (digits > 0 && digits < 8) {
        value = makePtr(model, static_cast<int64_t>(valueOfLeadingDigits(number_at, digits)));
        mda__SMBufPtr = const_cast<char *>(number_at + digits);
        return true;
      }
    }
  }
  return readNextOtherPointer(model, value);
}

namespace {

/// std::strcspn(text, "\"\\\r") of text in the buffer, sixteen characters at a time as far as they
/// lie in it, where vectors of them can be compared at once.
size_t lengthBeforeStringStop(const char *text) {
  const char *cursor = text;
  if constexpr (std::endian::native == std::endian::little) {
    using Chars = char __attribute__((vector_size(16)));
    while (bufferEnd() + 1 - cursor >= 16) {
      Chars chars;
      std::memcpy(&chars, cursor, sizeof chars);
      // A byte of all ones where a character stops the string.
      const Chars stops = (chars == 0) | (chars == '"') | (chars == '\\') | (chars == '\r');
      uint64_t halves[2];
      std::memcpy(halves, &stops, sizeof halves);
      if ((halves[0] | halves[1]) != 0) {
        const int at =
            halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
        return static_cast<size_t>(cursor - text + at);
      }
      cursor += 16;
    }
  }
  return static_cast<size_t>(cursor - text) + std::strcspn(cursor, "\"\\\r");
}

}  // namespace

bool readNextString(char *&first, size_t &length) {
  char *const start = valueAfterSeparator();
  if (!start || *start != '"') return false;
  char *const chars = start + 1;
  // The text read so far ends in a NUL, which stops the search too.
  const size_t count = lengthBeforeStringStop(chars);
  if (chars[count] != '"' || count >= kQuickString) return false;
  first = chars;
  length = count;
  mda__SMBufPtr = chars + count + 1;
  return true;
}

bool finishRecordQuickly() {
  char *cursor = mda__SMBufPtr;
  while (ascii::isSpace(*cursor)) ++cursor;
  if (!endsRecord(*cursor)) return false;
  // The line mostly ends right after the record, as a save ends it.
  char *const line_end =
      cursor[1] == ';' && cursor[2] == '\n' ? cursor + 2 : std::strchr(cursor, '\n');
  if (!line_end) return false;
  mda__SMBufPtr = line_end;
  return true;
}

}  // namespace vyx::mda
