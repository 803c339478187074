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

struct Heading {
  Table table;
  const char *work, *ours, *reference, *ratio;
};

constexpr Heading kHeadings[] = {
    {Table::kSpeed, "speed: work / peer", "ours, s", "peer, s", "ratio"},
    {Table::kGrowth, "growth", "all, s", "tenth, s", "ratio"},
    {Table::kMemory, "memory of a swapping model", "MB", "millions", "bytes"},
};

/// A comparison, and what each of its repetitions measured.
struct Record {
  Comparison comparison;
  std::vector<Measures> ours;
  std::vector<Measures> reference;
};

Measures runTrial(const Trial &trial, int count) {
  malloc_trim(0);  // No trial profits from pages that an earlier one has touched.
  return trial(count);
}

void repeat(benchmark::State &state, Record *record, int count) {
  const Comparison &comparison = record->comparison;
  for ([[maybe_unused]] auto iteration : state) {
    record->ours.push_back(runTrial(comparison.ours, count));
    record->reference.push_back(runTrial(comparison.reference, count));
  }
  for (size_t i = 0; i < comparison.targets.size(); ++i) {
    state.counters[comparison.targets[i].work] =
        record->ours.back().at(i) / record->reference.back().at(i);
  }
}

double median(const std::vector<Measures> &repetitions, size_t target) {
  std::vector<double> values;
  for (const Measures &measures : repetitions) values.push_back(measures[target]);
  std::ranges::sort(values);
  return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

void printTable(const Heading &heading, const std::vector<Record> &records) {
  std::printf("\n| %-58s | %8s | %8s | %6s | at most |        |\n", heading.work, heading.ours,
              heading.reference, heading.ratio);
  std::printf("|%s|---------:|---------:|-------:|--------:|--------|\n",
              std::string(60, '-').c_str());
  for (const auto &[comparison, ours, reference] : records) {
    if (comparison.table != heading.table || ours.empty()) continue;
    for (size_t i = 0; i < comparison.targets.size(); ++i) {
      const auto &[work, limit] = comparison.targets[i];
      const double ratio = median(ours, i) / median(reference, i);
      std::printf("| %-58s | %8.3f | %8.3f | %6.2f | %7g | %-6s |\n", work.c_str(), median(ours, i),
                  median(reference, i), ratio, limit, ratio <= limit ? "met" : "MISSED");
    }
  }
}

void enrol(Record &record, int count) {
  const std::string &name = record.comparison.name;
  auto *benchmark = benchmark::RegisterBenchmark(name.c_str(), repeat, &record, count);
  benchmark->Iterations(1)->Unit(benchmark::kSecond);
  if (record.comparison.table == Table::kMemory) benchmark->Repetitions(1);  // It never varies.
}

}  // namespace
}  // namespace vyx::bench

using namespace vyx::bench;

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  const bool smoke = argc == 2 && std::string_view(argv[1]) == "--smoke";
  if (!smoke && benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::vector<Record> records;
  for (const auto topic : {storageComparisons, savingComparisons, mappingComparisons,
                           orderingComparisons, scaleComparisons}) {
    for (const Comparison &comparison : topic()) records.push_back({comparison, {}, {}});
  }
  for (Record &record : records) enrol(record, smoke ? kSmokeCount : kFullCount);

  require(vyx_Initialize(0));
  benchmark::RunSpecifiedBenchmarks();
  require(vyx_Terminate(0));
  if (smoke) return 0;  // At that size the figures mean nothing.
  for (const Heading &heading : kHeadings) printTable(heading, records);
  return 0;
}
