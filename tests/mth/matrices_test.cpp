/*
 * Checks the dense, two-by-two and banded matrix routines against results worked by hand, against
 * solutions in exact rational arithmetic, and against plain loops whose results must match bit for
 * bit. In the randomised comparisons with a solver, the reference first settles whether the system
 * is singular, and the routine's return code is judged before its numbers. The banded tests depend
 * on a fixed order: convert the full matrix, which also settles the width, decompose that band in
 * place, then substitute with the factors. Many outputs start filled with kUnset, so that a
 * refused call or a write outside the result shows as a difference.
 */
#include "exact.h"
#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Matrices = GeometryTest;

TEST_F(Matrices, IdentityTransposeAndProduct) {
  Doubles m = unset(6), product(4);
  mth_GetIdentMatrix(3, 2, m.data());
  EXPECT_THAT(m, ElementsAre(1, 0, 0, 1, 0, 0));
  m = {1, 2, 3, 4, 5, 6};
  // Source and destination are the same array, so the 2 by 3 matrix has to become 3 by 2 without
  // overwriting elements it still needs. The product below then uses the result: its first row is
  // (1 + 3, 4 + 6) = (4, 10).
  EXPECT_EQ(mth_MatrixTranspose(0, 2, 3, m.data(), m.data()), 0);
  EXPECT_THAT(m, ElementsAre(1, 4, 2, 5, 3, 6));
  mth_MatrixProduct(0, 2, 3, 2, at({1, 0, 1, 0, 2, 0}), at(m), product.data());
  EXPECT_THAT(product, ElementsAre(4, 10, 4, 10));
}

TEST_F(Matrices, ProductsHonourStridesAndTransposition) {
  struct Factor {
    Doubles data;
    int stride, rows, columns;
  };
  // Both entries describe the same 2 by 3 matrix, first as it stands with a stride of 4, then
  // stored transposed. The NaN sits in the padding between rows and would spoil any sum that read
  // it. The last row needs no padding, so the array ends with its third element.
  const Factor a[] = {{{1, 2, 3, kNaN, 4, 5, 6}, 4, 2, 3}, {{1, 4, 2, 5, 3, 6}, 2, 3, 2}};
  const Factor b[] = {{{1, kNaN, 10, kNaN, 100}, 2, 3, 1}, {{1, 10, 100}, 3, 1, 3}};
  // Bit 0 of the mode transposes the left factor and bit 1 the right one, and the matching stored
  // form is picked so that modes 0 to 3 give the same product: 1 + 20 + 300 = 321 and 4 + 50 + 600
  // = 654. Mode 4 passes 2 as the right-hand flag, which is outside the table and must write
  // nothing.
  for (const int mode : {0, 1, 2, 3, 4}) {
    const Factor &l = a[mode % 2], &r = b[mode / 2 % 2];
    Doubles c = unset(3);
    mth_MultiplyMatrices(0, at(l.data), l.stride, l.rows, l.columns, mode % 2, at(r.data), r.stride,
                         r.rows, r.columns, mode / 2, c.data(), 2);
    // The result has one column but a stride of 2, so the element between the two sums must keep
    // its kUnset.
    EXPECT_EQ(c, (mode < 4 ? Doubles{321, kUnset, 654} : unset(3))) << mode;
  }
}

TEST_F(Matrices, TimesTheirInverseGiveTheIdentity) {
  for (int round = 0; round < 100; ++round) {
    const int n = 1 + round % 9;
    Doubles matrix = randoms(n * n), product(n * n), identity(n * n);
    if (n > 1) matrix[0] = 0;  // Needs an exchange of rows.
    Doubles inverse = matrix;
    // The inversion runs in place on a copy, because the original is still needed for the product
    // that should give the identity.
    ASSERT_EQ(mth_MatrixInverse(0, n, inverse.data(), inverse.data()), 0);
    mth_MatrixProduct(0, n, n, n, at(matrix), at(inverse), product.data());
    mth_GetIdentMatrix(n, n, identity.data());
    ASSERT_THAT(product, IsNear(identity, 1e-10));
  }

  // Three refusals share one output, which must stay untouched through them: a matrix whose second
  // row is twice the first, a single element of 1e-13 that counts as zero, and an order of 0. Each
  // also records its code, in the order of the calls.
  Doubles out = unset(4);
  EXPECT_EQ(mth_MatrixInverse(0, 2, at({1, 2, 2, 4}), out.data()), MTH_SINGULAR_MATRIX);
  mth_MatrixInverse(0, 1, at({1e-13}), out.data());
  mth_MatrixInverse(0, 0, at({1}), out.data());
  EXPECT_EQ(out, unset(4));
  EXPECT_THAT(takeErrors(),
              ElementsAre(MTH_SINGULAR_MATRIX, MTH_SINGULAR_MATRIX, MTH_INVALID_RANGE));
}

TEST_F(Matrices, TwoEquations) {
  // The right side is (4, 5) and the tolerance 0.5 throughout; an x of kUnset marks a system that
  // must be refused. In the third case the pivot is 2 and elimination leaves 2 - 4.5 / 2 = -0.25,
  // too small. In the fourth the leading pivot is exactly 0.5, so a pivot equal to the tolerance
  // is refused too.
  const struct {
    Doubles a, x;
  } cases[] = {{{2, 1, 1, 2}, {1, 2}},
               {{0, 2, 3, 1}, {1, 2}},
               {{1, 2, 2, 4.5}, unset(2)},
               {{0, 2, 0.5, 1}, unset(2)},
               {{0.5, 0.5, 3, 1}, unset(2)}};
  for (const auto &c : cases) {
    Doubles x = unset(2);
    EXPECT_EQ(mth_SolveTwoLinearEqs(at(c.a), at({4, 5}), 0.5, x.data()),
              c.x[0] == kUnset ? MTH_SINGULAREQS : 0);
    EXPECT_EQ(x, c.x);
  }
}

TEST_F(Matrices, TwoEquationsPivotOnTheLargerElement) {
  // The second case shows why rows must be exchanged: dividing by 1e-17 would round y to 1 and
  // then give x = (1 - 1) / 1e-17 = 0 instead of 1. In the last case the determinant is 42 - 7 *
  // 2^-75, which rounds to 42, so the expected values are Cramer's numerators over 42.
  const struct {
    Doubles a, b;
    double tolerance;
    Doubles x;
  } cases[] = {{{1e-12, 1, 1, 0}, {1, 1}, 1e-13, {1, 1 - 1e-12}},
               {{1e-17, 1, 1, 1}, {1, 2}, 0, {1, 1}},
               {{0, 1, 1, 1e-17}, {1, 2}, 0, {2 - 1e-17, 1}},
               {{std::ldexp(7, -37), 7, -6, -std::ldexp(1, -38)},
                {-1, 8},
                0,
                {(std::ldexp(1, -38) - 56) / 42, (std::ldexp(56, -37) - 6) / 42}}};
  for (const auto &c : cases) {
    Doubles x = unset(2);
    ASSERT_EQ(mth_SolveTwoLinearEqs(at(c.a), at(c.b), c.tolerance, x.data()), 0);
    EXPECT_THAT(x, IsNear(c.x, 1e-15));
  }
}

/// The value of each entry, exactly.
std::vector<Rational> exactly(const Doubles &values) {
  std::vector<Rational> exact;
  for (const double value : values) exact.push_back(Rational::of(value));
  return exact;
}

// The largest magnitude, or 0 for an empty list. A NaN is passed over, because its comparison
// inside std::max is false. The tests scale their error bounds by this value.
double largest(const Doubles &values) {
  double most = 0;
  for (const double value : values) most = std::max(most, std::abs(value));
  return most;
}

/// Gauss-Jordan elimination in exact arithmetic, with the pivots that partial pivoting chooses, or
/// with none exchanged. It turns `right`, of `columns` columns, into the solution.
struct ExactElimination {
  std::vector<Rational> right, pivots;  // The pivots until the first that is 0.
  // Set when a column offers no usable pivot. The elimination stops there, so `right` is then only
  // partly reduced and must not be read as a solution.
  bool singular = false;

  ExactElimination(std::vector<Rational> a, int n, std::vector<Rational> rhs, int columns,
                   bool exchange)
      : right(std::move(rhs)) {
    const auto swap_rows = [](std::vector<Rational> &m, int width, int i, int k) {
      std::swap_ranges(m.begin() + i * width, m.begin() + (i + 1) * width, m.begin() + k * width);
    };
    const auto subtract = [](std::vector<Rational> &m, int width, int k, const Rational &factor,
                             int j) {
      for (int c = 0; c < width; ++c)
        m[k * width + c] = m[k * width + c] - factor * m[j * width + c];
    };
    // Column j is cleared both above and below the pivot, so `a` ends as the identity and no back
    // substitution is needed. The same row operations are applied to `right`, which thereby
    // becomes the solution.
    for (int j = 0; j < n; ++j) {
      int p = j;
      for (int k = j + 1; k < n && exchange; ++k) {
        // The strict comparison keeps the upper row when two candidates have equal magnitude.
        // Without `exchange` the search is skipped and p stays j.
        if (abs(a[p * n + j]) < abs(a[k * n + j])) p = k;
      }
      pivots.push_back(a[p * n + j]);
      if (a[p * n + j].isZero()) {
        singular = true;
        return;
      }
      swap_rows(a, n, j, p);
      swap_rows(right, columns, j, p);
      // The pivot is copied because the next loop turns its own element into 1 when c reaches j;
      // the columns after that would otherwise be divided by 1.
      const Rational pivot = a[j * n + j];
      for (int c = 0; c < n; ++c) a[j * n + c] = a[j * n + c] / pivot;
      for (int c = 0; c < columns; ++c) right[j * columns + c] = right[j * columns + c] / pivot;
      for (int k = 0; k < n; ++k) {
        // This too must be a copy, since the subtraction clears a[k * n + j] while the factor is
        // still needed for later columns and for `right`. The pivot row itself is skipped, as
        // subtracting it from itself would wipe it out.
        const Rational factor = a[k * n + j];
        if (k == j || factor.isZero()) continue;
        subtract(a, n, k, factor, j);
        subtract(right, columns, k, factor, j);
      }
    }
  }

  // Used as the right side, the identity makes the elimination produce the inverse, one column for
  // each unit vector.
  static std::vector<Rational> identity(int n) {
    std::vector<Rational> m(n * n);
    for (int i = 0; i < n; ++i) m[i * n + i] = 1;
    return m;
  }
};

/// The largest sum of the magnitudes in a row.
double rowNorm(const std::vector<Rational> &m, int n) {
  double most = 0;
  for (int i = 0; i < n; ++i) {
    double row = 0;
    // Entries are rounded to double before they are added. That is close enough, because the norm
    // only scales an error bound.
    for (int j = 0; j < n; ++j) row += std::abs(m[i * n + j].value());
    most = std::max(most, row);
  }
  return most;
}

TEST_F(Matrices, TwoEquationsAgreeWithExactArithmetic) {
  // Small integers, zeros, and tiny values with a fine lowest bit, on both diagonals.
  const auto entry = [&] {
    const int kind = randomInt(0, 9);
    if (kind < 2) return 0.0;
    if (kind < 5) return std::ldexp(randomInt(-7, 7), -randomInt(30, 45));
    return 1.0 * randomInt(-9, 9);
  };
  for (int round = 0; round < 50000; ++round) {
    const Doubles a{entry(), entry(), entry(), entry()}, b{entry(), entry()};
    // Odd rounds accept any pivot above 0, even rounds ask for more than 1e-13, so both the bare
    // zero test and a real threshold are covered.
    const double tolerance = round % 2 ? 0 : 1e-13;
    Doubles x = unset(2);
    const int code = mth_SolveTwoLinearEqs(at(a), at(b), tolerance, x.data());
    // The message is built in a lambda because an assertion evaluates what is streamed into it
    // only when it fails; formatting it in each of the 50000 rounds would be wasted work.
    const auto trace = [&] {
      return testing::Message() << "a " << testing::PrintToString(a) << " b "
                                << testing::PrintToString(b) << " tolerance " << tolerance;
    };

    const std::vector<Rational> m = exactly(a), r = exactly(b);
    const Rational det = m[0] * m[3] - m[1] * m[2];
    if (det.isZero()) {
      // Rounding may leave a pivot above a tolerance of 0.
      if (tolerance > 0) {
        ASSERT_EQ(code, MTH_SINGULAREQS) << trace();
      }
      continue;
    }
    // The pivots of partial pivoting: the larger leading element, and what elimination leaves.
    const Rational lead = std::max(abs(m[0]), abs(m[2]));
    // Elimination keeps the magnitude of the determinant, so the two pivots multiply to |det| and
    // the second follows by division. For {2, 1, 1, 2} that is 3 / 2 = 1.5, the same as 2 - 1 * 1
    // / 2. The lead cannot be 0 here, since the determinant would then be 0 as well.
    const double second = (abs(det) / lead).value();
    // The second pivot is a difference of values from the second column, with a factor of at most
    // 1, so its rounding error scales with that column. Within this margin of the tolerance both
    // accepting and refusing are allowed.
    const double rounding = 1e-15 * (std::abs(a[1]) + std::abs(a[3]));
    if (code != 0) {
      ASSERT_EQ(code, MTH_SINGULAREQS) << trace();
      ASSERT_TRUE(lead.value() <= tolerance || second <= tolerance + rounding) << trace();
      ASSERT_EQ(x, unset(2)) << trace();
      continue;
    }
    ASSERT_TRUE(lead.value() > tolerance && second > tolerance - rounding) << trace();
    // Cramer's rule, evaluated in rationals and rounded once at the end, so the truth carries no
    // cancellation error of its own.
    const Doubles truth{((r[0] * m[3] - m[1] * r[1]) / det).value(),
                        ((m[0] * r[1] - r[0] * m[2]) / det).value()};
    // The sum of squares over |det| is the product of the Frobenius norms of the matrix and its
    // inverse, which holds for order 2. For {2, 1, 1, 2} it is 10 / 3. Nearly singular systems
    // thus get a proportionally wider bound.
    const double condition =
        (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]) / std::abs(det.value());
    ASSERT_THAT(x, IsNear(truth, 1e-14 * condition * largest(truth))) << trace();
  }
}

TEST_F(Matrices, InversesAgreeWithExactArithmetic) {
  // Integer matrices with many zeros, some with a tiny element and some with columns scaled by
  // powers of 2, which the inverse undoes exactly in its rows.
  for (int round = 0; round < 20000; ++round) {
    const int n = randomInt(1, 5), reach = n < 5 ? 9 : 4;
    Doubles matrix(n * n);
    for (double &element : matrix) element = randomInt(0, 2) ? 0 : randomInt(-reach, reach);
    if (round % 3 == 0) {
      // Element i * (n + 1) lies on the diagonal: with n = 3 and i = 2 it is element 8, the last
      // one.
      matrix[randomInt(0, n - 1) * (n + 1)] = std::ldexp(randomInt(1, 7), -randomInt(30, 36));
    }
    // The reference solves the matrix before scaling. Multiplying a whole column by a power of 2
    // does not change which row holds its largest element, so the pivot choice carries over to the
    // scaled matrix.
    const ExactElimination exact(exactly(matrix), n, ExactElimination::identity(n), n, true);
    std::vector<int> scales(n);
    for (int &scale : scales) scale = round % 3 == 1 ? randomInt(0, 20) : 0;
    Doubles scaled = matrix;
    for (int i = 0; i < n * n; ++i) scaled[i] = std::ldexp(scaled[i], -scales[i % n]);

    Doubles inverse = unset(n * n);
    const int code = mth_MatrixInverse(0, n, at(scaled), inverse.data());
    const auto trace = [&] {
      return testing::Message() << "matrix " << testing::PrintToString(scaled);
    };
    if (exact.singular) {
      ASSERT_EQ(code, MTH_SINGULAR_MATRIX) << trace();
      takeErrors();
      continue;
    }
    double smallest_pivot = kInfinity;
    for (int j = 0; j < n; ++j) {
      // Scaling column j by 2^-scales[j] scales the j-th pivot alike, so this is the smallest
      // pivot the routine would meet in the scaled matrix.
      smallest_pivot =
          std::min(smallest_pivot, std::ldexp(std::abs(exact.pivots[j].value()), -scales[j]));
    }
    if (code != 0) {
      // Rounding may choose other pivots than exact arithmetic does, but not ones far larger.
      ASSERT_EQ(code, MTH_SINGULAR_MATRIX) << trace();
      // A regular matrix may be refused only when it has a really small pivot; with a healthy one
      // the refusal is an error of the routine.
      ASSERT_LE(smallest_pivot, 1e-10) << trace();
      takeErrors();
      continue;
    }
    Doubles truth(n * n), found(n * n);
    for (int i = 0; i < n * n; ++i) {
      truth[i] = exact.right[i].value();
      // Shrinking column r of the matrix by a power of 2 enlarges row r of the inverse by the same
      // power. Undoing it by row, with i / n as the row, makes the result comparable with the
      // inverse of the unscaled matrix.
      found[i] = std::ldexp(inverse[i], -scales[i / n]);
    }
    const double condition = rowNorm(exactly(matrix), n) * rowNorm(exact.right, n);
    ASSERT_THAT(found, IsNear(truth, 1e-14 * n * condition * largest(truth))) << trace();
  }
}

TEST_F(Matrices, BandedSolutionsAgreeWithExactArithmetic) {
  // Without exchanges a zero pivot is refused; a diagonally dominant matrix never has one.
  for (int round = 0; round < 20000; ++round) {
    const int n = randomInt(1, 6);
    int32_t width = randomInt(0, n - 1);
    const bool dominant = round % 2;
    Doubles matrix(n * n), b(n);
    for (int i = 0; i < n; ++i) {
      b[i] = randomInt(-9, 9);
      for (int j = std::max(i - width, 0); j <= std::min(i + width, n - 1); ++j) {
        // The other elements of a row add up to at most 8 * width, while a dominant diagonal is at
        // least 9 * width + 1. The margin is therefore at least width + 1, which keeps the
        // division by it further down away from 0.
        matrix[i * n + j] = randomInt(-4, 4) + (dominant && i == j ? 9 * width + 5 : 0);
      }
    }
    const ExactElimination exact(exactly(matrix), n, exactly(b), 1, false);

    double *storage;
    ASSERT_EQ(mth_FullMatrixToBanded(0, at(matrix), n, n, &width, &storage), 0);
    // The band's size must be computed after the conversion, because a width of 0 asks the routine
    // to find it and the answer is written back to the same variable.
    Doubles band = take(storage, n * (2 * width + 1)), x = unset(n);
    const int code = mth_LuDecomposeBanded(0, band.data(), n, width);
    const auto trace = [&] {
      return testing::Message() << "matrix " << testing::PrintToString(matrix);
    };
    ASSERT_EQ(code, exact.singular ? MTH_SINGULAREQS : 0) << trace();
    if (code != 0) continue;

    // The substitution overwrites its right side with the intermediate vector, so it is given a
    // temporary copy.
    ASSERT_EQ(mth_ForBackSubstitution(0, at(band), n, width, Doubles(b).data(), x.data()), 0);
    Doubles truth(n);
    for (int i = 0; i < n; ++i) truth[i] = exact.right[i].value();
    // Without exchanges the rounding grows with the factors, so only dominant systems are held
    // to the bound of a stable elimination. By their dominance, |inverse| <= 1 / margin.
    if (!dominant) continue;
    double margin = kInfinity;
    for (int i = 0; i < n; ++i) {
      double others = 0;
      for (int j = 0; j < n; ++j) others += i == j ? 0 : std::abs(matrix[i * n + j]);
      margin = std::min(margin, std::abs(matrix[i * n + i]) - others);
    }
    const double condition = rowNorm(exactly(matrix), n) / margin;
    ASSERT_THAT(x, IsNear(truth, 1e-14 * n * condition * largest(truth))) << trace();
  }
}

TEST_F(Matrices, BandWidthIsFoundOrGiven) {
  // A positive width is taken as given, so the second case loses its 9s; 0 or less asks for the
  // width to be found. Each row takes 2 * width + 1 slots with the diagonal in the middle and
  // zeros outside the matrix. In the fourth case the empty middle row alone raises the width to 1,
  // and in the last the 4 two places left of the diagonal makes it 2.
  const struct {
    Doubles matrix;
    int32_t width;
    Doubles band;
  } cases[] = {{{1, 2, 0, 3, 4, 5, 0, 6, 7}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
               {{1, 2, 9, 3, 4, 5, 9, 6, 7}, 1, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
               {{1, 0, 0, 0, 2, 0, 0, 0, 3}, -1, {1, 2, 3}},
               {{1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, {0, 1, 0, 0, 0, 0, 0, 1, 0}},
               {{1, 0, 0, 0, 2, 0, 4, 0, 3}, 0, {0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 4, 0, 3, 0, 0}}};
  // The entries are bound by copy because the conversion writes the width back.
  for (auto [matrix, width, expected] : cases) {
    double *band;
    ASSERT_EQ(mth_FullMatrixToBanded(0, at(matrix), 3, 3, &width, &band), 0);
    EXPECT_EQ(take(band, 3 * (2 * width + 1)), expected);
  }
}

TEST_F(Matrices, BandedSolutionsLeaveNoResidual) {
  for (int round = 0; round < 200; ++round) {
    const int n = randomInt(1, 12), stride = n + 1;
    int32_t width = randomInt(0, n + 1);
    Doubles matrix(n * stride), x(n), product(n);
    for (int i = 0; i < n; ++i) {
      for (int j = std::max(i - width, 0); j <= std::min(i + width, n - 1); ++j) {
        // The large diagonal is there because the decomposition exchanges no rows and so depends
        // on pivots staying well away from 0. The stride of n + 1 leaves an unused column that
        // conversion and product must both step over.
        matrix[i * stride + j] = random() + (i == j ? 2 * width + 2 : 0);
      }
    }
    double *storage;
    ASSERT_EQ(mth_FullMatrixToBanded(0, at(matrix), stride, n, &width, &storage), 0);
    Doubles band = take(storage, n * (2 * width + 1));
    ASSERT_EQ(mth_LuDecomposeBanded(0, band.data(), n, width), 0);

    const Doubles b = randoms(n);
    ASSERT_EQ(mth_ForBackSubstitution(0, at(band), n, width, Doubles(b).data(), x.data()), 0);
    mth_MultiplyMatrices(0, at(matrix), stride, n, n, 0, at(x), 1, n, 1, 0, product.data(), 1);
    ASSERT_THAT(product, IsNear(b));
  }
}

TEST_F(Matrices, DecompositionStoresBothTrianglesAndRejectsSmallPivots) {
  // The band holds the matrix {2, 1, 4, 5}. Its factor 4 / 2 = 2 replaces the 4, and 5 - 2 * 1 = 3
  // becomes the second pivot; the unit diagonal of L is not stored. Forward substitution leaves 14
  // - 2 * 4 = 6 in b, then x is 6 / 3 = 2 and (4 - 2) / 2 = 1.
  Doubles lu{0, 2, 1, 4, 5, 0}, b{4, 14}, x(2);
  mth_LuDecomposeBanded(0, lu.data(), 2, 1);
  EXPECT_THAT(lu, ElementsAre(0, 2, 1, 2, 3, 0));
  mth_ForBackSubstitution(0, at(lu), 2, 1, b.data(), x.data());
  EXPECT_THAT(b, ElementsAre(4, 6));
  EXPECT_THAT(x, ElementsAre(1, 2));

  // With off-diagonals and more than one row, a pivot must exceed 1e-9, so exactly 1e-9 is
  // refused. A width of 0 or an order of 1 needs no elimination, and there 1e-20 passes and only 0
  // fails. These refusals are returned without being recorded as errors.
  const struct {
    Doubles band;
    int width, code;
  } cases[] = {{{0, 1e-9, 1, 1, 1, 0}, 1, MTH_SINGULAREQS},
               {{0, 1, 2, 2, 4, 0}, 1, MTH_SINGULAREQS},
               {{1, 1e-20, 1}, 0, 0},
               {{1, 0, 1}, 0, MTH_SINGULAREQS},
               {{0, 1e-20, 0}, 1, 0},
               {{0, 0, 0}, 1, MTH_SINGULAREQS}};
  for (auto [band, width, code] : cases) {
    EXPECT_EQ(mth_LuDecomposeBanded(0, band.data(), countOf(band, 2 * width + 1), width), code);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

/// The product of the table of modes, term by term from the first: the truth for small integers.
Doubles plainProduct(const Doubles &a, int lda, int ar, int ac, bool ta, const Doubles &b, int ldb,
                     int br, int bc, bool tb, Doubles c, int ldc) {
  // The sizes describe the factors as stored, so a transposed factor swaps its roles here. `c`
  // arrives by value with the caller's fill and keeps it wherever no sum is written, which lets
  // one comparison also catch stray writes.
  const int rows = ta ? ac : ar, columns = tb ? br : bc, inner = ta ? ar : ac;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      double total = 0;
      for (int k = 0; k < inner; ++k) {
        total += (ta ? a[k * lda + i] : a[i * lda + k]) * (tb ? b[j * ldb + k] : b[k * ldb + j]);
      }
      c[i * ldc + j] = total;
    }
  }
  return c;
}

TEST_F(Matrices, BothProductsFollowTheTableOfModesAndWriteNothingElse) {
  for (int round = 0; round < 3000; ++round) {
    const bool ta = randomInt(0, 1), tb = randomInt(0, 1);
    // Any size may be 0. With k = 0 but m and n positive the sums are empty, and the product is
    // expected to be m by n zeros rather than untouched memory.
    const int m = randomInt(0, 5), k = randomInt(0, 5), n = randomInt(0, 5);
    const int ar = ta ? k : m, ac = ta ? m : k, br = tb ? n : k, bc = tb ? k : n;
    const int lda = ac + randomInt(0, 2), ldb = bc + randomInt(0, 2), ldc = n + randomInt(0, 2);
    // Padding past the columns holds NaN, which would reach any sum that read it.
    Doubles a(std::max(ar * lda, 1), kNaN), b(std::max(br * ldb, 1), kNaN);
    for (int i = 0; i < ar; ++i) {
      for (int j = 0; j < ac; ++j) a[i * lda + j] = randomInt(-99, 99);
    }
    for (int i = 0; i < br; ++i) {
      for (int j = 0; j < bc; ++j) b[i * ldb + j] = randomInt(-99, 99);
    }
    // One element past the last row is included as a guard. Exact comparison is sound because the
    // sums are integers of at most 5 * 99 * 99 = 49005, which doubles hold exactly.
    const Doubles truth =
        plainProduct(a, lda, ar, ac, ta, b, ldb, br, bc, tb, unset(m * ldc + 1), ldc);
    for (const auto multiply : {mth_MultiplyMatrices, mth__MultiplyMatrices}) {
      Doubles c = unset(m * ldc + 1);
      ASSERT_EQ(multiply(0, at(a), lda, ar, ac, ta, at(b), ldb, br, bc, tb, c.data(), ldc), 0);
      ASSERT_EQ(c, truth) << round;
    }
  }
  // Modes outside the table, and empty or negative shapes, write nothing.
  for (auto [ta, tb, rows] : {std::tuple{-1, 0, 2}, {0, 2, 2}, {3, 1, 2}, {0, 0, -2}, {0, 1, 0}}) {
    Doubles c = unset(4);
    EXPECT_EQ(mth__MultiplyMatrices(0, at({1, 2, 3, 4}), 2, rows, 2, ta, at({1, 2, 3, 4}), 2, 2, 2,
                                    tb, c.data(), 2),
              0);
    EXPECT_EQ(c, unset(4)) << ta << tb;
  }
}

/// Doolittle's elimination of a full matrix, confined to a band, in the order of the band solver:
/// the truth that band storage is held to.
struct PlainBandLu {
  Doubles lu;
  int n, w;
  bool singular = false;

  PlainBandLu(Doubles matrix, int order, int width) : lu(std::move(matrix)), n(order), w(width) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (std::abs(i - j) > w) at(i, j) = 0;
      }
    }
    // The same pivot threshold as the band solver: plain 0 when there is nothing to eliminate,
    // otherwise 1e-9.
    const double tiny = n == 1 || w == 0 ? 0 : 1e-9;
    for (int j = 0; j < n && !singular; ++j) {
      // Row j of U comes first, because its diagonal element is the divisor for column j of L
      // below. The sums start at l - w, since elements further out lie outside the band and are 0.
      for (int l = j; l <= std::min(n - 1, j + w); ++l) {
        at(j, l) -= sum(std::max(l - w, 0), j, [&](int m) { return at(j, m) * at(m, l); });
      }
      // Written as a negated comparison so that a NaN pivot counts as singular too.
      singular = !(std::abs(at(j, j)) > tiny);
      for (int l = j + 1; l <= std::min(n - 1, j + w) && !singular; ++l) {
        at(l, j) -= sum(std::max(l - w, 0), j, [&](int m) { return at(l, m) * at(m, j); });
        at(l, j) /= at(j, j);
      }
    }
  }

  double &at(int i, int j) { return lu[i * n + j]; }

  /// The sum of the terms from `first` up to `end`, which the elimination subtracts at once.
  template <typename Term>
  static double sum(int first, int end, Term term) {
    // Adding the terms up before one subtraction rounds differently from subtracting them one by
    // one. The results are compared for equality, so this order must match the solver's.
    double total = 0;
    for (int m = first; m < end; ++m) total += term(m);
    return total;
  }

  /// The band form that the solver keeps, zeros outside the matrix.
  Doubles band() {
    Doubles out(n * (2 * w + 1));
    for (int i = 0; i < n; ++i) {
      for (int j = std::max(i - w, 0); j <= std::min(i + w, n - 1); ++j) {
        // The diagonal lands in slot w of its row and column j lies j - i slots from it. With w =
        // 1, element (2, 1) goes to 2 * 3 + 1 - 1 = 6.
        out[i * (2 * w + 1) + w + j - i] = at(i, j);
      }
    }
    return out;
  }

  /// y = L^-1 b, then x = U^-1 y.
  std::pair<Doubles, Doubles> solve(Doubles b) {
    // L has a unit diagonal, so this pass needs no division. It overwrites b from the top, each
    // row using the entries already solved; the second pass runs upwards for the same reason.
    for (int i = 0; i < n; ++i) {
      b[i] -= sum(std::max(i - w, 0), i, [&](int j) { return at(i, j) * b[j]; });
    }
    Doubles x(n);
    for (int i = n - 1; i >= 0; --i) {
      const double known =
          sum(i + 1, std::min(i + w, n - 1) + 1, [&](int j) { return at(i, j) * x[j]; });
      x[i] = (b[i] - known) / at(i, i);
    }
    return {b, x};
  }
};

TEST_F(Matrices, BandedTwinsAgreeWithAPlainEliminationForEveryWidth) {
  // These are initializer lists, which have no subscript operator, hence std::data when a twin is
  // picked by index.
  const auto to_band = {mth_FullMatrixToBanded, mth__FullMatrixToBanded};
  const auto decompose = {mth_LuDecomposeBanded, mth__LuDecomposeBanded};
  const auto substitute = {mth_ForBackSubstitution, mth__ForBackSubstitution};
  for (int round = 0; round < 4000; ++round) {
    const int n = randomInt(1, 7), stride = n + randomInt(0, 2);
    // Widths from none to past the matrix; one given narrower than the matrix drops the rest.
    const int true_width = randomInt(0, n - 1), given = randomInt(-1, n + 1);
    Doubles matrix(n * stride, kNaN);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const bool inside = std::abs(i - j) <= true_width;
        matrix[i * stride + j] = inside ? randomInt(-6, 6) + (i == j && round % 3 ? 20 : 0) : 0;
      }
    }
    if (round % 7 == 0) matrix[randomInt(0, n - 1) * (stride + 1)] = 0;  // a zero pivot

    Doubles dense(n * n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) dense[i * n + j] = matrix[i * stride + j];
    }
    // A computed width is that of the widest row, which a row of zeros makes n - 1 - i.
    int found = 0;
    for (int i = 0; i < n; ++i) {
      // Starting both ends at the last column is what gives an empty row its width: for n = 4 and
      // row 1, last - i is 2. Otherwise the scans leave the first and last non-zero columns.
      int first = n - 1, last = n - 1;
      for (int j = n - 1; j >= 0; --j) {
        if (dense[i * n + j] != 0) first = j;
      }
      for (int j = 0; j < n; ++j) {
        if (dense[i * n + j] != 0) last = j;
      }
      found = std::max({found, last - i, i - first});
    }
    PlainBandLu plain(dense, n, given > 0 ? given : found);
    const Doubles b = randoms(n);
    const auto [y, x_truth] = plain.solve(b);
    for (int twin = 0; twin < 2; ++twin) {
      int32_t w = given;
      double *storage = nullptr;
      ASSERT_EQ(std::data(to_band)[twin](0, at(matrix), stride, n, &w, &storage), 0);
      ASSERT_EQ(w, given > 0 ? given : found) << round;
      Doubles band = take(storage, n * (2 * w + 1));
      const int code = std::data(decompose)[twin](0, band.data(), n, w);
      ASSERT_EQ(code, plain.singular ? MTH_SINGULAREQS : 0) << round;
      // For a singular matrix the reference's solution is meaningless as well, so the comparison
      // ends with the return code.
      if (code != 0) continue;
      ASSERT_EQ(band, plain.band()) << round;
      Doubles rhs = b, x = unset(n);
      ASSERT_EQ(std::data(substitute)[twin](0, at(band), n, w, rhs.data(), x.data()), 0);
      ASSERT_EQ(rhs, y) << round;
      ASSERT_EQ(x, x_truth) << round;
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());

  // A negative width names no band; it is refused before any element is touched.
  Doubles band{2, 1, 1, 2}, b{1, 1}, x = unset(2);
  for (int twin = 0; twin < 2; ++twin) {
    EXPECT_EQ(std::data(decompose)[twin](0, band.data(), 2, -1), MTH_INVALID_RANGE);
    EXPECT_EQ(std::data(substitute)[twin](0, at(band), 2, -1, b.data(), x.data()),
              MTH_INVALID_RANGE);
  }
  EXPECT_THAT(band, ElementsAre(2, 1, 1, 2));
  EXPECT_THAT(b, ElementsAre(1, 1));
  EXPECT_EQ(x, unset(2));
  // Two routines in two twins make four refusals, each recorded once.
  EXPECT_EQ(takeErrors(), std::vector<int>(4, MTH_INVALID_RANGE));
}

}  // namespace
}  // namespace vyx::testkit
