/**
 * @file
 * Module `mth`: geometry and linear algebra on the caller's arrays of doubles.
 *
 * The module keeps no state. These conventions hold in all its headers:
 *
 * - Angles are in radians and turn counter-clockwise, or by the right-hand rule.
 * - A vector or point is `dim` consecutive doubles. Several points are packed `dim` apart, or
 *   `stride` apart where a function takes one; it then reads only the first two coordinates of
 *   each, so that a stride of 3 gives the x and y of points in space.
 * - A matrix is stored row by row and acts on column vectors.
 * - A transform is a 4x4 matrix, 16 doubles, or its first three rows, 12 doubles. The last column
 *   is the translation.
 * - A plane is {nx, ny, nz, d}: the points x with n.x = d.
 * - A loop is a polygon whose last vertex joins its first without being repeated.
 * - "Zero" is 1e-13, an absolute value. A `tolerance` is in the measure that its function names.
 * - Results that are counts, verdicts or measures are not message codes. Codes marked as quiet
 *   below are returned without being recorded.
 * - Huge, infinite and NaN coordinates give meaningless results, but promptly and safely.
 */
#ifndef VYX_MTH_H
#define VYX_MTH_H

#include <vyx/export.h>
#include <vyx/mth/angles.h>
#include <vyx/mth/bounds.h>
#include <vyx/mth/fits.h>
#include <vyx/mth/lines.h>
#include <vyx/mth/loops.h>
#include <vyx/mth/matrices.h>
#include <vyx/mth/sort.h>
#include <vyx/mth/transforms.h>
#include <vyx/mth/vectors.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define MTH_COLINEARPLANEPNTS  0xB0001 /**< No three of the points span a plane. */
#define MTH_NOMEMORY           0xB0002 /**< Memory ran out; at level #MPM_FATAL unless said. */
#define MTH_SAMEPOINT          0xB0003 /**< Quiet: the point is there already. */
#define MTH_PARALLELLINES      0xB0004 /**< Quiet: the lines are parallel. */
#define MTH_SINGULAREQS        0xB0005 /**< Quiet: the equations have no single solution. */
#define MTH_INVALID_RANGE      0xB0006 /**< A count, index or period is out of range. */
#define MTH_INVALID_OPT        0xB0007 /**< There is no such order, column or axis. */
#define MTH_MINMAX             0xB0008 /**< A box has a minimum above its maximum. */
#define MTH_SINGULAR_MATRIX    0xB0009 /**< The matrix has no inverse. */
#define MTH_ORIGIN_POINT       0xB000A /**< A point at the origin has no polar angle. */
#define MTH_SELFINTERSECT_LOOP 0xB000B /**< For clients: a loop crosses itself. */
#define MTH_ORIGIN_CROSSING    0xB000C /**< For clients: a curve passes through the origin. */
#define MTH_DEGENERATE_LINE    0xB000D /**< Quiet; its text needs a client's `PFID` directive. */
/** @} */

/** @name Quiet codes without a text
 * @{ */
#define MTH_ZERO_VECTOR  0xBFFFE /**< A vector is too short to have a direction. */
#define MTH_ZERO_DIVISOR 0xBFFFF /**< A divisor is too small. */
/** @} */

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int mth_Initialize(int options);

VYX_END_DECLS

#endif /* VYX_MTH_H */
