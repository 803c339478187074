// Every figure is a ratio between two trials that take turns in one run, so that a noisy machine
// disturbs both alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyx::bench {

/// What a trial measures: one value for each target of its comparison.
using Measures = std::vector<double>;

/// Does its work for `count` entities or values, from set-up to checking the result.
using Trial = std::function<Measures(int count)>;

struct Target {
  std::string work;
  double limit;  ///< The highest ratio that meets it.
};

enum class Table { kSpeed, kGrowth, kMemory };

struct Comparison {
  Table table;
  std::string name;  ///< For --benchmark_filter.
  std::vector<Target> targets;
  Trial ours;
  Trial reference;
  /// Entities or values that each side handles for each one of the count, for the time of one.
  double ours_per_count = 1;
  double reference_per_count = 1;
};

std::vector<Comparison> storageComparisons();
std::vector<Comparison> savingComparisons();
std::vector<Comparison> mappingComparisons();
std::vector<Comparison> orderingComparisons();
std::vector<Comparison> scaleComparisons();

/// Compares a trial of `multiple` times the count with one of a tenth of that.
inline Comparison growth(const std::string &name, const std::vector<std::string> &works,
                         const Trial &trial, int multiple = 1) {
  constexpr double kGrowthLimit = 13;
  std::vector<Target> targets;
  for (const std::string &work : works) targets.push_back({work, kGrowthLimit});
  return {Table::kGrowth,
          "growth/" + name,
          targets,
          [=](int count) { return trial(multiple * count); },
          [=](int count) { return trial(multiple * count / 10); },
          static_cast<double>(multiple),
          multiple / 10.0};
}

template <typename Work>
double secondsFor(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vyx::bench
