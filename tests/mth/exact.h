// Exact fractions, the truth that the floating-point answers of the geometry are held to.
#pragma once

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

namespace vyx::testkit {

__extension__ typedef __int128 Int128;

/// A fraction of 128-bit integers in lowest terms, with a positive denominator. Every double is
/// one, and the tests keep to values whose sums and products fit; one that does not fails the test
/// instead of wrapping round.
class Rational {
 public:
  Rational(int64_t whole = 0) : numerator_(whole) {}  // NOLINT: numbers convert freely.

  /// The exact value of a double whose lowest bit is no finer than 2^-120.
  static Rational of(double value) {
    int exponent;
    const double fraction = std::frexp(value, &exponent);
    const Int128 mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    if (exponent > 0)
      return {checked(mantissa, Int128{1} << std::min(exponent, 74), Op::kMultiply), 1};
    if (exponent < -120) ADD_FAILURE() << "a double too fine for an exact value";
    return {mantissa, Int128{1} << std::min(-exponent, 120)};
  }

  bool isZero() const { return numerator_ == 0; }
  int sign() const { return (numerator_ > 0) - (numerator_ < 0); }

  /// The nearest double but for a rounding or two.
  double value() const {
    return static_cast<double>(numerator_) / static_cast<double>(denominator_);
  }

  friend Rational operator+(const Rational &a, const Rational &b) {
    const Int128 common = gcd(a.denominator_, b.denominator_);
    const Int128 left = checked(a.numerator_, b.denominator_ / common, Op::kMultiply);
    const Int128 right = checked(b.numerator_, a.denominator_ / common, Op::kMultiply);
    return {checked(left, right, Op::kAdd),
            checked(a.denominator_ / common, b.denominator_, Op::kMultiply)};
  }

  friend Rational operator-(const Rational &a) { return {-a.numerator_, a.denominator_}; }
  friend Rational operator-(const Rational &a, const Rational &b) { return a + -b; }

  friend Rational operator*(const Rational &a, const Rational &b) {
    const Int128 g = gcd(a.numerator_, b.denominator_), h = gcd(b.numerator_, a.denominator_);
    return {checked(a.numerator_ / g, b.numerator_ / h, Op::kMultiply),
            checked(a.denominator_ / h, b.denominator_ / g, Op::kMultiply)};
  }

  /// `b` must not be 0.
  friend Rational operator/(const Rational &a, const Rational &b) {
    return a * Rational(b.denominator_, b.numerator_);
  }

  friend bool operator==(const Rational &a, const Rational &b) {
    return a.numerator_ == b.numerator_ && a.denominator_ == b.denominator_;
  }
  friend bool operator<(const Rational &a, const Rational &b) { return (a - b).sign() < 0; }

  friend Rational abs(const Rational &a) { return a.sign() < 0 ? -a : a; }

 private:
  enum class Op { kAdd, kMultiply };

  Rational(Int128 numerator, Int128 denominator) {
    if (denominator < 0) numerator = -numerator, denominator = -denominator;
    const Int128 common = gcd(numerator, denominator);
    numerator_ = numerator / common;
    denominator_ = denominator / common;
  }

  static Int128 gcd(Int128 a, Int128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
      const Int128 rest = a % b;
      a = b;
      b = rest;
    }
    return a == 0 ? 1 : a;
  }

  static Int128 checked(Int128 a, Int128 b, Op op) {
    Int128 result = 0;
    if (op == Op::kAdd ? __builtin_add_overflow(a, b, &result)
                       : __builtin_mul_overflow(a, b, &result)) {
      ADD_FAILURE() << "an exact value outgrew 128 bits";
    }
    return result;
  }

  Int128 numerator_ = 0;
  Int128 denominator_ = 1;
};

}  // namespace vyx::testkit
