// Spelling values and laying out lines.

#include "mda/file/output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <vyx/ugn.h>

#include "mda/file/state.h"
#include "mda/store/model.h"
#include "mpm/report.h"
#include "platform/platform.h"
#include "support/format.h"

namespace vyx::mda {
namespace {

constexpr int kWrapColumn = 79;
constexpr std::string_view kNewLine = "\n   ";
constexpr int kIndentedColumn = 4;

constexpr int kDigits = 16;
constexpr int kLowestFixedExponent = -4;

void check(bool written) {
  if (!written && !mda__SMError) mda__SMError = fail(UGN_FILE_WRITE_ERROR, mda__SMName, errno);
}

void send(std::string_view text) {
  check(text.empty() || std::fwrite(text.data(), 1, text.size(), mda__SMFile) == text.size());
}

// A call of the stream costs more than spelling a value, so between header and trailer the text is
// sent in batches. A client's own call of mda__FormatField() reaches the stream at once. Each call
// of the system costs the more, the fewer bytes it takes: a batch holds some thousand records.

char batch[std::size_t{256} << 10];
size_t batched;
bool batching;

// The disk is asked to take each piece of a large file as soon as it is sent, rather than all of
// it in the sync that precedes putting the file in place, so that writing overlaps spelling.

constexpr int64_t kWriteBackPiece = int64_t{4} << 20;
int64_t sent_in_batches;
int64_t written_back;

void sendBatch() {
  sent_in_batches += static_cast<int64_t>(batched);
  send({batch, std::exchange(batched, 0)});
  if (sent_in_batches - written_back >= kWriteBackPiece) {
    platform::beginWriteBack(mda__SMFile, written_back);
    written_back = sent_in_batches;
  }
}

void put(std::string_view text) {
  if (text.size() > sizeof batch - batched) sendBatch();
  if (!batching || text.size() > sizeof batch) return send(text);
  batched += text.copy(batch + batched, text.size());
}

// Short texts are put together in mda__SMBuf.

char *bufferEnd() { return mda__SMBuf + MDA_SM_WRITE_BUF_SIZE; }
std::string_view assembled() { return {mda__SMBuf, mda__SMBufPtr}; }

/// The size of the pieces in which short texts are copied.
constexpr size_t kPiece = 64;

/// Puts a text from mda__SMBuf. A short one is copied in a piece of a fixed size, which costs less
/// than a copy of its own length; what the piece holds beyond it is overwritten or never sent.
void putAssembled(std::string_view text) {
  const bool fits = text.size() <= kPiece && text.data() + kPiece <= bufferEnd();
  if (!batching || !fits || sizeof batch - batched < kPiece) return put(text);
  std::memcpy(batch + batched, text.data(), kPiece);
  batched += text.size();
}

void add(std::string_view text) { mda__SMBufPtr += text.copy(mda__SMBufPtr, text.size()); }

/// The values of the eight digits of a number below 10^8, with leading zeros, the first in the
/// lowest byte. The number is split into lanes of four digits, those into lanes of two and those
/// into single digits, each division a multiplication and a shift that are exact for the lane's
/// range and stay in its bits.
uint64_t eightDigits(uint32_t number) {
  const uint64_t fours = number / 10'000 | uint64_t{number % 10'000} << 32;
  const uint64_t high_twos = (fours * 10'486 >> 20) & 0x0000'007F'0000'007F;
  const uint64_t twos = high_twos | (fours - 100 * high_twos) << 16;
  const uint64_t high_ones = (twos * 103 >> 10) & 0x000F'000F'000F'000F;
  return high_ones | (twos - 10 * high_ones) << 8;
}

constexpr uint64_t kZeroDigits = 0x3030'3030'3030'3030;

/// Spells a number's digits at `out` as to_chars() does, and returns the end of the spelling. One
/// from 1 to below 10^8 is spelt in one store of eight bytes, less its leading zeros, which may
/// overwrite what follows the spelling up to them.
char *spellInteger(char *out, int64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    if (value > 0 && value < 100'000'000) {
      const uint64_t ones = eightDigits(static_cast<uint32_t>(value));
      // The last digit's byte bounds the count at seven.
      const int zeros = std::countr_zero(ones | uint64_t{1} << 56) / 8;
      const uint64_t text = (ones + kZeroDigits) >> (8 * zeros);
      std::memcpy(out, &text, sizeof text);
      return out + 8 - zeros;
    }
  }
  constexpr int kLongest = 20;  // "-9223372036854775808"
  return std::to_chars(out, out + kLongest, value).ptr;
}

void addInteger(int64_t value) { mda__SMBufPtr = spellInteger(mda__SMBufPtr, value); }

/// Whether a number written in scientific form reads back as the value that it was written for.
/// The largest double rounds to just beyond the range, and the reader takes that for it.
bool readsBack(std::string_view text, double magnitude, bool single) {
  double read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error == std::errc::result_out_of_range) {
    return magnitude == std::numeric_limits<double>::max();
  }
  return single ? static_cast<float>(read) == static_cast<float>(magnitude) : read == magnitude;
}

/// A magnitude's significant digits, rounded to the nearest with ties to even: kDigits of them, or
/// one more where those would not read back; and the decimal exponent of the first.
struct Decimal {
  /// Room beyond the digits lets the spelling copy them in pieces of a fixed size.
  static constexpr int kRoom = 2 * kDigits + 1;

  char digits[kRoom];
  int count;
  int exponent;
  int zeros;  ///< How many of the digits end them as zeros.
};

__extension__ using Uint128 = unsigned __int128;

/// The powers of ten that fit in 75 bits, so that a 53-bit mantissa times any of them fits in 128.
constexpr int kHighestScale = 22;

constexpr auto kPowersOfTen = [] {
  std::array<Uint128, kHighestScale + 1> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

/// Writes the eight digits of a number below 10^8, with leading zeros, in one store, and returns
/// their values as eightDigits() does.
uint64_t writeEightDigits(char *out, uint32_t number) {
  const uint64_t ones = eightDigits(number);
  const uint64_t text = ones + kZeroDigits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &text, sizeof text);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(text >> (8 * i));
  }
  return ones;
}

/// How many of the eight digits whose values writeEightDigits() returned end them as zeros.
int endingZeros(uint64_t ones) { return ones == 0 ? 8 : std::countl_zero(ones) / 8; }

/// For each exponent from kLowestBound + 1 to kHighestBound, the least double that is no smaller
/// than that power of ten: the power itself from 10^0, the one after the nearest below it.
constexpr int kLowestBound = -9;
constexpr int kHighestBound = 16;

constexpr auto kPowerBounds = [] {
  constexpr double kNearest[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
  std::array<double, kHighestBound - kLowestBound> bounds{};
  for (size_t i = 0; i < std::size(kNearest); ++i) {
    bounds[i] = std::bit_cast<double>(std::bit_cast<uint64_t>(kNearest[i]) + 1);
  }
  double power = 1;
  for (size_t i = std::size(kNearest); i < bounds.size(); ++i, power *= 10) bounds[i] = power;
  return bounds;
}();

/// What rounding in integers gives: the digits, or why there are none.
enum class Rounding { kDone, kTooFew, kOutOfRange };

/// Writes the digits of a number from 10^(count - 1) to below 10^count, for a count of kDigits or
/// one more, and returns how many of them end it as zeros.
[[gnu::always_inline]] inline int writeDigits(char *out, uint64_t number, int count) {
  constexpr uint64_t kEight = 100'000'000;
  if (count > kDigits) {
    *out++ = static_cast<char>('0' + number / (kEight * kEight));
    number %= kEight * kEight;
  }
  const uint64_t first = writeEightDigits(out, static_cast<uint32_t>(number / kEight));
  const uint64_t last = writeEightDigits(out + 8, static_cast<uint32_t>(number % kEight));
  return last != 0 ? endingZeros(last) : 8 + endingZeros(first);
}

/// Whether `product` divided by `unit`, a power of two, rounds up: ties go to the even neighbour.
bool roundsUp(Uint128 product, Uint128 unit, Uint128 quotient) {
  const Uint128 fraction = product & (unit - 1);
  const Uint128 half = unit >> 1;
  return fraction > half || (fraction == half && (quotient & 1) != 0);
}

/// The digits of a normal magnitude below 2^53 and at least 1e-7 follow exactly from 128-bit
/// integers: it is m / 2^k, and its `count` digits are m * 10^s / 2^k rounded, for the scale s
/// that gives that many. The rounding error is exact too, and tells whether kDigits read back;
/// one digit more always does, and is given instead unless the magnitude is a float's, which may
/// read back as that float all the same. kOutOfRange for any other magnitude.
Rounding roundInIntegers(double magnitude, int count, bool single, Decimal &decimal) {
  constexpr int kMantissaBits = 52;
  constexpr int kBias = 1023;
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> kMantissaBits);
  const int shift = kBias + kMantissaBits - biased;  // k
  if (biased == 0 || shift <= 0 || shift >= 128) return Rounding::kOutOfRange;
  constexpr uint64_t kHiddenBit = uint64_t{1} << kMantissaBits;
  const uint64_t mantissa = (bits & (kHiddenBit - 1)) | kHiddenBit;
  const auto lowest = static_cast<uint64_t>(kPowersOfTen[count - 1]);
  const uint64_t highest = lowest * 10;

  // floor(log10(2^e)) for the magnitude's binary exponent e: its decimal exponent or one less.
  // The comparison with a bound no smaller than the next power of ten makes it exact for nearly
  // all. It never overshoots, since a scale one too low could round to kDigits digits falsely.
  int estimate = ((biased - kBias) * 78913) >> 18;
  if (estimate >= kLowestBound && estimate < kHighestBound &&
      magnitude >= kPowerBounds[estimate - kLowestBound]) {
    ++estimate;
  }
  const Uint128 unit = Uint128{1} << shift;
  const Uint128 half = unit >> 1;
  for (int scale = count - 1 - estimate, tries = 0; tries < 3; ++tries) {
    if (scale < 0 || scale > kHighestScale) return Rounding::kOutOfRange;
    const Uint128 product = mantissa * kPowersOfTen[scale];
    Uint128 digits = product >> shift;
    const Uint128 fraction = product & (unit - 1);
    const bool up = fraction > half || (fraction == half && (digits & 1) != 0);
    if (up) ++digits;
    if (digits < lowest) {
      ++scale;
    } else if (digits >= highest) {
      --scale;  // Also where rounding up carried into another digit.
    } else {
      if (count == kDigits) {
        // In these units the gap to either neighbour is 10^s, or half that below a power of two.
        // The digits read back if they lie within half the gap, or on it with an even mantissa.
        const Uint128 error = up ? unit - fraction : fraction;
        const Uint128 gap = kPowersOfTen[scale];
        const Uint128 twice = (!up && mantissa == kHiddenBit ? 4 : 2) * error;
        if (twice > gap || (twice == gap && (mantissa & 1) != 0)) {
          // One digit more comes from the same product times ten. Where that falls short of
          // kDigits + 1 digits before it is rounded, the scale is another, and left to a call of
          // its own. Rounding cannot carry it into a digit more, since these digits did not.
          if (single || scale == kHighestScale) return Rounding::kTooFew;
          const Uint128 longer = product * 10;
          Uint128 more = longer >> shift;
          if (more < highest) return Rounding::kTooFew;
          if (roundsUp(longer, unit, more)) ++more;
          decimal.zeros = writeDigits(decimal.digits, static_cast<uint64_t>(more), kDigits + 1);
          decimal.count = kDigits + 1;
          decimal.exponent = count - 1 - scale;
          return Rounding::kDone;
        }
      }

      decimal.zeros = writeDigits(decimal.digits, static_cast<uint64_t>(digits), count);
      decimal.count = count;
      decimal.exponent = count - 1 - scale;
      return Rounding::kDone;
    }
  }
  return Rounding::kOutOfRange;
}

/// The digits of a magnitude that scientific text with `count` significant digits gives.
void scientificDigits(double magnitude, int count, Decimal &decimal) {
  char text[32];  // "d.dddddddddddddddde+xxx"
  char *const end =
      std::to_chars(text, std::end(text), magnitude, std::chars_format::scientific, count - 1).ptr;
  decimal.digits[0] = text[0];
  std::copy(text + 2, text + count + 1, decimal.digits + 1);
  decimal.count = count;
  const std::string_view digits(decimal.digits, count);
  decimal.zeros = static_cast<int>(count - 1 - digits.find_last_not_of('0'));
  const char *const sign = text + count + 2;
  decimal.exponent = 0;
  std::from_chars(*sign == '+' ? sign + 1 : sign, end, decimal.exponent);
}

/// The powers of ten by which a normal double's digits are found, with the tables' own arithmetic.
namespace powers {

constexpr int kBias = 1023;
constexpr int kMantissaBits = 52;
constexpr uint64_t kHiddenBit = uint64_t{1} << kMantissaBits;
constexpr int kLeastExponent = -308;  // The decimal exponents of the normal doubles.
constexpr int kMostExponent = 308;

/// Each power 10^q that scales a normal double to kDigits digits before the point.
constexpr int kLeastScale = kDigits - 1 - kMostExponent;
constexpr int kMostScale = kDigits - 1 - kLeastExponent;

/// floor(q log2 10), which the tables check for every scale.
constexpr int floorLog2OfTen(int q) { return (q * 1'741'647) >> 19; }

/// The 125 bits that begin 10^q, rounded down: 10^q lies in [P, P + 1) * 2^(floorLog2OfTen(q) -
/// 124). Those bits leave room for a mantissa shifted by up to five, so that the product's point
/// lies between its words.
constexpr int kPowerBits = 125;

struct Power {
  uint64_t high;
  uint64_t low;
};

/// A natural number of up to 960 bits, exact, for making the tables.
struct Wide {
  static constexpr int kWords = 16;
  std::array<uint64_t, kWords> words{};

  constexpr int bitLength() const {
    for (int i = kWords - 1; i >= 0; --i) {
      if (words[i] != 0) return 64 * i + 64 - std::countl_zero(words[i]);
    }
    return 0;
  }
  constexpr bool bit(int index) const {
    return index >= 0 && index < 64 * kWords && (words[index / 64] >> (index % 64) & 1) != 0;
  }
  /// The bits from `first` on, which may lie below the number, in an integer of `count` bits.
  constexpr Uint128 bitsFrom(int first, int count) const {
    Uint128 bits = 0;
    for (int i = count - 1; i >= 0; --i) bits = bits << 1 | (bit(first + i) ? 1 : 0);
    return bits;
  }
  constexpr bool anyBelow(int first) const {
    for (int i = 0; i < first; ++i) {
      if (bit(i)) return true;
    }
    return false;
  }
  constexpr void multiply(uint64_t factor) {
    uint64_t carry = 0;
    for (uint64_t &word : words) {
      const Uint128 product = Uint128{word} * factor + carry;
      word = static_cast<uint64_t>(product);
      carry = static_cast<uint64_t>(product >> 64);
    }
  }
  constexpr void divide(uint64_t divisor) {
    uint64_t remainder = 0;
    for (int i = kWords - 1; i >= 0; --i) {
      const Uint128 dividend = Uint128{remainder} << 64 | words[i];
      words[i] = static_cast<uint64_t>(dividend / divisor);
      remainder = static_cast<uint64_t>(dividend % divisor);
    }
  }
};

/// The first bits of 10^q, where 10^q = `number` * 2^`scale` exactly or, if `whole` is false,
/// `number` * 2^`scale` rounded down with more bits than either table takes.
struct Exact {
  Wide number;
  int scale;
  bool whole;
};

struct Tables {
  /// kPowers[q - kLeastScale] for the scales.
  std::array<Power, kMostScale - kLeastScale + 1> powers;
  /// kBounds[j - kLeastExponent - 1]: the least double no smaller than 10^j, for each decimal
  /// exponent j above the least, which a double reaches once its exponent is j.
  std::array<double, kMostExponent - kLeastExponent> bounds;
  bool sound = true;
};

constexpr void enter(Tables &tables, int q, const Exact &exact) {
  const int length = exact.number.bitLength();
  // 10^q = number * 2^scale, and lies in [2^log, 2^(log + 1)).
  const int log = exact.scale + length - 1;
  if (log != floorLog2OfTen(q)) tables.sound = false;
  if (q >= kLeastScale && q <= kMostScale) {
    const Uint128 bits = exact.number.bitsFrom(length - kPowerBits, kPowerBits);
    tables.powers[q - kLeastScale] = {static_cast<uint64_t>(bits >> 64),
                                      static_cast<uint64_t>(bits)};
  }
  if (q > kLeastExponent && q <= kMostExponent) {
    constexpr int kBits = kMantissaBits + 1;
    auto mantissa = static_cast<uint64_t>(exact.number.bitsFrom(length - kBits, kBits));
    int binary = log;
    if (!exact.whole || exact.number.anyBelow(length - kBits)) ++mantissa;
    if (mantissa >> kBits != 0) mantissa >>= 1, ++binary;
    const uint64_t biased = static_cast<uint64_t>(binary + kBias) << kMantissaBits;
    tables.bounds[q - kLeastExponent - 1] = std::bit_cast<double>(biased | (mantissa - kHiddenBit));
  }
}

constexpr Tables kTables = [] {
  Tables tables{};
  // 10^q = 5^q * 2^q exactly, for q from 0 up.
  Exact exact{{}, 0, true};
  exact.number.words[0] = 1;
  for (int q = 0; q <= kMostScale; ++q, exact.number.multiply(5), ++exact.scale) {
    enter(tables, q, exact);
  }
  // 10^-n = floor(2^K / 5^n) * 2^(-K - n) rounded down, where the floor of each quotient by 5
  // is the floor of the exact one.
  constexpr int kShift = 64 * (Wide::kWords - 1);
  exact = {{}, -kShift, false};
  exact.number.words[Wide::kWords - 1] = 1;
  for (int q = -1; q >= std::min(kLeastScale, kLeastExponent); --q) {
    exact.number.divide(5);
    --exact.scale;
    enter(tables, q, exact);
  }
  return tables;
}();
static_assert(kTables.sound);

}  // namespace powers

/// The digits of a normal magnitude from its product with the power of ten that gives it kDigits
/// digits before the point, in 128 bits: a mantissa m of 53 bits times the 125 first bits of that
/// power, which it may be shifted by up to five to meet them. The product falls short of the exact
/// one by less than 2 units of the 64 bits below the point, and the distance to either
/// neighbouring double in these units, m's own unit times the power, by less than 2 as well. So
/// the rounding, whether the digits read back, and the digit more that the product times ten gives
/// where they do not, are all known exactly but where the product lies within a few units of a tie
/// or of the edge of the values that read back; there, false leaves the digits to the exact ways.
/// So does the largest double, whose kDigits digits lie beyond the range but which the reader
/// takes for it, and so do the least normals, which subnormals lie below.
[[gnu::always_inline]] inline bool roundByProduct(double magnitude, Decimal &decimal) {
  using namespace powers;
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  constexpr uint64_t kSlack = 32;
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> kMantissaBits);
  if (biased <= 1 || magnitude == std::numeric_limits<double>::max()) return false;
  const uint64_t mantissa = (bits & (kHiddenBit - 1)) | kHiddenBit;

  // floor(log10(2^e)) for the magnitude's binary exponent e is its decimal exponent or one less.
  const int floor_log = ((biased - kBias) * 78'913) >> 18;
  int exponent = floor_log + (magnitude >= kTables.bounds[floor_log - kLeastExponent] ? 1 : 0);
  const int scale = kDigits - 1 - exponent;
  const Power &power = kTables.powers[scale - kLeastScale];
  // magnitude * 10^scale = (mantissa << shift) * power / 2^128, from 10^15 to below 10^16.
  const int shift = biased - (kBias + kMantissaBits) + floorLog2OfTen(scale) + 4;
  const uint64_t scaled = mantissa << shift;
  const auto carried = static_cast<uint64_t>(Uint128{scaled} * power.low >> 64);
  const Uint128 high = Uint128{scaled} * power.high;
  const uint64_t fraction = static_cast<uint64_t>(high) + carried;
  const uint64_t whole = static_cast<uint64_t>(high >> 64) + (fraction < carried ? 1 : 0);

  const bool up = fraction > kHalf;
  if (!up && fraction > kHalf - kSlack) return false;
  // The digits read back if they lie within half the gap to the neighbour on their side, or on
  // it with an even mantissa; below a power of two, that gap is half the other. Twice the error
  // and the gap are compared in eighths, each then within 2 of its exact value.
  const uint64_t error = up ? 0 - fraction : fraction;
  const uint64_t twice = error >> (!up && mantissa == kHiddenBit ? 1 : 2);
  const uint64_t gap = (power.high << 2 | power.low >> 62) >> (5 - shift);
  constexpr uint64_t kNear = 4;
  int count = kDigits;
  uint64_t digits = whole + (up ? 1 : 0);
  if (twice + kNear >= gap) {
    if (twice <= gap + kNear) return false;
    // One digit more, from the product times ten, which falls short by less than 20 units.
    const Uint128 tenfold = Uint128{fraction} * 10;
    const auto rest = static_cast<uint64_t>(tenfold);
    if (rest > kHalf - kSlack && rest <= kHalf) return false;
    count = kDigits + 1;
    digits = 10 * whole + static_cast<uint64_t>(tenfold >> 64) + (rest > kHalf ? 1 : 0);
  }
  // Rounding up may carry into a digit more, which is then the first of a power of ten.
  if (digits == kPowersOfTen[count]) {
    digits /= 10;
    ++exponent;
  }
  decimal.zeros = writeDigits(decimal.digits, digits, count);
  decimal.count = count;
  decimal.exponent = exponent;
  return true;
}

/// Fills the Decimal in place, in integers where that is exact, or from the C++ library's text.
[[gnu::noinline]] void roundExactly(double magnitude, bool single, Decimal &decimal) {
  if (magnitude == 0) {
    std::ranges::fill(decimal.digits, '0');
    decimal.count = kDigits;
    decimal.zeros = kDigits;
    decimal.exponent = 0;
    return;
  }
  const Rounding rounding = roundInIntegers(magnitude, kDigits, single, decimal);
  if (rounding == Rounding::kDone) return;
  // A float's value may come back as that float from digits that miss the double.
  if (rounding == Rounding::kTooFew && !single) {
    if (roundInIntegers(magnitude, kDigits + 1, single, decimal) == Rounding::kDone) return;
    return scientificDigits(magnitude, kDigits + 1, decimal);
  }

  char text[32];
  char *const end =
      std::to_chars(text, std::end(text), magnitude, std::chars_format::scientific, kDigits - 1)
          .ptr;
  const bool enough = readsBack({text, end}, magnitude, single);
  scientificDigits(magnitude, enough ? kDigits : kDigits + 1, decimal);
}

/// Fills the Decimal in place. Copied as a whole, it would be read in other pieces than its digits
/// were stored in, and the processor would wait for the stores.
[[gnu::always_inline]] inline void roundToDigits(double magnitude, bool single, Decimal &decimal) {
  if (single || !roundByProduct(magnitude, decimal)) roundExactly(magnitude, single, decimal);
}

/// Spells a value as "%#.16g" does, less the zeros that end a fraction without an exponent, but
/// for its first, and returns the end of the spelling, beyond which up to kDigits + 1 bytes may be
/// overwritten. A value that 16 digits do not bring back gets 17, which always do; a float's value
/// needs only to come back as that float.
/// `decimal` holds the digits of the value's magnitude, unless that is not finite.
char *spellReal(char *out, double value, const Decimal &decimal) {
  if (std::signbit(value)) *out++ = '-';
  if (!std::isfinite(value)) {
    const std::string_view text = std::isnan(value) ? "nan" : "inf";
    return out + text.copy(out, text.size());
  }

  // The digits are copied in pieces of kDigits or more, of which what lies beyond the spelling is
  // left behind its end.
  const char *const digits = decimal.digits;
  const int count = decimal.count;
  const int exponent = decimal.exponent;
  if (exponent < kLowestFixedExponent || exponent >= count) {
    out[0] = digits[0];
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, kDigits);
    out += count + 1;
    const int magnitude = std::abs(exponent);
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    if (magnitude >= 100) *(out++ + 2) = static_cast<char>('0' + magnitude / 100);
    out[2] = static_cast<char>('0' + magnitude / 10 % 10);
    out[3] = static_cast<char>('0' + magnitude % 10);
    return out + 4;
  }

  const int whole = std::max(exponent + 1, 0);
  // A fraction keeps its first digit, if the digits reach it.
  const int significant = std::max(count - decimal.zeros, std::min(whole + 1, count));
  if (exponent < 0) {
    constexpr char kLeadingZeros[] = {'0', '.', '0', '0', '0'};
    std::memcpy(out, kLeadingZeros, sizeof kLeadingZeros);
    out += 1 - exponent;
  } else {
    std::memcpy(out, digits, kDigits + 1);
    out[whole] = '.';
    out += whole + 1;
  }
  std::memcpy(out, digits + whole, kDigits + 1);
  return out + significant - whole;
}

char *spellReal(char *out, double value, bool single) {
  Decimal decimal{};
  if (std::isfinite(value)) roundToDigits(std::fabs(value), single, decimal);
  return spellReal(out, value, decimal);
}

void beginValue() {
  mda__SMBufPtr = mda__SMBuf;
  if (mda__SMNumFields > 0) add(",");
  if (mda__SMNumFields < INT32_MAX) ++mda__SMNumFields;
}

void endValue() {
  std::string_view text = assembled();
  const auto length = static_cast<int>(text.size());
  if (mda__SMCurCol < kWrapColumn - length) {
    mda__SMCurCol += length;
  } else {
    if (text.starts_with(',')) {
      put(",");
      text.remove_prefix(1);
    }
    put(kNewLine);
    mda__SMCurCol = kIndentedColumn + length;
  }
  putAssembled(text);
}

/// Whether a value can be spelt in the batch itself, which then has the room of mda__SMBuf.
bool hasRoomInBatch() { return batching && sizeof batch - batched >= MDA_SM_WRITE_BUF_SIZE; }

void breakLineInBatch(char *text, int length);

/// Ends a value that was spelt at the end of the batch, up to `end`, as endValue() does. The value
/// is moved only to make way for a new line; a copy right after the spelling would wait for the
/// stores of its many small pieces.
void endInBatch(char *end) {
  char *const text = batch + batched;
  const auto length = static_cast<int>(end - text);
  mda__SMBufPtr = mda__SMBuf + length;
  if (mda__SMCurCol < kWrapColumn - length) {
    mda__SMCurCol += length;
    batched += length;
  } else {
    breakLineInBatch(text, length);
    batched += length + kNewLine.size();
    mda__SMCurCol = kIndentedColumn + length;
  }
}

/// Puts a new line before a value that was spelt at the end of the batch, after its comma.
[[gnu::noinline]] void breakLineInBatch(char *text, int length) {
  const int comma = text[0] == ',' ? 1 : 0;
  std::memmove(text + comma + kNewLine.size(), text + comma, length - comma);
  kNewLine.copy(text + comma, kNewLine.size());
}

/// Writes the value that `spell` spells at the place that it is given after beginValue(), and
/// whose end it returns: in the batch itself where it has room.
template <typename Spell>
void writeValueText(Spell spell) {
  if (!hasRoomInBatch()) {
    beginValue();
    mda__SMBufPtr = spell(mda__SMBufPtr);
    return endValue();
  }
  char *out = batch + batched;
  if (mda__SMNumFields > 0) *out++ = ',';
  if (mda__SMNumFields < INT32_MAX) ++mda__SMNumFields;
  endInBatch(spell(out));
}

/// The position of the first quote or backslash in `text` from `from` on, or its size. Eight bytes
/// at a time are tested for either at once: a byte that equals neither sets no high bit here.
size_t findEscaped(std::string_view text, size_t from) {
  constexpr uint64_t kOnes = 0x0101'0101'0101'0101;
  constexpr uint64_t kHighs = 0x8080'8080'8080'8080;
  for (; from + sizeof(uint64_t) <= text.size(); from += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + from, sizeof word);
    const uint64_t quotes = word ^ (kOnes * '"');
    const uint64_t backslashes = word ^ (kOnes * '\\');
    if ((((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes)) & kHighs) break;
  }
  while (from < text.size() && text[from] != '"' && text[from] != '\\') ++from;
  return from;
}

void setColumn(size_t column) {
  mda__SMCurCol = static_cast<int32_t>(std::min<size_t>(column, INT32_MAX));
}

/// Writes the spellings of a few values straight into the batch, which has room for all of them,
/// with the column and the count of values kept at hand.
void spellInBatch(const double *reals, const Decimal *decimals, ptrdiff_t count) {
  char *out = batch + batched;
  int32_t column = mda__SMCurCol;
  int32_t fields = mda__SMNumFields;
  int length = 0;
  for (ptrdiff_t i = 0; i < count; ++i) {
    char *const text = out;
    if (fields > 0) *out++ = ',';
    if (fields < INT32_MAX) ++fields;
    out = spellReal(out, reals[i], decimals[i]);
    length = static_cast<int>(out - text);
    if (column < kWrapColumn - length) {
      column += length;
    } else {
      breakLineInBatch(text, length);
      out += kNewLine.size();
      column = kIndentedColumn + length;
    }
  }
  batched = out - batch;
  mda__SMCurCol = column;
  mda__SMNumFields = fields;
  mda__SMBufPtr = mda__SMBuf + length;
}

}  // namespace

void writeHeader(int model, const char *ddf_name, int version, int release) {
  check(print(mda__SMFile, "BEGIN_MODEL %d %s %d %d\n", model, ddf_name, version, release));
  batching = true;
  sent_in_batches = written_back = 0;
}

void writeTrailer(int model) {
  sendBatch();
  batching = false;
  check(print(mda__SMFile, "END_MODEL %d\n", model) && std::fflush(mda__SMFile) == 0);
}

void beginRecord(int64_t number, std::string_view type_name) {
  mda__SMBufPtr = mda__SMBuf;
  add("#");
  addInteger(number);
  add(" = ");
  putAssembled(assembled());
  put(type_name);
  put("(");
  setColumn(assembled().size() + type_name.size() + 2);
  mda__SMNumFields = 0;
}

void endRecord() { put(");\n"); }

void writeInteger(int32_t value) {
  writeValueText([&](char *out) { return spellInteger(out, value); });
}

void writeReal(double value) {
  writeValueText([&](char *out) { return spellReal(out, value, false); });
}

void writeReals(const void *values, ptrdiff_t count) {
  // The digits of a few values are found before any is spelt, so that the processor can work on
  // them side by side: a spelling waits for the one before it, whose length places it.
  constexpr ptrdiff_t kGroup = 8;
  for (ptrdiff_t first = 0; first < count; first += kGroup) {
    const ptrdiff_t group = std::min(kGroup, count - first);
    double reals[kGroup];
    Decimal decimals[kGroup];
    for (ptrdiff_t i = 0; i < group; ++i) {
      reals[i] = load<double>(byteAt(values, (first + i) * ptrdiff_t{sizeof(double)}));
      if (std::isfinite(reals[i])) roundToDigits(std::fabs(reals[i]), false, decimals[i]);
    }
    if (batching && sizeof batch - batched >= kGroup * MDA_SM_WRITE_BUF_SIZE) {
      spellInBatch(reals, decimals, group);
      continue;
    }
    for (ptrdiff_t i = 0; i < group; ++i) {
      writeValueText([&](char *out) { return spellReal(out, reals[i], decimals[i]); });
    }
  }
}

void writeFloat(float value) {
  writeValueText([&](char *out) { return spellReal(out, value, true); });
}

void writeString(std::string_view text) {
  // What is assembled is one of two texts, which are put from their constants: a copy from
  // mda__SMBuf would wait for the stores that have just assembled it.
  const bool first = mda__SMNumFields == 0;
  beginValue();
  add(kNewLine);
  add("\"");
  // The two texts that open a string, in pieces of a fixed size.
  constexpr char kOpenings[2][8] = {",\n   \"", "\n   \""};
  const std::string_view opening(kOpenings[first ? 1 : 0], first ? 5 : 6);
  const size_t escaped = findEscaped(text, 0);
  if (escaped == text.size() && batching && sizeof batch - batched > text.size() + kPiece) {
    // Without escapes, the string goes straight into the batch, which has room for it.
    char *out = batch + batched;
    std::memcpy(out, opening.data(), sizeof kOpenings[0]);
    out += opening.size();
    out += text.copy(out, text.size());
    *out++ = '"';
    batched = out - batch;
    return setColumn(kIndentedColumn + text.size() + 1);
  }
  put(opening);

  size_t written = 0;
  size_t escapes = 0;
  for (size_t i = escaped; i < text.size(); i = findEscaped(text, i + 1)) {
    put(text.substr(written, i - written));
    put("\\");
    written = i;
    ++escapes;
  }
  put(text.substr(written));
  put("\"");
  setColumn(kIndentedColumn + text.size() + escapes + 1);
}

void writePointer(db_ptr entity) {
  writeValueText([&](char *out) {
    if (entity == MDA_NULL_PTR) {
      constexpr std::string_view kNull = "NULL";
      return out + kNull.copy(out, kNull.size());
    }
    out = spellInteger(out, modelOf(entity));
    *out++ = ':';
    return spellInteger(out, numberOf(entity));
  });
}

void writeEmptyArray() {
  beginValue();
  add(" ");
  endValue();
}

void writeNullMark() {
  beginValue();
  add(kNullArray);
  endValue();
}

}  // namespace vyx::mda
