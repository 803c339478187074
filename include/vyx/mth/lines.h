/**
 * @file
 * Module `mth`: projections and intersections. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_LINES_H
#define VYX_MTH_LINES_H

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** Option: a line is a point and a direction of any length, instead of two points. */
#define MTH_DIRECTION 0x2

/** @name Options of the intersections
 * @{ */
#define MTH_GIVE_PARAMETERS 0x1 /**< Write `t1` and `t2`. */
#define MTH_GIVE_POINT      0x2 /**< Write `point`. */
#define MTH_ON_SECOND_LINE  0x4 /**< In space: take it on line 2, not halfway between the lines. */
/** @} */

/** @name Projections
 * A line runs from `base` to `second`, or under #MTH_DIRECTION along it. The parameter `t` of the
 * foot is 0 at `base` and 1 at the other end. `foot` may be one of the inputs.
 * @{ */

/**
 * Drops a perpendicular to a line in space. A `t` within 1e-13 of 0 is reported as 0, and with
 * options 0 one as near to 1 as 1; the foot is not moved to match.
 *
 * @return 0, or #MTH_DEGENERATE_LINE with the foot at `base` if the line's length is exactly 0
 */
VYX_API int mth_PointToLine(int options, const double base[3], const double second[3],
                            const double point[3], double foot[3], double *t);

/** mth_PointToLine() in the plane, except that it snaps nothing and always returns 0. */
VYX_API int mth_PointToLine2D(int options, const double base[2], const double second[2],
                              const double point[2], double foot[2], double *t);

/**
 * Returns the distance of a point from a line, all arrays having `dim` doubles. On a line shorter
 * than 1e-13 the foot is `base`.
 *
 * @param options  #MTH_DIRECTION, which counts only if no other bit is set
 */
VYX_API double mth_PointToLineDistProjParm(int options, int dim, const double *point,
                                           const double *base, const double *second, double *foot,
                                           double *t);

/** Finds the foot of a point on the line through `p0` and `p1`, and its distance. Returns 0. */
VYX_API int mth_Get3DPointLineProj(const double p0[3], const double p1[3], const double point[3],
                                   double foot[3], double *distance);

/** Finds the foot of a point on an axis, which must have length 1, and its distance. */
VYX_API void mth_GetVectorRadPoint(const double centre[3], const double axis[3],
                                   const double point[3], double *distance, double foot[3]);

/** Projects a point onto a plane, whose normal may have any length but 0. Returns 0. */
VYX_API int mth_PointToPlane(int options, const double point[3], const double plane[4],
                             double out[3]);

/** @} */

/** @name Two lines
 * The lines are p1 + t1 d1 and p2 + t2 d2.
 * @{ */

/**
 * Finds where two lines of the plane meet. Outputs that are not asked for may be NULL.
 *
 * Each parameter is as accurate as the angle between the lines allows, however steep or short a
 * direction is, except that t2 and the point take line 1 as vertical where the x of its direction
 * is at most 1e-13 times its y.
 *
 * @param options    #MTH_GIVE_PARAMETERS, #MTH_GIVE_POINT or both; 0 gives the parameters
 * @param tolerance  bounds |d1 x d2| / |d1.x|, or if line 1 is vertical |d2.x| and |d1.y|
 * @return 0, or #MTH_PARALLELLINES without writing
 */
VYX_API int mth_Intersect2DLines(int options, double tolerance, const double p1[2],
                                 const double d1[2], const double p2[2], const double d2[2],
                                 double *t1, double *t2, double point[2]);

/**
 * Finds where two lines in space come closest, however far apart they are there.
 *
 * A degenerate line is taken as its point and projected onto the other line. In that case all three
 * outputs are written whatever the options.
 *
 * @param options    #MTH_GIVE_PARAMETERS, #MTH_GIVE_POINT, #MTH_ON_SECOND_LINE
 * @param tolerance  bounds the squared length of a degenerate direction, and the squared sine of
 *                   the angle between parallel lines
 * @return 0; #MTH_PARALLELLINES without writing; #MTH_DEGENERATE_LINE, with the point halfway
 *         between `p1` and `p2`, if both lines are degenerate
 */
VYX_API int mth_Intersect3DLines(int options, double tolerance, const double p1[3],
                                 const double d1[3], const double p2[3], const double d2[3],
                                 double *t1, double *t2, double point[3]);

/**
 * Finds the least distance between two lines in space, and where it is.
 *
 * @param tolerance  as for mth_Intersect3DLines()
 * @return 0, or for parallel or degenerate lines #MTH_PARALLELLINES, with the outputs measured
 *         from `p1` to its foot on line 2
 */
VYX_API int mth_DistanceBetween3DLines(int options, double tolerance, const double p1[3],
                                       const double d1[3], const double p2[3], const double d2[3],
                                       double *t1, double *t2, double *distance);

/** @} */

VYX_END_DECLS

#endif /* VYX_MTH_LINES_H */
