/**
 * @file
 * Back pointers: which entities, the parents, refer to an entity, their child.
 *
 * The child's model records one parent for each reference, in order of recording, if it was
 * allocated with MdaModelParams::want_backptrs. Only the functions here record anything: a pointer
 * field written directly is unknown until mda_SetBackPtrs(). A reference to a number that is
 * neither live nor reserved is passed over by everything that walks an entity's references here.
 *
 * An array of parents is the caller's to free. No parents give a count of 0 and NULL.
 */
#ifndef VYX_MDA_REFERENCES_H
#define VYX_MDA_REFERENCES_H

#include <vyx/mda/base.h>

VYX_BEGIN_DECLS

/** Option: every model in use, instead of the one named. */
#define MDA_ALL_MODELS 0x100000

/** @name Kinds of MdaParentRec
 * @{ */
#define MDA_PARENTS_NONE 0 /**< The value means nothing. */
#define MDA_PARENTS_ONE  1 /**< The value is the parent. */
#define MDA_PARENTS_LIST 2 /**< The value is the address of an OlmListHdr of one or more. */
/** @} */

/** The parents of one entity, in MdaModelRec::backptrs. */
typedef struct MdaParentRec {
  int64_t value; /**< As the kind says. */
  uint8_t kind;  /**< #MDA_PARENTS_NONE, #MDA_PARENTS_ONE or #MDA_PARENTS_LIST. */
} MdaParentRec;

/**
 * Stores a reference and records its parent.
 *
 * @param child  live, reserved or null
 * @param field  receives `child`, even on failure; may be NULL
 * @return 0, #MDA_INVALID_PTR or #MDA_PAR_LIST_ERR
 */
VYX_API int mda_AddPtr(db_ptr parent, db_ptr child, MDA_PTR *field);

/**
 * Forgets one reference. The field is the caller's to change.
 *
 * @return 0, #MDA_INVALID_PTR, #MDA_NO_BACKPTRS or #MDA_PAR_NOT_FOUND
 */
VYX_API int mda_DeletePtr(db_ptr parent, db_ptr child);

/** Replaces a reference: mda_DeletePtr(), then mda_AddPtr(). A failure leaves the old one. */
VYX_API int mda_ModifyPtr(db_ptr parent, db_ptr new_child, MDA_PTR *field);

/**
 * Redirects, in each of the parents, the first reference to `old_child`.
 *
 * @return 0, the first error of locking or mda_ModifyPtr(), or after the last parent
 *         #MDA_CHILD_NOT_FOUND if one of them had no such reference
 */
VYX_API int mda_ModifyParents(int options, int count, const db_ptr *parents, db_ptr old_child,
                              db_ptr new_child);

/**
 * Turns a model's back pointers on and rebuilds them from its pointer fields. A model that is not
 * in use is skipped.
 *
 * References between models are only right after a rebuild of #MDA_ALL_MODELS.
 *
 * @return 0 or the first error of mda__SetBackPtrs()
 */
VYX_API int mda_SetBackPtrs(int options, int model);

/** Records all of an entity's references, or on failure of recording none. */
VYX_API int mda__SetBackPtrs(int options, db_ptr entity);

/**
 * Forgets all of an entity's references, or on failure none. Does nothing if its own model has no
 * back-pointer table.
 *
 * @return 0 or an error of locking or mda_DeletePtr()
 */
VYX_API int mda_DeleteBackPtrs(int options, db_ptr entity);

/** Frees a model's back-pointer table and leaves its flag. Returns 0 or #MDA_INVALID_MODEL. */
VYX_API int mda__FreeBackPtrs(int options, int model);

/** Counts the recorded references to an entity. Returns 0. */
VYX_API int mda_GetParentCount(int options, db_ptr entity, int32_t *count);

/** Gives an entity's parents. Returns 0 (also for null), #MDA_INVALID_PTR or #MDA_MALLOC_ERR. */
VYX_API int mda_GetParents(int options, db_ptr entity, int32_t *count, db_ptr **parents);

/** mda_GetParents(), keeping those of exactly one type and form. */
VYX_API int mda_GetParentsByTF(int options, db_ptr entity, int32_t tf, int32_t *count,
                               db_ptr **parents);

/** mda_GetParents() after going up `level` - 1 times by the first parent. Level 0 gives none. */
VYX_API int mda_GetNthlevelParents(int options, db_ptr entity, int level, int32_t *count,
                                   db_ptr **parents);

/**
 * Finds the first ancestor of a type and form, depth first but trying all of an entity's parents
 * before going up from any.
 *
 * @param[out] parent  null if there is none, or if memory ran out, which is recorded
 * @return 0
 */
VYX_API int mda_FindParentByTF(int options, db_ptr entity, int32_t tf, db_ptr *parent);

/** mda_FindParentByTF(), giving all the matching parents of the entity at which it ends. */
VYX_API int mda_FindParentsByTF(int options, db_ptr entity, int32_t tf, int32_t *count,
                                db_ptr **parents);

/** Returns an entity's first parent of a type and form, or null. */
VYX_API db_ptr mda_IsTFAParent(int32_t tf, db_ptr entity);

/** Returns the first entity of a type and form in an array, or null. */
VYX_API db_ptr mda_IsTFInList(int32_t tf, int count, const db_ptr *list);

VYX_END_DECLS

#endif /* VYX_MDA_REFERENCES_H */
