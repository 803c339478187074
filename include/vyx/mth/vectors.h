/**
 * @file
 * Module `mth`: vectors and points. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_VECTORS_H
#define VYX_MTH_VECTORS_H

#include <vyx/export.h>

VYX_BEGIN_DECLS

VYX_API extern double mth__XNormal[3]; /**< {1, 0, 0}; read by mth_GetRotMatrixFromPlaneNorm(). */
VYX_API extern double mth__ZNormal[3]; /**< {0, 0, 1}; read by mth_GetRotMatrixFromPlaneNorm(). */

/** @name Arithmetic
 * `out` may be one of the inputs.
 * @{ */

/** out = a + b. */
VYX_API void mth_AddVector(int dim, const double *a, const double *b, double *out);

/** out = a - b. */
VYX_API void mth_SubtractVector(int dim, const double *a, const double *b, double *out);

/** out = to - from. */
VYX_API void mth_MakeVector(int dim, const double *from, const double *to, double *out);

/** out = factor * a. */
VYX_API void mth_MultiplyVector(int dim, const double *a, double factor, double *out);

/** out = a / divisor. Returns 0, or #MTH_ZERO_DIVISOR without writing if |divisor| < 1e-13. */
VYX_API int mth_DivideVector(int dim, const double *a, double divisor, double *out);

/** out = a x b. */
VYX_API void mth_CrossVector(const double a[3], const double b[3], double out[3]);

/**
 * Scales a vector to length 1. If all its components but one then lie below 1e-13, the result is
 * exactly that axis.
 *
 * @return 0, or #MTH_ZERO_VECTOR with `a` copied to `out` unless its length exceeds 1e-13
 */
VYX_API int mth_UnitizeVector(int dim, const double *a, double *out);

/** Moves a point along an axis of any length. Returns 0, or #MTH_ZERO_VECTOR without writing. */
VYX_API int mth_OffsetPointAlongAxis(int options, const double point[3], double distance,
                                     const double axis[3], double out[3]);

/** @} */

/** @name Measures
 * @{ */

/** Returns a.b, summed from the first coordinate on. */
VYX_API double mth_DotVector(int dim, const double *a, const double *b);

/** Returns the length of a vector. */
VYX_API double mth_GetVectorMag(int dim, const double *a);

/** Returns the distance between two points. */
VYX_API double mth_GetDistance(int dim, const double *a, const double *b);

/** Returns the square of the distance between two points. */
VYX_API double mth_GetSquaredDistance(int dim, const double *a, const double *b);

/** Returns the cosine of the angle between two vectors, within [-1, 1]; 0 if either is null. */
VYX_API double mth_CosineTwoVectors(const double *a, const double *b, int dim);

/** Returns n!, and 1 for n < 2. Beyond 12! only the low 32 bits remain. */
VYX_API int mth_GetFactorial(int n);

/** Writes the centroid of the points, `dim` doubles; that of no points is NaN. Returns 0. */
VYX_API int mth_AveragePoints(int options, int dim, int count, const double *points, double *out);

/**
 * Finds the least and greatest value of each coordinate. Without points nothing is written.
 *
 * @param accumulate  non-zero to widen the values already in `min` and `max`, `dim` doubles each;
 *                    a lone point moves only one of the two, even if `min` is above `max`
 */
VYX_API void mth_FindMinMaxCoord(int accumulate, int dim, int count, const double *points,
                                 double *min, double *max);

/** @} */

/** @name Comparisons
 * @{ */

/** Returns 1 if every coordinate agrees within 1e-13, else 0. */
VYX_API int mth_CheckCoinPoint(int dim, const double *a, const double *b);

/** Returns the first index at which two arrays differ by more than 1e-13, or -1. */
VYX_API int mth_CompareDouble(int count, const double *a, const double *b);

/** Returns 1 if two points are at most the distance `tolerance` apart, else 0. */
VYX_API int mth_CompareLocation(int dim, const double *a, const double *b, double tolerance);

/** mth_CompareLocation(), with its arguments in another order. */
VYX_API int mth_CheckCoinPointsTol(int options, double tolerance, int dim, const double *a,
                                   const double *b);

/**
 * Returns 1 if two vectors differ by at most `tolerance` times the length of the longer, or if
 * neither is longer than `tolerance` or 1e-13; else 0.
 */
VYX_API int mth_CompareVector(int dim, const double *a, const double *b, double tolerance);

/** @} */

VYX_END_DECLS

#endif /* VYX_MTH_VECTORS_H */
