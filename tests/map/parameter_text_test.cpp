// Numbers in parameter texts, checked against the C library's own conversions over random texts:
// long runs of digits, leading zeros, exponents of any size, hexadecimal, and what may follow.
//
// VYX_RANDOM_SEED and VYX_RANDOM_CASES ask for another or a longer run.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

using ParameterText = MapTest;

std::string digits(std::mt19937_64 &random, bool hex, size_t most) {
  static const char kDigits[] = "0123456789abcdefABCDEF";
  std::string text;
  if (random() % 3 == 0) text.append(random() % 300, '0');
  for (size_t n = random() % most; n > 0; --n) text += kDigits[random() % (hex ? 22 : 10)];
  return text;
}

/// A number as a person or a program might write one, and what may follow it.
std::string numberText(std::mt19937_64 &random) {
  static const char *const kLeads[] = {"", "", " ", "\t\n ", "+", "-", " -"};
  static const char *const kSpecials[] = {"inf", "INFINITY", "nan", "NaN(12)", "in", "na"};
  static const char *const kTails[] = {"", "", "x", " 5", ";", "e", "p", ".", "e+", "0x"};
  std::string text = kLeads[random() % std::size(kLeads)];
  const bool hex = random() % 3 == 0;
  if (random() % 10 == 0) {
    text += kSpecials[random() % std::size(kSpecials)];
  } else {
    if (hex) text += random() % 2 ? "0x" : "0X";
    const size_t most = random() % 2 ? 20 : 400;
    text += digits(random, hex, most);
    if (random() % 2) text.append(".").append(digits(random, hex, most));
    if (random() % 2) {
      static const char *const kExponents[] = {
          "0",     "1",     "308",   "-308",  "1024",
          "-1074", "-1075", "+4000", "-4000", "99999999999999999999999"};
      text += hex ? (random() % 2 ? "p" : "P") : (random() % 2 ? "e" : "E");
      text += random() % 2 ? kExponents[random() % std::size(kExponents)]
                           : std::to_string(static_cast<int>(random() % 2400) - 1200);
    }
  }
  return text + kTails[random() % std::size(kTails)];
}

TEST_F(ParameterText, NumbersReadAsTheCLibraryReadsThem) {
  // The first texts are hexadecimal numbers beyond the range that their digits, not their
  // exponents, take there, which were read as 0 where too large and as infinity where too small.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *cases = std::getenv("VYX_RANDOM_CASES");
  std::mt19937_64 random(seed ? std::strtoull(seed, nullptr, 10) : 1);
  const long runs = cases ? std::atol(cases) : 20000;
  std::vector<std::string> texts = {std::string("0x").append(300, 'f').append("p-10"),
                                    std::string("0x0.").append(300, '0').append("1p+10"),
                                    std::string("0x.").append(280, '0').append("8p+1100"),
                                    std::string("0x1").append(270, '0').append("p-2100")};
  while (std::ssize(texts) < runs) texts.push_back(numberText(random));

  for (const std::string &text : texts) {
    char *end = nullptr;
    double expected = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) expected = 0;  // Without a number, some libraries keep a sign.
    double real = -1;
    ASSERT_EQ(map__GetStringParameter(MAP_DOUBLE, text.c_str(), &real), 0);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(real)) << text;
    } else {
      EXPECT_EQ(std::bit_cast<uint64_t>(real), std::bit_cast<uint64_t>(expected))
          << text << " reads " << real << ", not " << expected;
    }

    const long long whole = std::strtoll(text.c_str(), nullptr, 10);
    int32_t integer = -1;
    ASSERT_EQ(map__GetStringParameter(MAP_LONG, text.c_str(), &integer), 0);
    EXPECT_EQ(integer, std::clamp<long long>(whole, INT32_MIN, INT32_MAX)) << text;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vyx::testkit
