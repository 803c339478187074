/**
 * @file
 * Module `mth`: angles, periods and swept ranges. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_ANGLES_H
#define VYX_MTH_ANGLES_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Statuses of mth_GetAngle2DPoint()
 * @{ */
#define MTH_ANGLE_FOUND     1 /**< The angle was written. */
#define MTH_ANGLE_AT_ORIGIN 2 /**< Both coordinates are below 1e-13; it was not. */
/** @} */

/** @name Options of mth_NormalizeParameterToRange()
 * @{ */
#define MTH_INCLUDE_END   0x1 /**< The period is (start, start + period]. */
#define MTH_INCLUDE_START 0x2 /**< The period is [start, start + period). */
/** @} */

/** Option of mth_SweepAnglesMerge(): join ranges that come within 1e-5 of each other. */
#define MTH_JOIN_TOUCHING 0x1

/** Returns the polar angle of (x, y), 0 for the origin. It is below 2 pi but for rounding. */
VYX_API double mth_GetAtan2(double y, double x);

/**
 * Finds the polar angle of a point, as mth_GetAtan2() does, but takes |x| < 1e-13 as 0. Returns 0.
 *
 * @param[out] status  #MTH_ANGLE_FOUND or #MTH_ANGLE_AT_ORIGIN
 */
VYX_API int mth_GetAngle2DPoint(int options, const double point[2], double *angle, int32_t *status);

/** Finds a sine and cosine. If one is below 1e-13 it becomes 0, and the other exactly 1 or -1. */
VYX_API void mth_GetAngleSinCos(double angle, double *sine, double *cosine);

/** Turns a vector, exactly so by quarter turns. `out` may be `vector`. */
VYX_API void mth_RotateVector2D(double angle, const double vector[2], double out[2]);

/** Moves a point in the direction of a polar angle, keeping z. `out` may be `point`. Returns 0. */
VYX_API int mth_OffsetPoint(const double point[3], double angle, double distance, double out[3]);

/**
 * Moves `start` by whole turns to between 0 and 2 pi, and `end` to within one turn after it. Either
 * may overshoot by the angle `tolerance`, and ends closer than that make a full turn. Values that
 * are not finite stay as they are. Returns 0.
 */
VYX_API int mth_NormalizeAngles(int options, double *start, double *end, double tolerance);

/**
 * Moves a parameter by whole periods into the one that begins at `start`.
 *
 * @param options  #MTH_INCLUDE_END, #MTH_INCLUDE_START or both, which leave a parameter in range
 *                 untouched; 0 has the range of the latter, but may round the parameter
 * @return 0, or #MTH_INVALID_RANGE without writing if `period` is below 2^-52
 */
VYX_API int mth_NormalizeParameterToRange(int options, double start, double period,
                                          double *parameter);

/** @name Swept ranges
 * Seen from the origin, an open chain of points sweeps a range of polar angle {start, end}, whose
 * start lies in [-1e-5, 2 pi - 1e-5) and whose end, never less, may exceed 2 pi. A lone point gives
 * its polar angle twice. A point given twice running, or a step along a ray from the origin, turns
 * by nothing, wherever in the chain it lies, the last step included. An array of ranges has two
 * doubles for each, and the caller frees it.
 * @{ */

/**
 * Finds the range of a chain that does not pass through the origin. `tolerance` is ignored.
 *
 * @return 0; #MTH_ORIGIN_POINT if the chain starts, ends or turns back within 1e-13 of the origin;
 *         #MTH_INVALID_RANGE if it has no points
 */
VYX_API int mth__SweepAnglesContPoints(int options, int stride, int count, const double *points,
                                       double tolerance, double *start, double *end);

/**
 * Cuts a chain wherever it comes within the distance `tolerance` of the origin, dropping the points
 * that lie there, and finds the range of each piece.
 *
 * @param[out] ranges  not written if no piece remains, or on failure
 * @return 0, #MTH_ORIGIN_POINT (only with a tolerance near 0) or #MTH_NOMEMORY
 */
VYX_API int mth_SweepAnglesContPoints(int options, int stride, int count, const double *points,
                                      double tolerance, int32_t *range_count, double **ranges);

/**
 * Joins ranges that overlap by more than 1e-5. The first, and no other, also joins the last if that
 * reaches it past 2 pi.
 *
 * @param options      #MTH_JOIN_TOUCHING
 * @param ranges       sorted in place by their starts
 * @param[out] merged  in ascending order; NULL if there were no ranges; not written on failure
 * @return 0 or #MTH_NOMEMORY
 */
VYX_API int mth_SweepAnglesMerge(int options, int count, double *ranges, int32_t *merged_count,
                                 double **merged);

/**
 * Finds the ranges that a loop sweeps.
 *
 * A loop that encloses the origin gives one range for each of its chains, which follow one another
 * in `points`, or none if a chain is not one piece. Any other loop is swept as a single chain, from
 * its first point to its last: one piece gives its range, two are merged, and more give none.
 *
 * @param chain_lengths  the number of points in each of the `chain_count` chains
 * @param tolerance      a distance from the origin
 * @param[out] ranges    not written if there are none, or on failure
 * @param[out] on_loop   1 if the origin lies on the loop, else 0
 * @return 0, a code of mth_SweepAnglesContPoints(), or #MTH_INVALID_RANGE if the chains are needed
 *         and hold more than `count` points
 */
VYX_API int mth_SweepAnglesLoop(int options, int stride, int chain_count,
                                const int32_t *chain_lengths, int count, const double *points,
                                double tolerance, int32_t *range_count, double **ranges,
                                int32_t *on_loop);

/** @} */

VYX_END_DECLS

#endif /* VYX_MTH_ANGLES_H */
