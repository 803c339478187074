/**
 * @file
 * Entities: creating, locking, copying, renumbering and deleting them, and their origins.
 */
#ifndef VYX_MDA_ENTITY_H
#define VYX_MDA_ENTITY_H

#include <vyx/ddf.h>
#include <vyx/mda/base.h>
#include <vyx/mda/tables.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Options for creating
 * Bit 0x1 has opposite senses in the two functions that take it.
 * @{ */
#define MDA_LEAVE_UNLOCKED 0x1     /**< mda_AllocateEntity2(): do not lock the entity. */
#define MDA_KEEP_LOCKED    0x1     /**< mda_CreateEntity(): lock the entity. */
#define MDA_SET_BACKPTRS   0x2     /**< Record it as the parent of all that it refers to. */
#define MDA_DEFAULT_FIELDS 0x4     /**< Fill in the DDF's defaults. */
#define MDA_USE_DBPTR      0x80000 /**< Take the reserved number that is passed in. */
/** @} */

/** @name Options for unlocking
 * @{ */
#define MDA_MODIFIED     0x1 /**< The image was changed. Without this, changes may be lost. */
#define MDA_INVALIDATE   0x2 /**< Go back to the stored copy, if there is one. */
#define MDA_DELETE       0x4 /**< Delete the entity, if this unlock is the final one. */
#define MDA_FORCE_UNLOCK 0x8 /**< Act as the final unlock, though other locks remain. */
/** @} */

/** @name Options for deleting
 * @{ */
#define MDA_KEEP_IMAGE          0x1     /**< A resident image becomes the caller's. */
#define MDA_IGNORE_PARENTS      0x2     /**< Delete even what is still referenced. */
#define MDA_NO_BACKPTR_UPDATE   0x4     /**< Touch no parent record, its own or its children's. */
#define MDA_KEEP_PARENT_RECORD  0x8     /**< Keep its own parent record. */
#define MDA_DELETE_ALL_CHILDREN 0x10    /**< Delete shared children too. */
#define MDA_KEEP_RESERVED       0x80000 /**< Leave the number reserved. */
/** @} */

/** @name Other options
 * @{ */
#define MDA_COPY_NESTED   0x1 /**< mda_CopyEntity2(): acts as #MDA_COPY_REGISTER. */
#define MDA_COPY_REGISTER 0x2 /**< mda_CopyEntity2(): make the copy a locked entity. */
#define MDA_FORCE_ORIG    0x1 /**< Replace an origin that was set before. */
#define MDA_SWAP_KEEP     0x1 /**< mda__SwapToDisk(): the image stays in memory. */
/** @} */

/**
 * Decides about one element, null or not, of a pointer field that is being copied.
 *
 * @param[out] replacement  what the copy refers to if the result is 0; at first null
 * @return not 0 to copy the referenced entity too
 */
typedef int (*MdaCopyFilter)(db_ptr reference, db_ptr *replacement);

/** An entity and its copy. */
typedef struct MdaCopyPair {
  db_ptr source; /**< The key. */
  db_ptr copy;   /**< In the target model. */
} MdaCopyPair;

VYX_API extern OtmTreeHdr *mda__CopyTree; /**< MdaCopyPair objects of the running copy, or NULL. */
VYX_API extern MdaCopyPair *mda__TmpNode; /**< The pair last found there, or NULL. */

/**
 * NULL, or a side table of the source model whose #db_ptr records name copies. mda_CopyEntity2()
 * reuses those that are live instead of copying a referenced entity again, and records its own.
 */
VYX_API extern MdaAppData *mda__EntityTrackingData;

VYX_API extern void *mda__TmpEnt;  /**< The image from which an origin's number was last read. */
VYX_API extern int32_t mda__TmpRC; /**< The result of locking it. */

/** @name Numbers
 * @{ */

/** Returns 1 if a #db_ptr names a live entity, else 0. */
VYX_API int mda_IsValidDbptr(db_ptr entity);

/** Returns 1 if the entity was deleted and its number not used again, else 0. */
VYX_API int mda_IsDeleted(db_ptr entity);

/**
 * Takes a number for later use with #MDA_USE_DBPTR or mda_ReplaceDbptr(). Other entities may refer
 * to it meanwhile.
 *
 * @return 0, #MDA_INVALID_MODEL or #MDA_NO_MORE_PTR
 */
VYX_API int mda_ReserveEntity2(int options, int model, db_ptr *entity);

/**
 * Hands out the number deleted last, with clean side-table records, or else a new one.
 *
 * @return as mda_ReserveEntity2()
 */
VYX_API int mda__AllocatePtr(int model, db_ptr *entity);

/**
 * Moves an unlocked entity to a reserved number of its model, announcing it as modified and deleted
 * under the old one.
 *
 * Its children learn the new number. Its parents and side-table records stay with the old until
 * that is handed out again: redirect the parents with mda_GetParents() and mda_ModifyParents(). The
 * old number leaves every entity list set, and the new joins the end of the model's own list.
 *
 * @return 0, #MDA_MODELS_DIFFER, #MDA_ENTITY_NOT_DELETED, #MDA_INVALID_PTR (also for a locked
 *         entity, and for one that the callbacks of the modification delete or clear away) or an
 *         error of mda_DeletePtr(); on failure the entity keeps its number
 */
VYX_API int mda_ReplaceDbptr(int options, db_ptr old_entity, db_ptr new_entity);

/** @} */

/** @name Creating
 * A failed creation leaves no entity behind, and a reserved number reserved.
 * @{ */

/**
 * Creates a zero-filled entity and locks it. Its first final unlock announces the creation.
 *
 * @param options         #MDA_LEAVE_UNLOCKED, #MDA_DEFAULT_FIELDS, #MDA_USE_DBPTR
 * @param[out] image      untouched on failure
 * @param[in,out] entity  read only with #MDA_USE_DBPTR
 * @return 0, #MDA_INVALID_MODEL, #MDA_PTR_ALREADY_CREATED, or #MDA_NO_TF, which is not recorded
 */
VYX_API int mda_AllocateEntity2(int options, int model, int32_t tf, void **image, db_ptr *entity);

/**
 * Makes an image that is not yet an entity, for mda_CreateEntity() or mda_FreeEntity().
 *
 * @param options     #MDA_DEFAULT_FIELDS
 * @param[out] image  untouched on failure
 * @return 0, #MDA_INVALID_MODEL, or #MDA_NO_TF, which is not recorded
 */
VYX_API int mda_MallocEntity2(int options, int model, int32_t tf, void **image);

/** Allocates a zero-filled image, header included, of a type's size. Returns 0 or #MDA_NO_TF. */
VYX_API int mda__MallocEntity(int options, const DdfRecord *ddf, int32_t tf, void **image);

/**
 * Registers an image in the model that its header names, and announces the creation.
 *
 * On success the image is the model's. On failure it is still the caller's, and a creation that
 * had been announced is announced as deleted, once the image is the caller's again and while the
 * number is still reserved. Without #MDA_KEEP_LOCKED or #MDA_SET_BACKPTRS the entity stays in
 * memory until it has once been locked and unlocked.
 *
 * @param options         #MDA_KEEP_LOCKED, #MDA_SET_BACKPTRS, #MDA_USE_DBPTR
 * @param[in,out] entity  read only with #MDA_USE_DBPTR
 * @return 0, #MDA_NULL_MEMPTR, #MDA_INVALID_MODEL, #MDA_NO_TF, #MDA_PTR_ALREADY_CREATED or
 *         #MDA_PAR_LIST_ERR
 */
VYX_API int mda_CreateEntity(int options, void *image, db_ptr *entity);

/** Gives every field its default and every union its first member. Fails as a traversal does. */
VYX_API int mda_DefaultEntity(int options, void *image);

/** The MdaFieldCallback of mda_DefaultEntity(). Returns 0. */
VYX_API int mda__DefaultEntity(void *image, int count, int event, void *data, DdfField *field);

/** @} */

/** @name Locking
 * @{ */

/**
 * Pins an entity in memory, reading it from the swap file if need be.
 *
 * Locks nest. The image stays valid until the matching mda_UnlockEntity().
 *
 * In a model with #MDA_NO_DELAYED_WRITE, where #MDA_INVALIDATE goes back to the stored copy, the
 * first lock of an entity whose store failed at its last unlock stores it first. If that fails
 * again, the lock fails and the entity stays as it was.
 *
 * @param[out] image  the entity's image; NULL on failure
 * @return 0, #MDA_INVALID_PTR, #MDA_TOO_MANY_LOCKS, or the swap file's error
 */
VYX_API int mda_LockEntity(int options, db_ptr entity, void **image);

/**
 * Releases one lock. The final unlock announces a creation or modification and puts the entity in
 * the cache, from which it evicts the entity least recently used.
 *
 * If a write fails, the lock is released all the same and nothing is lost. An entity that could not
 * be stored waits in memory, outside the cache; every later final unlock in the model stores the
 * waiting entities that it can, so the cache's bound holds again once the disk has room. Only the
 * failure to store the unlocked entity itself, in a model with #MDA_NO_DELAYED_WRITE, is returned;
 * that of evicting another is left on the error stack.
 *
 * @param options  #MDA_MODIFIED, #MDA_INVALIDATE, #MDA_DELETE, #MDA_FORCE_UNLOCK
 * @return 0 (also when there was no lock), #MDA_INVALID_PTR, #MDA_NOLONGER_SUPPORTED with the lock
 *         still held, the swap file's error, or that of the deletion
 */
VYX_API int mda_UnlockEntity(int options, db_ptr entity);

/** Marks a locked entity as changed. Returns 0, #MDA_INVALID_PTR or #MDA_NOT_RWLOCKED. */
VYX_API int mda_MarkEntityModified(int options, db_ptr entity);

/**
 * Gives an entity's type and form without locking it.
 *
 * @return 0 or #MDA_INVALID_PTR; then, and for #MDA_NULL_PTR, the halves of #DDF_NO_TF are stored
 */
VYX_API int mda_ReadTypeForm(db_ptr entity, int32_t *type, int32_t *form);

/**
 * Changes the type of a locked entity or an unregistered image. Its bytes stay as they are.
 *
 * @return 0, #MDA_NO_TF, #MDA_NOT_RWLOCKED, or #MDA_INVALID_ARG if the image is too small for the
 *         type; on failure nothing changes
 */
VYX_API int mda_SetTF(void *image, int32_t tf);

/** Evicts the entity in one place of a model's cache. On failure it stays there. */
VYX_API int mda__FlushCache(int model, int16_t index);

/**
 * Stores a resident entity and frees its image. A memory-only model keeps the image itself as the
 * stored copy. On failure the entity stays resident and in need of flushing.
 *
 * @param options  #MDA_SWAP_KEEP
 * @return 0, #MDA_INVALID_PTR, #MDA_NULL_MEMPTR, #MDA_BAD_MBLOCK, or the swap file's error
 */
VYX_API int mda__SwapToDisk(int options, db_ptr entity);

/**
 * Makes a new image from an entity's stored copy. An image that was resident becomes the caller's.
 *
 * @return the image, now in MdaDirEntry::Mloc, or NULL on failure
 */
VYX_API void *mda__SwapFromDisk(int options, db_ptr entity);

/** @} */

/** @name Copying
 * The target model must have the very DDF record of the source, else #MDA_INVALID_MODEL.
 * @{ */

/**
 * Clones an image with its strings and arrays. References stay as they are.
 *
 * @param[out] copy  an unregistered image of `model`, the caller's; untouched on failure
 * @return 0, #MDA_NULL_MEMPTR, #MDA_INVALID_MODEL or #MDA_BAD_MBLOCK
 */
VYX_API int mda_DuplicateEntity2(int options, int model, const void *image, void **copy);

/**
 * Copies an entity and, once each, all that it reaches. The copies of those become entities of
 * `model`, with back pointers.
 *
 * After a failure no lock is left. The copies registered so far stay, with null for the references
 * that were not reached.
 *
 * @param options    #MDA_COPY_REGISTER
 * @param filter     NULL copies everything
 * @param image      a locked or unregistered image
 * @param[out] copy  an unregistered image, the caller's, or with #MDA_COPY_REGISTER a locked
 *                   entity; untouched on failure
 * @return 0, #MDA_TREE_ERR, or an error of duplicating, creating or locking
 */
VYX_API int mda_CopyEntity2(int options, int model, MdaCopyFilter filter, const void *image,
                            void **copy);

/** @} */

/** @name Deleting
 * @{ */

/** Frees an unregistered image with its strings and arrays. Returns 0 or #MDA_NULL_MEMPTR. */
VYX_API int mda_FreeEntity(int options, void *image);

/**
 * Deletes an entity, locked or not. Its number is the next to be handed out.
 *
 * @param options  #MDA_KEEP_IMAGE, #MDA_IGNORE_PARENTS, #MDA_NO_BACKPTR_UPDATE,
 *                 #MDA_KEEP_PARENT_RECORD, #MDA_KEEP_RESERVED
 * The entity leaves every entity list set of its model. Room in the swap file that cannot be
 * released now, on a full disk, is released by a later final unlock in the model.
 *
 * @return 0, #MDA_INVALID_PTR, #MDA_HAS_PARENTS or an error of mda_DeleteBackPtrs()
 */
VYX_API int mda__FreePtr(int options, db_ptr entity);

/**
 * Deletes an entity and, children first, all that only it reaches. Its parent's reference becomes
 * null. An entity with two or more parents is left alone, and references inside sub-entities are
 * not followed.
 *
 * In a model without back pointers nothing seems shared, so all that is reached goes.
 *
 * @param options  #MDA_IGNORE_PARENTS, for the entity itself, or #MDA_DELETE_ALL_CHILDREN
 * @return 0 (also for #MDA_NULL_PTR), the entity's own failure, or #MDA_STOP after a child's
 */
VYX_API int mda_DeepDeleteEntity(int options, db_ptr entity);

/** @} */

/** @name Origins
 * @{ */

/** Gives the entity from which an entity was made. `orig` is untouched if locking fails. */
VYX_API int mda_ReadOrigDbptr(int options, db_ptr entity, db_ptr *orig);

/** Sets an image's origin, if it is still its own or with #MDA_FORCE_ORIG. Returns 0. */
VYX_API int mda_SetOrigDbptr(int options, void *image, db_ptr orig);

/** mda_SetOrigDbptr() under a lock. The entity counts as modified either way. */
VYX_API int mda_WriteOrigDbptr(int options, db_ptr entity, db_ptr orig);

/**
 * Writes what the source format calls an entity's origin. The name of the origin's DDF chooses the
 * format, and is compared exactly, so case matters:
 *
 * - "iges", or a name that begins with "automotive_design" or
 *   "ap203_configuration_controlled_3d_design" for STEP: the origin's first field, in decimal. That
 *   field must be a 32-bit integer, the entity's number in its file.
 * - "dxfi" for DXF or "vdaf" for VDAFS: the origin's first field, which must be a vstring or a
 *   fixed string, the entity's handle or name.
 * - Any other name: the origin's entity number in its model, in decimal.
 *
 * No origin gives the empty text.
 *
 * @param[out] text  with room for that field, or for 12 characters with a number; untouched if the
 *                   entity or its origin cannot be read
 * @return 0
 */
VYX_API int mda_OrigEntityID(int options, db_ptr entity, char *text);

/** @} */

VYX_END_DECLS

#endif /* VYX_MDA_ENTITY_H */
