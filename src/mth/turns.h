// Moving an angle by whole turns.
#pragma once

#include <cmath>
#include <numbers>

namespace vyx::mth {

constexpr double kHalfTurn = std::numbers::pi;
constexpr double kQuarterTurn = kHalfTurn / 2;
constexpr double kThreeQuarterTurn = 3 * kQuarterTurn;
constexpr double kTurn = 2 * kHalfTurn;

/// Swept angles closer than this coincide.
constexpr double kSameAngle = 1e-5;

/// `while (holds(angle, limit)) angle += turn`, for a `turn` of either sign, in bounded time.
/// Values that are not finite stay as they are.
template <typename Relation>
double turnWhile(double angle, Relation holds, double limit, double turn) {
  constexpr int kMaxSteps = 1024;
  if (!holds(angle, limit) || !std::isfinite(angle) || !std::isfinite(limit)) return angle;

  // From far away, leap to just short of the limit; fmod is exact however large the angle.
  if (std::abs(angle - limit) > kMaxSteps * kTurn / 2) {
    angle = limit + std::fmod(std::fmod(angle, kTurn) - std::fmod(limit, kTurn), kTurn) - turn;
  }
  // Beside a huge limit a turn is lost in rounding, and the relation may hold for ever.
  for (int step = 0; step < kMaxSteps && holds(angle, limit); ++step) angle += turn;
  return angle;
}

}  // namespace vyx::mth
