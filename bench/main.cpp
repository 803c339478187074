// Runs the comparisons as benchmarks, then prints the ratios of their medians as tables.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/comparison.h"
#include "bench/fixture.h"

namespace vyx::bench {
namespace {

constexpr int kFullCount = 1'000'000;
constexpr int kSmokeCount = 2'000;

// One table of the output. Without `ours_each` the two columns of nanoseconds are left out.
struct Heading {
  Table table;
  const char *work, *ours, *reference, *ratio;
  /// Headings of the nanoseconds for each entity of both sides, where the table gives them.
  const char *ours_each = nullptr, *reference_each = nullptr;
};

constexpr Heading kHeadings[] = {
    {Table::kSpeed, "speed: work / peer", "ours, s", "peer, s", "ratio", "ours, ns", "peer, ns"},
    {Table::kGrowth, "growth", "all, s", "tenth, s", "ratio", "all, ns", "tenth, ns"},
    {Table::kMemory, "memory of a swapping model", "MB", "millions", "bytes"},
};

/// A comparison, and what each of its repetitions measured.
struct Record {
  Comparison comparison;
  // Indexed by repetition and then by target, in the order of `comparison.targets`; `reference`
  // runs parallel to it.
  std::vector<Measures> ours;
  std::vector<Measures> reference;
};

Measures runTrial(const Trial &trial, int count) {
  malloc_trim(0);  // No trial profits from pages that an earlier one has touched.
  return trial(count);
}

// Called once for each repetition. It appends to the record, so the tables can later take medians
// over all repetitions, while the counters below show the latest one only.
void repeat(benchmark::State &state, Record *record, int count) {
  const Comparison &comparison = record->comparison;
  for ([[maybe_unused]] auto iteration : state) {
    // The two sides alternate within an iteration. Running all of one side first would let a slow
    // spell of the machine fall on that side alone.
    record->ours.push_back(runTrial(comparison.ours, count));
    record->reference.push_back(runTrial(comparison.reference, count));
  }
  for (size_t i = 0; i < comparison.targets.size(); ++i) {
    // at() throws if a trial returns fewer measures than its comparison has targets; median()
    // indexes without such a check, but runs later.
    state.counters[comparison.targets[i].work] =
        record->ours.back().at(i) / record->reference.back().at(i);
  }
}

// The mean of the two middle values, which are the same one for an odd number: five repetitions
// use index 2 twice, four use 1 and 2. There must be at least one repetition, or the index wraps
// round.
double median(const std::vector<Measures> &repetitions, size_t target) {
  std::vector<double> values;
  for (const Measures &measures : repetitions) values.push_back(measures[target]);
  std::ranges::sort(values);
  return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

void printTable(const Heading &heading, const std::vector<Record> &records, int count) {
  const auto nanoseconds = [&](double seconds, double per_count) {
    // With 10 entities for each one of a count of 1,000,000, 2 s come to 2e9 / 1e7 = 200 ns each.
    return seconds * 1e9 / (per_count * count);
  };
  std::printf("\n| %-58s | %8s | %8s |", heading.work, heading.ours, heading.reference);
  const bool timed = heading.ours_each != nullptr;
  if (timed) std::printf(" %8s | %9s |", heading.ours_each, heading.reference_each);
  std::printf(" %6s | at most |        |\n", heading.ratio);
  std::printf("|%s|---------:|---------:|", std::string(60, '-').c_str());
  if (timed) std::printf("---------:|----------:|");
  std::printf("-------:|--------:|--------|\n");
  for (const auto &[comparison, ours, reference] : records) {
    // A comparison that --benchmark_filter left out has no repetitions, and median() could not
    // take it.
    if (comparison.table != heading.table || ours.empty()) continue;
    for (size_t i = 0; i < comparison.targets.size(); ++i) {
      const auto &[work, limit] = comparison.targets[i];
      // In the memory table these are megabytes and millions of entities, in spite of the names.
      const double ours_seconds = median(ours, i);
      const double reference_seconds = median(reference, i);
      const double ratio = ours_seconds / reference_seconds;
      std::printf("| %-58s | %8.3f | %8.3f |", work.c_str(), ours_seconds, reference_seconds);
      if (timed) {
        std::printf(" %8.1f | %9.1f |", nanoseconds(ours_seconds, comparison.ours_per_count),
                    nanoseconds(reference_seconds, comparison.reference_per_count));
      }
      std::printf(" %6.2f | %7g | %-6s |\n", ratio, limit, ratio <= limit ? "met" : "MISSED");
    }
  }
}

// The benchmark keeps the address of the record, so the vector that holds it must not grow or move
// until the benchmarks have run.
void enrol(Record &record, int count) {
  const std::string &name = record.comparison.name;
  auto *benchmark = benchmark::RegisterBenchmark(name.c_str(), repeat, &record, count);
  // One iteration for each repetition, as a trial does its whole set-up and all its work in a
  // single call.
  benchmark->Iterations(1)->Unit(benchmark::kSecond);
  if (record.comparison.table == Table::kMemory) benchmark->Repetitions(1);  // It never varies.
}

}  // namespace
}  // namespace vyx::bench

using namespace vyx::bench;

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize() has already removed the switches that it knows, so --smoke can be given along
  // with those of the benchmark library.
  const bool smoke = argc == 2 && std::string_view(argv[1]) == "--smoke";
  if (!smoke && benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::vector<Record> records;
  for (const auto topic : {storageComparisons, savingComparisons, mappingComparisons,
                           orderingComparisons, scaleComparisons}) {
    // All records are in place before the first one is enrolled below, since a later push_back()
    // could move them.
    for (const Comparison &comparison : topic()) records.push_back({comparison, {}, {}});
  }
  const int count = smoke ? kSmokeCount : kFullCount;
  for (Record &record : records) enrol(record, count);

  // The trials make their models between these two calls, and each model is freed when its trial
  // returns, before the library is terminated.
  require(vyx_Initialize(0));
  benchmark::RunSpecifiedBenchmarks();
  require(vyx_Terminate(0));
  if (smoke) return 0;  // At that size the figures mean nothing.
  for (const Heading &heading : kHeadings) printTable(heading, records, count);
  return 0;
}
