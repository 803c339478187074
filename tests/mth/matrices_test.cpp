#include "geometry_test.h"

namespace vyx::testkit {
namespace {

using Matrices = GeometryTest;

TEST_F(Matrices, IdentityTransposeAndProduct) {
  Doubles m = unset(6), product(4);
  mth_GetIdentMatrix(3, 2, m.data());
  EXPECT_THAT(m, ElementsAre(1, 0, 0, 1, 0, 0));
  m = {1, 2, 3, 4, 5, 6};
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
  const Factor a[] = {{{1, 2, 3, kNaN, 4, 5, 6}, 4, 2, 3}, {{1, 4, 2, 5, 3, 6}, 2, 3, 2}};
  const Factor b[] = {{{1, kNaN, 10, kNaN, 100}, 2, 3, 1}, {{1, 10, 100}, 3, 1, 3}};
  for (const int mode : {0, 1, 2, 3, 4}) {
    const Factor &l = a[mode % 2], &r = b[mode / 2 % 2];
    Doubles c = unset(3);
    mth_MultiplyMatrices(0, at(l.data), l.stride, l.rows, l.columns, mode % 2, at(r.data), r.stride,
                         r.rows, r.columns, mode / 2, c.data(), 2);
    EXPECT_EQ(c, (mode < 4 ? Doubles{321, kUnset, 654} : unset(3))) << mode;
  }
}

TEST_F(Matrices, TimesTheirInverseGiveTheIdentity) {
  for (int round = 0; round < 100; ++round) {
    const int n = 1 + round % 9;
    Doubles matrix = randoms(n * n), product(n * n), identity(n * n);
    if (n > 1) matrix[0] = 0;  // Needs an exchange of rows.
    Doubles inverse = matrix;
    ASSERT_EQ(mth_MatrixInverse(0, n, inverse.data(), inverse.data()), 0);
    mth_MatrixProduct(0, n, n, n, at(matrix), at(inverse), product.data());
    mth_GetIdentMatrix(n, n, identity.data());
    ASSERT_THAT(product, IsNear(identity, 1e-10));
  }

  Doubles out = unset(4);
  EXPECT_EQ(mth_MatrixInverse(0, 2, at({1, 2, 2, 4}), out.data()), MTH_SINGULAR_MATRIX);
  mth_MatrixInverse(0, 1, at({1e-13}), out.data());
  mth_MatrixInverse(0, 0, at({1}), out.data());
  EXPECT_EQ(out, unset(4));
  EXPECT_THAT(takeErrors(),
              ElementsAre(MTH_SINGULAR_MATRIX, MTH_SINGULAR_MATRIX, MTH_INVALID_RANGE));
}

TEST_F(Matrices, TwoEquations) {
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

TEST_F(Matrices, BandWidthIsFoundOrGiven) {
  const struct {
    Doubles matrix;
    int32_t width;
    Doubles band;
  } cases[] = {{{1, 2, 0, 3, 4, 5, 0, 6, 7}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
               {{1, 2, 9, 3, 4, 5, 9, 6, 7}, 1, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
               {{1, 0, 0, 0, 2, 0, 0, 0, 3}, -1, {1, 2, 3}},
               {{1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, {0, 1, 0, 0, 0, 0, 0, 1, 0}},
               {{1, 0, 0, 0, 2, 0, 4, 0, 3}, 0, {0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 4, 0, 3, 0, 0}}};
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
  Doubles lu{0, 2, 1, 4, 5, 0}, b{4, 14}, x(2);
  mth_LuDecomposeBanded(0, lu.data(), 2, 1);
  EXPECT_THAT(lu, ElementsAre(0, 2, 1, 2, 3, 0));
  mth_ForBackSubstitution(0, at(lu), 2, 1, b.data(), x.data());
  EXPECT_THAT(b, ElementsAre(4, 6));
  EXPECT_THAT(x, ElementsAre(1, 2));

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

}  // namespace
}  // namespace vyx::testkit
