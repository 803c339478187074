// Sorting in place, in n log n time and without allocating.

#include <algorithm>
#include <cmath>
#include <functional>

#include <vyx/mth.h>

#include "mpm/report.h"

namespace vyx::mth {
namespace {

template <typename T>
void sortValues(int order, T *begin, T *end) {
  if (order == MTH_ASCENDING) {
    std::sort(begin, end);
  } else {
    std::sort(begin, end, std::greater());
  }
}

/// Rows to be sorted by one column. Their length is known only at run time, which std::sort cannot
/// handle without a copy; a heap sort needs nothing but exchanges.
struct Rows {
  double *data;
  ptrdiff_t length;
  ptrdiff_t key;
  int32_t *companion;
  bool ascending;

  void sort(ptrdiff_t count) const {
    for (ptrdiff_t root = count / 2 - 1; root >= 0; --root) siftDown(root, count);
    for (ptrdiff_t last = count - 1; last > 0; --last) {
      exchange(0, last);
      siftDown(0, last);
    }
  }

  void siftDown(ptrdiff_t parent, ptrdiff_t count) const {
    for (ptrdiff_t child = 2 * parent + 1; child < count; child = 2 * parent + 1) {
      if (child + 1 < count && precedes(child, child + 1)) ++child;
      if (!precedes(parent, child)) return;
      exchange(parent, child);
      parent = child;
    }
  }

  bool precedes(ptrdiff_t i, ptrdiff_t j) const {
    const double a = data[i * length + key], b = data[j * length + key];
    if (std::isnan(b)) return !std::isnan(a);
    return ascending ? a < b : a > b;
  }

  void exchange(ptrdiff_t i, ptrdiff_t j) const {
    std::swap_ranges(data + i * length, data + (i + 1) * length, data + j * length);
    if (companion) std::swap(companion[i], companion[j]);
  }
};

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

void mth_SortDouble(int order, int count, double *values) {
  if (count < 2) return;
  // A NaN is unordered, and could lead std::sort out of the array.
  const auto is_number = [](double value) { return !std::isnan(value); };
  sortValues(order, values, std::partition(values, values + count, is_number));
}

void mth_SortInteger(int order, int count, int32_t *values) {
  if (count >= 2) sortValues(order, values, values + count);
}

int mth_SortDoubleArrayByBubble(int order, int count, int row_length, double *rows, int key,
                                int32_t *companion) {
  if (order != MTH_ASCENDING && order != MTH_DESCENDING) return fail(MTH_INVALID_OPT);
  if (count < 2) return 0;
  if (key < 0 || key >= row_length) return fail(MTH_INVALID_OPT);
  Rows{rows, row_length, key, companion, order == MTH_ASCENDING}.sort(count);
  return 0;
}
