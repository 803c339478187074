// The object tree and the sort, beside the standard library's.

#include <algorithm>
#include <set>

#include "bench/comparison.h"
#include "bench/fixture.h"

namespace vyx::bench {
namespace {

// Gives 1, 0 or -1. Subtracting the keys instead could overflow for values far apart.
int compareInts(const void *key, const void *stored) {
  const int a = *static_cast<const int *>(key);
  const int b = *static_cast<const int *>(stored);
  return (a > b) - (a < b);
}

Measures fillAndSearchTree(int count) {
  const std::vector<int> keys = shuffledNumbers(count);
  OtmTreeHdr *tree = otm_CreateTree(0, sizeof(int), compareInts, 0);
  const double seconds = secondsFor([&] {
    // The reference matters: the tree is given the address of the element in `keys`, which
    // outlasts the tree, and not that of a loop variable.
    for (const int &key : keys) check(otm_AddObject(0, tree, &key) != nullptr);
    for (const int &key : keys) check(otm_GetObject(0, tree, &key) != nullptr);
  });
  check(tree->count == count);
  // Deleting the tree is left out of the time, as is the destruction of the set on the other side.
  require(otm_DeleteTree(0, tree));
  return {seconds};
}

Measures fillAndSearchSet(int count) {
  const std::vector<int> keys = shuffledNumbers(count);
  std::set<int> set;
  return {secondsFor([&] {
    // The numbers are distinct, so each insertion must succeed; a duplicate would end the program.
    for (const int key : keys) check(set.insert(key).second);
    for (const int key : keys) check(set.contains(key));
  })};
}

// Makes a trial out of a sorting function, so that both sides share the input, the timing and the
// check.
template <typename Sort>
Trial sorting(Sort sort) {
  return [sort](int count) -> Measures {
    const std::vector<int> numbers = shuffledNumbers(count);
    std::vector<double> values(numbers.begin(), numbers.end());
    const double seconds = secondsFor([&] { sort(values.data(), count); });
    // The input is a permutation of 1 to `count`, so position i must hold exactly i + 1. This
    // finds lost and repeated values as well as wrong order.
    for (int i = 0; i < count; ++i) check(values[i] == i + 1);
    return {seconds};
  };
}

}  // namespace

std::vector<Comparison> orderingComparisons() {
  return {
      {Table::kSpeed,
       "speed/tree",
       {{"object tree: insert and find / std::set", 1.05}},
       fillAndSearchTree,
       fillAndSearchSet},
      {Table::kSpeed,
       "speed/sort",
       {{"mth_SortDouble / std::sort", 1.2}},
       sorting([](double *values, int count) { mth_SortDouble(MTH_ASCENDING, count, values); }),
       sorting([](double *values, int count) { std::sort(values, values + count); })},
  };
}

}  // namespace vyx::bench
