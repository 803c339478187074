// Dense matrices: products, inversion and the smallest system of equations.

#include "mth/geometry.h"
#include "mth/results.h"

namespace vyx::mth {
namespace {

// The product is taken in size_t, so 50000 by 50000 gives 2500000000 instead of overflowing an
// int. A zero or negative dimension counts as no elements.
size_t elementCount(int rows, int columns) {
  return rows > 0 && columns > 0 ? static_cast<size_t>(rows) * columns : 0;
}

/// A caller's matrix, which can be read as its transpose without moving anything.
struct MatrixView {
  const double *data;
  int rows, columns;
  // Distances, in doubles, between neighbours down a column and along a row; transposing swaps the
  // two. In a packed 2 by 3 matrix (steps 3 and 1), element (2, 1) of the transpose is at 2 * 1 +
  // 1 * 3 = 5, the place of (1, 2) in the original.
  ptrdiff_t row_step, column_step = 1;

  double operator()(int row, int column) const {
    return data[row * row_step + column * column_step];
  }

  MatrixView transposed() const { return {data, columns, rows, column_step, row_step}; }
};

/// Gauss-Jordan elimination with partial pivoting: the row operations that reduce a matrix to the
/// identity turn the identity into its inverse.
class Inversion {
 public:
  // Works on a copy, so the caller's matrix stays as it is. The copy is appended to left_, so one
  // object serves for one matrix. False means that memory ran out.
  [[nodiscard]] bool start(int order, const double *matrix) {
    order_ = order;
    const size_t size = elementCount(order, order);
    if (!left_.append({matrix, size}) || !right_.resize(size)) return false;
    mth_GetIdentMatrix(order, order, right_.data());
    return true;
  }

  /// Makes the matrix upper triangular with a unit diagonal. False if it is singular.
  bool eliminateBelow() {
    for (int j = 0; j < order_; ++j) {
      if (!raisePivot(j)) return false;
      // Kept aside because the loop over left(j) overwrites the diagonal element in its first
      // step.
      const double pivot = left(j)[j];
      for (int column = 0; column < order_; ++column) right(j)[column] /= pivot;
      for (int column = j; column < order_; ++column) left(j)[column] /= pivot;

      for (int row = j + 1; row < order_; ++row) {
        const double factor = left(row)[j];
        // The tiny element stays where it is; no later step uses what lies below the diagonal.
        if (std::abs(factor) <= kZero) continue;
        subtract(right(row), factor, right(j), 0);
        subtract(left(row), factor, left(j), j);
      }
    }
    return true;
  }

  // Needs the unit diagonal that eliminateBelow() leaves. Going from the last column back, row j
  // of the right half is final before it is subtracted from the rows above. The left half needs no
  // update, as column j is not read again. With left rows {1, 0.5} and {0, 1}, the first right row
  // loses 0.5 times the second.
  void eliminateAbove() {
    for (int j = order_ - 1; j > 0; --j) {
      for (int row = 0; row < j; ++row) subtract(right(row), left(row)[j], right(j), 0);
    }
  }

  const Vector<double> &inverse() const { return right_; }

 private:
  double *left(int row) { return left_.data() + ptrdiff_t{row} * order_; }
  double *right(int row) { return right_.data() + ptrdiff_t{row} * order_; }

  /// Brings the largest remaining element of column `j` to the diagonal, if there is a usable one.
  bool raisePivot(int j) {
    int best = -1;
    // An element must exceed kZero to become the pivot. If none does, best stays -1 and the matrix
    // counts as singular. Equal candidates keep the upper row.
    double largest = kZero;
    for (int row = j; row < order_; ++row) {
      if (std::abs(left(row)[j]) > largest) {
        largest = std::abs(left(row)[j]);
        best = row;
      }
    }
    if (best > j) {
      std::swap_ranges(left(j), left(j + 1), left(best));
      std::swap_ranges(right(j), right(j + 1), right(best));
    }
    return best >= 0;
  }

  void subtract(double *row, double factor, const double *other, int first) const {
    for (int column = first; column < order_; ++column) row[column] -= factor * other[column];
  }

  int order_ = 0;
  Vector<double> left_, right_;
};

}  // namespace
}  // namespace vyx::mth

using namespace vyx;
using namespace vyx::mth;

void mth_GetIdentMatrix(int rows, int columns, double *matrix) {
  std::fill_n(matrix, elementCount(rows, columns), 0.0);
  for (ptrdiff_t i = 0; i < std::min(rows, columns); ++i) matrix[i * columns + i] = 1;
}

int mth_MatrixTranspose(int /*options*/, int rows, int columns, const double *matrix, double *out) {
  Vector<double> copy;
  // Reading from a copy lets out be the same array as matrix. As 2 by 3, {1, 2, 3, 4, 5, 6}
  // becomes {1, 4, 2, 5, 3, 6}.
  if (!copy.append({matrix, elementCount(rows, columns)})) return failFatally(MTH_NOMEMORY);
  const MatrixView source{copy.data(), rows, columns, columns};
  for (int column = 0; column < columns; ++column) {
    for (int row = 0; row < rows; ++row) *out++ = source(row, column);
  }
  return 0;
}

int mth__MultiplyMatrices(int /*options*/, const double *a, int a_stride, int a_rows, int a_columns,
                          int transpose_a, const double *b, int b_stride, int b_rows, int b_columns,
                          int transpose_b, double *c, int c_stride) {
  constexpr int64_t kTransposeA = 1, kTransposeB = 2;
  const int64_t mode = transpose_a * kTransposeA + transpose_b * kTransposeB;
  if (mode & ~(kTransposeA | kTransposeB)) return 0;

  MatrixView left{a, a_rows, a_columns, a_stride}, right{b, b_rows, b_columns, b_stride};
  if (mode & kTransposeA) left = left.transposed();
  if (mode & kTransposeB) right = right.transposed();
  // The inner dimension is taken from the left operand, so the caller must see that the right one
  // has as many rows. Elements of c are written while a and b are still being read, so c must not
  // overlap them.
  for (int i = 0; i < left.rows; ++i) {
    for (int j = 0; j < right.columns; ++j) {
      c[ptrdiff_t{i} * c_stride + j] =
          sum(left.columns, [&](int k) { return left(i, k) * right(k, j); });
    }
  }
  return 0;
}

int mth_MultiplyMatrices(int options, const double *a, int a_stride, int a_rows, int a_columns,
                         int transpose_a, const double *b, int b_stride, int b_rows, int b_columns,
                         int transpose_b, double *c, int c_stride) {
  return mth__MultiplyMatrices(options, a, a_stride, a_rows, a_columns, transpose_a, b, b_stride,
                               b_rows, b_columns, transpose_b, c, c_stride);
}

int mth_MatrixProduct(int /*options*/, int rows, int inner, int columns, const double *a,
                      const double *b, double *c) {
  return mth__MultiplyMatrices(0, a, inner, rows, inner, 0, b, columns, inner, columns, 0, c,
                               columns);
}

int mth_MatrixInverse(int /*options*/, int order, const double *matrix, double *inverse) {
  if (order <= 0) return fail(MTH_INVALID_RANGE);
  Inversion inversion;
  if (!inversion.start(order, matrix)) return fail(MTH_NOMEMORY);
  if (!inversion.eliminateBelow()) return fail(MTH_SINGULAR_MATRIX);
  inversion.eliminateAbove();
  // Written after the last step that can fail, so an error leaves inverse as it was, and it may be
  // the same array as matrix.
  std::ranges::copy(inversion.inverse(), inverse);
  return 0;
}

// The rows of a are {a[0], a[1]} and {a[2], a[3]}. For a = {2, 1, 4, 4} and b = {5, 12} the second
// row is the pivot row: factor 0.5, pivot 1 - 0.5 * 4 = -1, second (5 - 6) / -1 = 1, and the first
// unknown (12 - 4) / 4 = 2.
int mth_SolveTwoLinearEqs(const double a[4], const double b[2], double tolerance, double x[2]) {
  // Eliminating with the larger element of the first column keeps the factor within 1, so that no
  // rounding grows; a tie keeps the rows in their order.
  const int p = std::abs(a[2]) > std::abs(a[0]) ? 1 : 0, q = 1 - p;
  const double *pivot_row = a + 2 * p, *other_row = a + 2 * q;
  // This is the larger element of the column, so the other is within the tolerance too. x is not
  // written when the system is singular.
  if (std::abs(pivot_row[0]) <= tolerance) return MTH_SINGULAREQS;
  const double factor = other_row[0] / pivot_row[0];
  const double pivot = other_row[1] - factor * pivot_row[1];
  if (std::abs(pivot) <= tolerance) return MTH_SINGULAREQS;

  const double second = (b[q] - factor * b[p]) / pivot;
  Vec2{(b[p] - second * pivot_row[1]) / pivot_row[0], second}.copyTo(x);
  return 0;
}
