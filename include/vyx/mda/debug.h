/**
 * @file
 * Consistency checks, dumps and a console editor, for use while debugging a client.
 *
 * Their text goes to #mda__DbgFile. Messages that are *printed* go there at once, through
 * mpm__IssueError(), which also empties the error stack. Given model 0, #MDA_NULL_PTR, a NULL image
 * or a NULL text, a function returns 0 and does nothing.
 *
 * A chain of blocks is followed only as far as its headers can be trusted. A block whose header is
 * damaged, or whose link leads back into the chain, counts as bad and ends the walk.
 */
#ifndef VYX_MDA_DEBUG_H
#define VYX_MDA_DEBUG_H

#include <stdio.h>

#include <vyx/ddf.h>
#include <vyx/mda/base.h>

VYX_BEGIN_DECLS

/** @name Options of mda_DbgCheckAllModels()
 * @{ */
#define MDA_DBG_SUMMARY 0x1     /**< Print each model's name and its numbers of entities. */
#define MDA_DBG_SKIP    0x40000 /**< Return 0 at once, having done nothing. */
/** @} */

/** @name Values of #mda__EditMode
 * @{ */
#define MDA_EDIT_ASK    0 /**< Read a line for each element. */
#define MDA_EDIT_NEXT   1 /**< Read nothing until the next field. */
#define MDA_EDIT_DONE   2 /**< Read nothing more; the prompts are still printed. */
#define MDA_EDIT_CANCEL 3 /**< Stop. */
/** @} */

#define MDA_DBG_MAX_DBLOCK 100000 /**< A stored block of more bytes draws a warning. */
#define MDA_DBG_MAX_SAVED  32     /**< Entities that mda_DbgSaveEntities() takes from its text. */

VYX_API extern FILE *mda__DbgFile;    /**< Standard output after start-up; never NULL. */
VYX_API extern int32_t mda__EditMode; /**< The editor's state: #MDA_EDIT_ASK and its like. */

/** @name Checks
 * @{ */

/**
 * mda_DbgCheckBackPtrs() of each model in use.
 *
 * @param options  #MDA_DBG_SUMMARY, #MDA_DBG_SKIP
 * @return 0 or the first failure
 */
VYX_API int mda_DbgCheckAllModels(int options);

/**
 * Prints each difference between a model's recorded back pointers and the pointer fields of all
 * models. The records stay as they are. A model without a back-pointer table gets a note instead.
 *
 * @param options  #MDA_ALL_MODELS compares every model in use, provided that `model` has a table
 * @return 0, #MDA_BAD_BACKPTRS, which is not recorded, or an error of mda_SetBackPtrs()
 */
VYX_API int mda_DbgCheckBackPtrs(int options, int model);

/** mda_DbgCheckEntity() of each live entity. Returns 0 or #MDA_INVALID_MODEL, which is printed. */
VYX_API int mda_DbgCheckModel(int options, int model);

/**
 * Checks an entity's blocks in the swap file and, if those are sound, its blocks in memory. It
 * takes no lock and leaves the cache alone, so that nothing damaged is written or freed.
 *
 * @return 0, so that it can serve as an MdaEntityCallback
 */
VYX_API int mda_DbgCheckEntity(db_ptr entity);

/**
 * Checks an entity's blocks in the swap file, if it has any, and prints the first fault.
 *
 * @return 0, #MDA_DBG_BADBLOCKNUM, #MDA_DBG_BADPTRNUM, #MDA_DBG_BADMEMREF for a slot outside its
 *         block, #MDA_BAD_MBLOCK with a file offset for its address, or the swap file's error
 */
VYX_API int mda__DbgCheckEntityDBlocks(int options, db_ptr entity);

/**
 * Prints #MDA_BAD_MBLOCK or #MDA_DBG_BADMEMREF for each fault in an image's chain, whatever its
 * damage. A link is followed only to readable memory that looks like a block, claims no more than
 * the heap gave it and is not in the chain already.
 *
 * @return 0, or #MDA_MALLOC_ERR if a long chain found no room for its examination
 */
VYX_API int mda__DbgCheckEntityMBlocks(int options, void *image);

/**
 * Counts, on standard output, the live entities that have no recorded parent. Names are those of
 * the current DDF, so make the model current first.
 *
 * @param verbosity  above 1 lists them too
 * @param type_name  the one type to consider, or "all"
 * @return 0 or #MDA_INVALID_MODEL
 */
VYX_API int mda_DbgCheckModelIndEntities(int options, int model, int verbosity,
                                         const char *type_name);

/** Returns how many of a model's entities are locked. */
VYX_API int mda_DbgGetLockedCount(int options, int model);

/** @} */

/** @name Dumps
 * @{ */

/**
 * Prints the directory entry of a live, reserved or deleted number. MDA_NULL_PTR prints nothing.
 *
 * @return 0, or #MDA_INVALID_PTR, which is not recorded, for a number that has no entry
 */
VYX_API int mda_DbgDumpDirEntry(int options, db_ptr entity);

/**
 * Prints each occupied place of a model's cache with its directory entry, then the totals. Model 0
 * prints nothing.
 *
 * @return 0, or #MDA_INVALID_MODEL, which is not recorded
 */
VYX_API int mda_DbgDumpCache(int options, int model);

/** Prints the directory entry of each locked entity. */
VYX_API int mda_DbgDumpLocks(int options, int model);

/**
 * Prints an image's chain of blocks, as far as mda__DbgCheckEntityMBlocks() follows it.
 *
 * @return 0, #MDA_DBG_BADMEMREF, which is not recorded, or #MDA_MALLOC_ERR
 */
VYX_API int mda_DbgDumpMBlocks(int options, void *image);

/**
 * Prints a model's tolerances in the order of their names. Model 0 prints nothing.
 *
 * @return 0, or #MDA_INVALID_MODEL, which is not recorded
 */
VYX_API int mda_DbgDumpTols(int options, int model);

/**
 * Prints an entity's origin, type, values and parents, or that it has been deleted.
 *
 * Pointers are followed only into sound blocks of the entity's own chain: a string elsewhere prints
 * as "<INVALID>", and an array elsewhere ends the dump with #MDA_DBG_BADMEMREF.
 *
 * @return 0, or the first error of locking, traversing, unlocking or mda_GetParents()
 */
VYX_API int mda_DbgDumpEntity(int options, db_ptr entity);

/** mda_DbgDumpEntity() of each live entity, whose failures are only recorded. */
VYX_API int mda_DbgDumpModel(int options, int model);

/** Prints a line for each traversal event of an entity, ending where a dump would. Returns 0. */
VYX_API int mda_DbgTraverseEntity(int options, db_ptr entity);

/** The MdaFieldCallback that prints one line for each value. Returns 0. */
VYX_API int mda__DbgPrintField(void *image, int count, int event, void *data, DdfField *field);

/**
 * Counts through an array's subscripts. A call with a field starts afresh and returns NULL. Each
 * call without one returns the next text, such as "[0][2]", which is empty if the field is no
 * array.
 *
 * @param data  as for mda_GetFieldDims()
 * @return at most 31 characters, valid until the next call
 */
VYX_API const char *mda__DbgGetSubs(const DdfField *field, const void *data);

/** @} */

/** @name Saving
 * Each overwrites its file.
 * @{ */

/** mda_SaveModel(), except that #MDA_INVALID_MODEL is printed. */
VYX_API int mda_DbgSaveModel(int options, const char *file_name, int model);

/** mda_SaveEntities() of one entity. */
VYX_API int mda_DbgSaveEntity(int options, const char *file_name, db_ptr entity);

/**
 * mda_SaveEntities() of the first #MDA_DBG_MAX_SAVED live entities that a text lists, if any. What
 * is passed over is reported on standard error.
 *
 * @param text  whole #db_ptr values, decimal or after "0x" hexadecimal, between blanks or commas
 */
VYX_API int mda_DbgSaveEntities(int options, const char *file_name, const char *text);

/** @} */

/** @name The editor
 * @{ */

/**
 * Shows each value of an entity and reads a line for it from standard input, of which 255
 * characters count.
 *
 * | line | effect |
 * |---|---|
 * | blank | the value stays |
 * | beginning with `n` | the rest of the field stays |
 * | beginning with `d`, or the end of input | the rest of the entity stays |
 * | beginning with `c` | cancels, by unlocking with #MDA_INVALIDATE |
 * | a number | the new number; a count resizes its arrays |
 * | a text | an fstring as it stands; a vstring without its first and last characters, the quotes |
 * | `model:number`, or a number in the same model | the new pointer, if live; `0:0` is null |
 *
 * Back pointers follow the edits, and after a cancel the stored copy. After a failure the values
 * entered stay, except for counts whose arrays could not be resized.
 *
 * @return 0; #MDA_NOLONGER_SUPPORTED for a cancel in a model that delays writes, which leaves the
 *         entity edited and locked; or an error of locking, traversing, unlocking or
 *         mda_GetParents()
 */
VYX_API int mda_DbgEditEntity(int options, db_ptr entity);

/**
 * The MdaFieldCallback that edits values, in a traversal with #MDA_TRAV_REALLOC.
 *
 * @return 0, #MDA_STOP after a cancel, or #MDA_MALLOC_ERR for a string that stays as it was
 */
VYX_API int mda__DbgEditField(void *image, int count, int event, void *data, DdfField *field);

/** @} */

VYX_END_DECLS

#endif /* VYX_MDA_DEBUG_H */
