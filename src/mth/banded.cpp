// Banded systems of equations: storage, LU decomposition and substitution.

#include "mth/geometry.h"
#include "mth/results.h"

namespace vyx::mth {
namespace {

constexpr double kSmallestPivot = 1e-9;

/// A square matrix in band storage, indexed as the full one.
template <typename Element>
struct Band {
  Element *data;
  int order;
  int width;

  Element &operator()(int row, int column) const {
    return data[row * (2 * ptrdiff_t{width} + 1) + width + (column - row)];
  }

  /// The first and last columns that row `i` stores, and equally the rows that column `i` does.
  int first(int i) const { return i - std::min(i, width); }
  int last(int i) const { return i + std::min(order - 1 - i, width); }
};

/// The sum of `term(i)` for `first` <= i < `end`.
template <typename Term>
double sumOver(int first, int end, Term term) {
  return sum(end - first, [&](int i) { return term(first + i); });
}

/// A row of zeros counts as having its one element in the last column.
int bandWidth(Points rows) {
  int width = 0;
  for (int i = 0; i < rows.count; ++i) {
    int first = 0, last = rows.count - 1;
    while (first < last && rows[i][first] == 0) ++first;
    while (last > first && rows[i][last] == 0) --last;
    width = std::max({width, last - i, i - first});
  }
  return width;
}

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

int mth__FullMatrixToBanded(int /*options*/, const double *matrix, int stride, int order,
                            int32_t *width, double **band) {
  const Points rows{matrix, order, stride};
  const int kept = *width > 0 ? *width : bandWidth(rows);
  auto storage = allocateArray<double>(std::max(order, 0) * (2 * static_cast<size_t>(kept) + 1));
  if (!storage) return failFatally(MTH_NOMEMORY);

  const Band<double> banded{storage.get(), order, kept};
  for (int i = 0; i < order; ++i) {
    for (int j = banded.first(i); j <= banded.last(i); ++j) banded(i, j) = rows[i][j];
  }
  *width = kept;
  *band = storage.release();
  return 0;
}

int mth__LuDecomposeBanded(int /*options*/, double *band, int order, int width) {
  if (width < 0) return fail(MTH_INVALID_RANGE);

  // A diagonal matrix divides by nothing here, so only a pivot that is truly 0 makes it singular.
  const double too_small = order == 1 || width == 0 ? 0 : kSmallestPivot;
  const Band<double> lu{band, order, width};
  const auto reduce = [&](int row, int column) {
    lu(row, column) -= sumOver(lu.first(std::max(row, column)), std::min(row, column),
                               [&](int m) { return lu(row, m) * lu(m, column); });
  };

  // Doolittle's method: a row of U, then a column of L.
  for (int j = 0; j < order; ++j) {
    for (int column = j; column <= lu.last(j); ++column) reduce(j, column);
    if (std::abs(lu(j, j)) <= too_small) return MTH_SINGULAREQS;
    for (int row = j + 1; row <= lu.last(j); ++row) {
      reduce(row, j);
      lu(row, j) /= lu(j, j);
    }
  }
  return 0;
}

int mth__ForBackSubstitution(int /*options*/, const double *band, int order, int width, double *b,
                             double *x) {
  if (width < 0) return fail(MTH_INVALID_RANGE);

  const Band<const double> lu{band, order, width};
  for (int i = 0; i < order; ++i) {
    b[i] -= sumOver(lu.first(i), i, [&](int j) { return lu(i, j) * b[j]; });
  }
  for (int i = std::max(order, 0) - 1; i >= 0; --i) {
    const double known = sumOver(i + 1, lu.last(i) + 1, [&](int j) { return lu(i, j) * x[j]; });
    x[i] = (b[i] - known) / lu(i, i);
  }
  return 0;
}

int mth_FullMatrixToBanded(int options, const double *matrix, int stride, int order, int32_t *width,
                           double **band) {
  return mth__FullMatrixToBanded(options, matrix, stride, order, width, band);
}

int mth_LuDecomposeBanded(int options, double *band, int order, int width) {
  return mth__LuDecomposeBanded(options, band, order, width);
}

int mth_ForBackSubstitution(int options, const double *band, int order, int width, double *b,
                            double *x) {
  return mth__ForBackSubstitution(options, band, order, width, b, x);
}
