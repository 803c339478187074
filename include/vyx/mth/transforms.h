/**
 * @file
 * Module `mth`: rotations, frames and transforms. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_TRANSFORMS_H
#define VYX_MTH_TRANSFORMS_H

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** Option of mth_ApplyRotMatrixVector(): apply the transpose, which undoes a rotation. */
#define MTH_TRANSPOSE 0x8

/** Option of mth_GetPntPlaneMatrix(), as is any other value but 0. */
#define MTH_FIXED_FRAMES 0x1

/** Option of the builders of transforms: write 16 doubles instead of 12. */
#define MTH_4X4 0x1

/** @name Applying matrices
 * `out` may be the point or vector. All return 0.
 * @{ */

/** Multiplies a vector by a 3x3 matrix, or under #MTH_TRANSPOSE by its transpose. */
VYX_API int mth_ApplyRotMatrixVector(int options, const double matrix[9], const double vector[3],
                                     double out[3]);

/** Maps a point by a transform, of which 12 doubles are read. */
VYX_API int mth_TransformPoint(int options, const double point[3], const double *transform,
                               double out[3]);

/** Maps a vector by a transform, leaving out the translation. */
VYX_API int mth_TransformVector(int options, const double vector[3], const double *transform,
                                double out[3]);

/** @} */

/** @name Rotations and frames
 * A matrix with the axes of a frame as its columns maps local coordinates to global ones; with the
 * axes as its rows, global to local.
 * @{ */

/**
 * Builds the rotation about an axis through the origin, with exact sines and cosines at quarter
 * turns. The axis may have any length, but a null one gives NaN. Returns 0.
 */
VYX_API int mth_GetAxisMatrix(const double axis[3], double angle, double matrix[9]);

/**
 * Builds, as rows, a frame whose Z is the normal and whose Y is Z x (1, 0, 0), or Z x (0, 0, 1) for
 * a normal along x. A normal within about 4e-7 of an axis is snapped to it. Returns 0.
 */
VYX_API int mth_GetRotMatrixFromPlaneNorm(const double normal[3], double matrix[9]);

/**
 * Builds, as columns, the frame with X along p1 - p0 and Z along X x (p1 - p2): seen from +Z, the
 * points run clockwise. Axes that collinear points cannot define come out null.
 */
VYX_API void mth_GetPlanePntMatrix(const double p0[3], const double p1[3], const double p2[3],
                                   double matrix[9]);

/**
 * As mth_GetPlanePntMatrix(), but under #MTH_FIXED_FRAMES points that share a coordinate within
 * 1e-13 get the first of these frames that applies. `s` is -1 if that coordinate is negative and 1
 * otherwise, in which case the last two frames are left-handed.
 *
 * | shared | X         | Y         | Z         |
 * |--------|-----------|-----------|-----------|
 * | z      | (1, 0, 0) | (0, 1, 0) | (0, 0, 1) |
 * | y      | (1, 0, 0) | (0, 0, 1) | (0, s, 0) |
 * | x      | (0, 0, 1) | (0, 1, 0) | (s, 0, 0) |
 */
VYX_API void mth_GetPntPlaneMatrix(int options, const double p0[3], const double p1[3],
                                   const double p2[3], double matrix[9]);

/**
 * mth_GetPntPlaneMatrix() under #MTH_FIXED_FRAMES, for the first three of `count` points in space.
 * While they coincide or span an area of at most 1e-13, the next point takes the place of one.
 *
 * @return 0, or #MTH_COLINEARPLANEPNTS without writing
 */
VYX_API int mth_GetRotMatrixFromPnts(int count, const double *points, double matrix[9]);

/**
 * Completes a unit axis to the right-handed frame (perp1, perp2, axis).
 *
 * @return 0, or #MTH_ZERO_VECTOR with both outputs meaningless
 */
VYX_API int mth_FindTwoPerpAxesToAxis(int options, const double axis[3], double perp1[3],
                                      double perp2[3]);

/** @} */

/** @name Building transforms
 * `out` receives 12 doubles, or 16 under #MTH_4X4. Axes may have any length; they are scaled to 1
 * but not made orthogonal. All return 0, or #MTH_ZERO_VECTOR or a code of mth_MatrixInverse()
 * without writing.
 * @{ */

/** Builds the transform from a frame's coordinates to global ones. */
VYX_API int mth_MatrixLocalToGlobalSys(int options, const double x[3], const double y[3],
                                       const double z[3], const double origin[3], double *out);

/** Builds the inverse of mth_MatrixLocalToGlobalSys(). */
VYX_API int mth_MatrixGlobalToLocalSys(int options, const double x[3], const double y[3],
                                       const double z[3], const double origin[3], double *out);

/** Builds the rotation about the line through `point` along `axis`. Nothing is snapped. */
VYX_API int mth_MatrixRotateAboutAxis(int options, const double point[3], const double axis[3],
                                      double angle, double *out);

/** Builds the translation along `axis`; `point` affects only the rounding. */
VYX_API int mth_MatrixTranslateAlongAxis(int options, const double point[3], const double axis[3],
                                         double distance, double *out);

/** @} */

VYX_END_DECLS

#endif /* VYX_MTH_TRANSFORMS_H */
