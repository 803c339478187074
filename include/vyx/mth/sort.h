/**
 * @file
 * Module `mth`: sorting in place. Include mth.h, which has the conventions.
 */
#ifndef VYX_MTH_SORT_H
#define VYX_MTH_SORT_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Orders
 * The sorts take n log n time and allocate nothing. Equal keys end up in no particular order, and
 * NaN keys last.
 * @{ */
#define MTH_ASCENDING  1 /**< From least to greatest. */
#define MTH_DESCENDING 2 /**< From greatest to least. */
/** @} */

/** Sorts doubles; any order but #MTH_ASCENDING is descending. */
VYX_API void mth_SortDouble(int order, int count, double *values);

/** Sorts integers; any order but #MTH_ASCENDING is descending. */
VYX_API void mth_SortInteger(int order, int count, int32_t *values);

/**
 * Sorts `count` packed rows of `row_length` doubles by their column `key`.
 *
 * @param order      #MTH_ASCENDING or #MTH_DESCENDING
 * @param companion  NULL, or `count` integers that move with the rows
 * @return 0, or #MTH_INVALID_OPT, changing nothing, if there is no such order or column
 */
VYX_API int mth_SortDoubleArrayByBubble(int order, int count, int row_length, double *rows, int key,
                                        int32_t *companion);

VYX_END_DECLS

#endif /* VYX_MTH_SORT_H */
