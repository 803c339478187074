// Seeded choices for the randomised tests of saved files.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace vyx::testkit {

/// Draws from one fixed-seed engine, so that a run repeats exactly for its seed.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, size_t n>
  const T &oneOf(const T (&choices)[n]) {
    return choices[below(static_cast<int>(n))];
  }
  /// `count` decimal digits, each drawn alike.
  std::string digits(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + below(10));
    return text;
  }

 private:
  std::mt19937 engine_;
};

}  // namespace vyx::testkit
