/**
 * @file
 * Module `mth`: loops and line strings of the plane. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_LOOPS_H
#define VYX_MTH_LOOPS_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Verdicts of mth_PointInLoop()
 * @{ */
#define MTH_POINT_INSIDE  (-1) /**< The loop encloses the point. */
#define MTH_POINT_ON_LOOP 0    /**< The point lies on an edge. */
#define MTH_POINT_OUTSIDE 1    /**< Neither. */
/** @} */

/** @name Verdicts of mth_LoopInnerOuter()
 * @{ */
#define MTH_FIRST_ENCLOSES   1    /**< Loop 1 is the outer. */
#define MTH_SECOND_ENCLOSES  (-1) /**< Loop 2 is the outer. */
#define MTH_NEITHER_ENCLOSES 2    /**< Neither can be said to be. */
/** @} */

/** @name Verdicts of mth_LoopInLoop()
 * Their signs are the opposite of a point's.
 * @{ */
#define MTH_LOOP_INSIDE  1    /**< Every vertex is inside. */
#define MTH_LOOP_TOUCHES 0    /**< The loops touch or cross, or there are vertices on each side. */
#define MTH_LOOP_OUTSIDE (-1) /**< Every vertex is outside. */
/** @} */

/** Returns the area of a loop, negative if it runs clockwise. */
VYX_API double mth_Get2DArea(int count, int stride, const double *points);

/**
 * Inserts a point among `*count` packed ones, which must have room for it, and counts it.
 *
 * @param index  from 0 to `*count`, which appends
 * @return 0; #MTH_SAMEPOINT if the point now at `index`, the only one compared, is less than 1e-13
 *         away in x and in y; #MTH_INVALID_RANGE
 */
VYX_API int mth_InsertPoint2D(const double point[2], int index, int32_t *count, double *points);

/**
 * Finds where a segment meets open line strings, in the order of their edges. Edges parallel to it,
 * with a cross product of at most 1e-13, are skipped.
 *
 * A hit at a vertex that repeats an earlier hit on the same string is dropped, unless the string
 * turns by more than a right angle at the end of the edge being tested; after its last edge it is
 * taken to go on to its second point. So the number of hits does not tell crossing from touching.
 *
 * @param segment          {x0, y0, x1, y1}
 * @param counts           the number of points in each string
 * @param points           the strings' packed points, one string after another
 * @param[out] parameters  from 0 at the segment's start to 1 at its end, for the caller to free;
 *                         NULL without hits
 * @return 0, or #MTH_NOMEMORY without writing
 */
VYX_API int mth_GetLineStringInter2D(const double segment[4], int string_count,
                                     const int32_t *counts, const double *points,
                                     int32_t *hit_count, double **parameters);

/**
 * Finds where a loop meets the line at `y`, comparing exactly. Positions repeat so that there is an
 * odd number where the loop passes through the line, and an even one where it turns back. An edge
 * on the line adds both its ends.
 *
 * @param[out] xs  in ascending order, for the caller to free; NULL if there are none or on failure
 * @return 0 or #MTH_NOMEMORY
 */
VYX_API int mth_HorizontalLineLoopIntersect(int options, double y, int stride, int count,
                                            const double *points, int32_t *crossing_count,
                                            double **xs);

/** mth_HorizontalLineLoopIntersect(), for the line at `x`. */
VYX_API int mth_VerticalLineLoopIntersect(int options, double x, int stride, int count,
                                          const double *points, int32_t *crossing_count,
                                          double **ys);

/**
 * Places a point against a loop. A point exactly on an edge is on the loop even with a tolerance
 * of 0.
 *
 * @param tolerance    a distance from the side of an edge; it does not reach round a corner
 * @param[out] result  #MTH_POINT_INSIDE, #MTH_POINT_ON_LOOP or #MTH_POINT_OUTSIDE
 * @return 0, or #MTH_NOMEMORY without writing
 */
VYX_API int mth_PointInLoop(int options, int stride, const double *point, int count,
                            const double *loop, double tolerance, int32_t *result);

/**
 * Finds which of two loops that do not cross encloses the other, judging by one horizontal line.
 *
 * If their bounding boxes agree within 1e-13, neither does, and the line "Error: mth_LoopInnerOuter
 * sees the same bounding " goes straight to standard output.
 *
 * @param[out] result  #MTH_FIRST_ENCLOSES, #MTH_SECOND_ENCLOSES or #MTH_NEITHER_ENCLOSES; 0 on
 *                     failure
 * @return 0 or #MTH_NOMEMORY
 */
VYX_API int mth_LoopInnerOuter(int options, int stride, int count1, const double *loop1, int count2,
                               const double *loop2, int32_t *result);

/**
 * Places loop 1 against loop 2. They touch where a vertex of one lies within the tolerance of an
 * edge of the other, or where edges cross between their vertices; otherwise loop 1 is inside or
 * outside as its vertices are. Both loops are packed points, of which the last repeats the first.
 *
 * @param tolerance  a distance from loop 2
 * @return #MTH_LOOP_INSIDE, #MTH_LOOP_TOUCHES or #MTH_LOOP_OUTSIDE
 */
VYX_API int mth_LoopInLoop(int options, int count1, const double *loop1, int count2,
                           const double *loop2, double tolerance);

VYX_END_DECLS

#endif /* VYX_MTH_LOOPS_H */
