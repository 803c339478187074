/**
 * @file
 * Module `mth`: rectangles and boxes. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_BOUNDS_H
#define VYX_MTH_BOUNDS_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Sides of the bounds {umin, umax, vmin, vmax}
 * @{ */
#define MTH_SIDE_NONE 0 /**< On no side. */
#define MTH_SIDE_UMIN 1 /**< Left. */
#define MTH_SIDE_VMAX 2 /**< Top. */
#define MTH_SIDE_UMAX 3 /**< Right. */
#define MTH_SIDE_VMIN 4 /**< Bottom. */
/** @} */

/** Clamps a point into the bounds {umin, umax, vmin, vmax}. Returns 0. */
VYX_API int mth_PointForceInBounds2D(int options, double point[2], const double bounds[4]);

/**
 * Finds the side of the bounds along whose line a segment runs. Returns 0.
 *
 * @param segment         two points in space, whose z is ignored
 * @param tolerance       coordinates that differ by less are equal
 * @param[out] side       one of the sides
 * @param[out] direction  #MTH_ASCENDING or #MTH_DESCENDING along that side; 0 on none
 * @param[out] partial    0 if the segment runs from one corner to the next, else 1
 */
VYX_API int mth_PointsOnBounds(int options, const double segment[6], const double bounds[4],
                               double tolerance, int32_t *side, int32_t *direction,
                               int32_t *partial);

/**
 * Cuts the segment from `p` to `q`, in place, at each of the lines umin, umax, vmin and vmax in
 * turn. A segment that does not cross a line is not cut there, even if it lies outside. Returns 0.
 */
VYX_API int mth__2DLineTrimBounds(int options, double p[2], double q[2], const double bounds[4]);

/**
 * Finds the intervals that boxes cover along one axis. Boxes that only touch are not joined.
 *
 * @param boxes        6 doubles each: the least x, y and z, then the greatest
 * @param axis         0, 1 or 2
 * @param[out] ranges  ascending pairs {start, end}, for the caller to free; not written on failure
 * @return 0, #MTH_INVALID_RANGE at level #MPM_FATAL without boxes, #MTH_INVALID_OPT, #MTH_MINMAX or
 *         #MTH_NOMEMORY
 */
VYX_API int mth_FindActiveRanges(int options, int count, const double *boxes, int axis,
                                 int32_t *range_count, double **ranges);

VYX_END_DECLS

#endif /* VYX_MTH_BOUNDS_H */
