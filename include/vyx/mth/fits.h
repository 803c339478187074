/**
 * @file
 * Module `mth`: lines, circles and planes through points. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_FITS_H
#define VYX_MTH_FITS_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Verdicts on planes
 * @{ */
#define MTH_PLANE_XY           2    /**< The points span the plane z = 0. */
#define MTH_PLANE_FITS         1    /**< The points lie in the plane. */
#define MTH_PLANE_MISSES       0    /**< Some point lies off it. */
#define MTH_PLANE_UNDEFINED    (-1) /**< The points are too few, or collinear. */
#define MTH_PLANE_XY_COLLINEAR (-2) /**< They lie in z = 0 but do not span it. */
/** @} */

/** Option of mth_PointsInPlane(): write the best plane even if it misses. */
#define MTH_BEST_PLANE 0x1

/** Returns 1 if a triangle's area is at most `tolerance`; 0 if not, or unless `dim` is 2 or 3. */
VYX_API int mth_CheckColin(int dim, double tolerance, const double *a, const double *b,
                           const double *c);

/**
 * Returns 1 if the path from `a` through `b` to `c` goes straight on, or has a leg whose squared
 * length is below 1e-13; else 0. `tolerance` bounds 1 - cos of the turn.
 */
VYX_API int mth_CheckDirColin(int dim, double tolerance, const double *a, const double *b,
                              const double *c);

/**
 * Returns 1 if every three consecutive points pass mth_CheckDirColin(), else 0. `zero_tolerance`
 * is ignored.
 */
VYX_API int mth_PointsCollinear(const double *points, int count, int dim, double zero_tolerance,
                                double tolerance);

/**
 * Tests whether points, in any order, lie on the line through the two that are farthest apart.
 * Takes quadratic time.
 *
 * @param dim                2 or 3
 * @param zero_tolerance     the distance that those two must exceed
 * @param tolerance          a distance from the line
 * @param[out] first,second  their indexes, the lower first; written only with the result 1
 * @return 1 or 0
 */
VYX_API int mth_PointsDefineLine(const double *points, int count, int dim, double zero_tolerance,
                                 double tolerance, int32_t *first, int32_t *second);

/**
 * Tests whether three or more points lie at one distance from the mean centre of the circles
 * through each three consecutive ones. That they share a plane is not tested.
 *
 * @param dim             2 or 3
 * @param zero_tolerance  for intersecting bisectors; see mth_Intersect2DLines() and
 *                        mth_Intersect3DLines()
 * @param tolerance       the most by which two radii may differ
 * @param[out] centre     `dim` doubles
 * @param[out] normal     the unit vector about which the points start out counter-clockwise
 * @return 1, or 0 with `centre` and `normal` meaningless
 */
VYX_API int mth_PointsDefineCircle(const double *points, int count, int dim, double zero_tolerance,
                                   double tolerance, double *centre, double *radius,
                                   double normal[3]);

/**
 * Fits a line to points of the plane by least squares: y to x if x varies more, otherwise x to y.
 * The segment spans the free coordinate, in ascending order. Two points are their own segment.
 *
 * @param options    #MTH_DIRECTION makes `end` the vector from the start to the end
 * @param tolerance  for two points their distance; for more, `count` squared times their variance
 * @return 0, or 1 without writing if the points are too few or too close together
 */
VYX_API int mth_LeastSquaresLine2D(int options, const double *points, int count, int stride,
                                   double tolerance, double start[2], double end[2]);

/**
 * Tests a point against the plane through three others.
 *
 * @param tolerance  a distance from the plane, and also twice the area that the three must exceed
 * @return #MTH_PLANE_FITS, #MTH_PLANE_MISSES or #MTH_PLANE_UNDEFINED
 */
VYX_API int mth_PointIn3PtPlane(const double a[3], const double b[3], const double c[3],
                                const double point[3], double tolerance);

/**
 * Fits a plane to points in space by least squares, and tests them against it.
 *
 * Points at the height of the first, within the distance `tolerance`, get the normal (0, 0, 1). If
 * that height is 0, they span the plane when some point and its two neighbours make a parallelogram
 * of more than `tolerance` in area; a point that is given twice running hides its corner.
 *
 * Any other unit normal is negative in the coordinate that was fitted to the other two. It is
 * snapped to an axis within about 4e-7 of it, or else its components of at most 1e-13 become 0,
 * only if the plane so snapped still holds every point within `tolerance`; a snapped normal has
 * length 1 and its plane passes through the points' centroid. Three points always fit; for more,
 * a plane given with #MTH_PLANE_FITS holds every point within `tolerance`.
 *
 * @param options               #MTH_BEST_PLANE
 * @param[out] normal,distance  the plane; not written if it is undefined or misses
 * @return one of the verdicts on planes
 */
VYX_API int mth_PointsInPlane(int options, const double *points, int count, double tolerance,
                              double normal[3], double *distance);

/**
 * Returns the sum of the unsigned areas of the triangles that fan out from the first of `count`
 * points in space. That is the area of a convex polygon, and may exceed that of any other.
 */
VYX_API double mth_GetPolygonArea(int count, const double *points);

VYX_END_DECLS

#endif /* VYX_MTH_FITS_H */
