/**
 * @file
 * Module `mth`: dense and banded matrices. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_MATRICES_H
#define VYX_MTH_MATRICES_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Dense matrices
 * A matrix's stride is the number of doubles from the start of one row to the next.
 * @{ */

/** Fills a matrix with 1 on its diagonal and 0 elsewhere. */
VYX_API void mth_GetIdentMatrix(int rows, int columns, double *matrix);

/** Transposes a matrix; `out` may be `matrix`. Returns 0, or #MTH_NOMEMORY without writing. */
VYX_API int mth_MatrixTranspose(int options, int rows, int columns, const double *matrix,
                                double *out);

/** c (rows x columns) = a (rows x inner) b (inner x columns), overlapping neither. Returns 0. */
VYX_API int mth_MatrixProduct(int options, int rows, int inner, int columns, const double *a,
                              const double *b, double *c);

/**
 * c = a b, each factor being transposed first if its flag is 1 rather than 0. The sizes are those
 * of the factors as stored, and must match; `c` must overlap neither. Nothing is computed unless
 * `transpose_a + 2 * transpose_b` is from 0 to 3. Returns 0.
 */
VYX_API int mth_MultiplyMatrices(int options, const double *a, int a_stride, int a_rows,
                                 int a_columns, int transpose_a, const double *b, int b_stride,
                                 int b_rows, int b_columns, int transpose_b, double *c,
                                 int c_stride);

/** The same as mth_MultiplyMatrices(). */
VYX_API int mth__MultiplyMatrices(int options, const double *a, int a_stride, int a_rows,
                                  int a_columns, int transpose_a, const double *b, int b_stride,
                                  int b_rows, int b_columns, int transpose_b, double *c,
                                  int c_stride);

/**
 * Inverts a square matrix; `inverse` may be `matrix`, and is not written on failure.
 *
 * @return 0; #MTH_INVALID_RANGE for an order below 1; #MTH_SINGULAR_MATRIX if a column has no pivot
 *         above 1e-13, whatever the matrix's scale; #MTH_NOMEMORY at level #MPM_ERROR
 */
VYX_API int mth_MatrixInverse(int options, int order, const double *matrix, double *inverse);

/**
 * Solves a x = b for a 2x2 matrix by elimination, taking as pivot row the one whose first element
 * is the larger in magnitude (the first row on a tie), so that a small or zero leading element of a
 * well-conditioned matrix costs no accuracy.
 *
 * @param tolerance  the greatest magnitude of a pivot that counts as 0: the first pivot is that
 *                   larger element, the second what elimination leaves of the other row
 * @return 0, or #MTH_SINGULAREQS without writing
 */
VYX_API int mth_SolveTwoLinearEqs(const double a[4], const double b[2], double tolerance,
                                  double x[2]);

/** @} */

/** @name Banded matrices
 * A square matrix with nothing farther than `width` from its diagonal is stored as `order` rows of
 * `2 * width + 1` doubles, each with its diagonal element in the middle. Places that fall outside
 * the matrix hold 0.
 * @{ */

/**
 * Copies a square matrix into band storage.
 *
 * @param[in,out] width  if positive, the width to keep; otherwise it is found and written back, a
 *                       row of zeros counting as if it reached the last column
 * @param[out] band      for the caller to free
 * @return 0, or #MTH_NOMEMORY without writing
 */
VYX_API int mth_FullMatrixToBanded(int options, const double *matrix, int stride, int order,
                                   int32_t *width, double **band);

/** The same as mth_FullMatrixToBanded(). */
VYX_API int mth__FullMatrixToBanded(int options, const double *matrix, int stride, int order,
                                    int32_t *width, double **band);

/**
 * Replaces a matrix by L, left of the diagonal, and U. L's unit diagonal is not stored, and no rows
 * are exchanged.
 *
 * @return 0; #MTH_SINGULAREQS, leaving the work half done, at a pivot of magnitude 1e-9 or less, or
 *         with order 1 or width 0 of exactly 0; #MTH_INVALID_RANGE for a negative width
 */
VYX_API int mth_LuDecomposeBanded(int options, double *band, int order, int width);

/** The same as mth_LuDecomposeBanded(). */
VYX_API int mth__LuDecomposeBanded(int options, double *band, int order, int width);

/**
 * Solves L U x = b, given the result of mth_LuDecomposeBanded().
 *
 * @param[in,out] b  `order` doubles, overwritten with U x
 * @param[out] x     `order` doubles; may be `b`
 * @return 0, or #MTH_INVALID_RANGE for a negative width
 */
VYX_API int mth_ForBackSubstitution(int options, const double *band, int order, int width,
                                    double *b, double *x);

/** The same as mth_ForBackSubstitution(). */
VYX_API int mth__ForBackSubstitution(int options, const double *band, int order, int width,
                                     double *b, double *x);

/** @} */

VYX_END_DECLS

#endif /* VYX_MTH_MATRICES_H */
