/**
 * @file
 * Walking a model entity by entity, and an entity field by field.
 *
 * A field callback is called in DDF order, with the entity's DDF current:
 *
 * | event | for | count | data |
 * |---|---|---|---|
 * | #DDF_TYPE_SHORT to #DDF_TYPE_PTR | a field or an array | its elements | the first |
 * | #DDF_TYPE_COUNT | a count, before it is read | 1 | the count |
 * | #DDF_TYPE_STRUCT, #DDF_TYPE_UNION | the start of an element | 1; 0 if empty | the element |
 * | #DDF_TYPE_ENDSTRUCT, #DDF_TYPE_ENDUNION | the end of an element | 0 | NULL |
 * | #DDF_TYPE_SUBENT | a sub-entity, before its fields | 1 | its data |
 * | #DDF_TYPE_ENDENT | the end of the entity or a sub-entity | 0 | NULL |
 *
 * The ends come without a field record, except that of an empty array. Only the member that a
 * union's tag selects is visited. A null array is empty, whatever its count field says; a count
 * that is larger than its array's block ends the walk before the array's event. The callback may
 * change counts, tags and array pointers: each is read after its event.
 */
#ifndef VYX_MDA_TRAVERSE_H
#define VYX_MDA_TRAVERSE_H

#include <vyx/ddf.h>
#include <vyx/mda/base.h>

VYX_BEGIN_DECLS

/** @name Options
 * The first three bring each array that is held through a pointer to the size of its counts before
 * its event.
 * @{ */
#define MDA_TRAV_ALLOCATE 0x1 /**< Allocate arrays anew. */
#define MDA_TRAV_FREE_OLD 0x2 /**< The same; either frees the array that it replaces. */
#define MDA_TRAV_REALLOC  0x4 /**< Resize arrays, keeping their elements. */
#define MDA_TRAV_REVERSE  0x1 /**< mda_TraverseModel(): the highest number first. */
/** @} */

/** Visits an entity. A result other than 0 ends the walk. */
typedef int (*MdaEntityCallback)(db_ptr entity);

/** Visits a field. Results other than #MDA_STOP and #MDA_SKIP_SUBENT are ignored. */
typedef int (*MdaFieldCallback)(void *image, int count, int event, void *data, DdfField *field);

/**
 * Visits a field, with a result word to set and the client's argument. For an empty array `data` is
 * the address of its pointer field.
 *
 * #MDA_SKIP_SUBENT skips a sub-entity. Any other result but 0 ends the walk of the entity, or only
 * of the sub-entity within which it is given.
 */
typedef int (*MdaFieldCallback2)(void *image, int32_t *result, int count, int event, void *data,
                                 DdfField *field, uint64_t argument);

/**
 * For an MdaFieldCallback, the address of the array's pointer field or of the structure that it is
 * being told about: the slot for an array that the callback allocates.
 */
VYX_API extern void *mda__TraverseAddr;

/**
 * Visits every live entity in the order of their numbers, up to the highest in use at the start.
 *
 * @param options  #MDA_TRAV_REVERSE
 * @return 0, #MDA_STOP or #MDA_INVALID_MODEL
 */
VYX_API int mda_TraverseModel(int options, int model, MdaEntityCallback callback);

/**
 * Visits the fields of a locked or unregistered image.
 *
 * @return 0, #MDA_STOP, #MDA_INVALID_ARG for a union tag that names no member,
 *         #MDA_COUNT_OVERFLOW for a count beyond its block, the error of allocating an array, or
 *         for a bad image #MDA_NULL_MEMPTR, #MDA_INVALID_MODEL or
 *         #MDA_NO_TF
 */
VYX_API int mda_TraverseEntity(int options, void *image, MdaFieldCallback callback);

/** Like mda_TraverseEntity(), but unless it fails, returns the result word, which starts as 0. */
VYX_API int mda_TraverseEntity2(int options, void *image, MdaFieldCallback2 callback,
                                uint64_t argument);

/** mda_TraverseEntity() of the current DDF's field list at `first`, over `data`. */
VYX_API int mda__TraverseEntity(int options, void *image, void *data, DdfField *first,
                                MdaFieldCallback callback);

/** The same for an MdaFieldCallback2. A stop returns 0. */
VYX_API int mda__TraverseEntity2(int options, int32_t *result, void *image, void *data,
                                 DdfField *first, MdaFieldCallback2 callback, uint64_t argument);

VYX_END_DECLS

#endif /* VYX_MDA_TRAVERSE_H */
