/**
 * @file
 * Saved models: a model as a text file, from which it comes back under the same entity numbers.
 *
 *     BEGIN_MODEL 1 sample 3 2
 *     #5 = point(1.0,2.5,-0.3333333333333333,1:6);
 *     #6 = marker(0,NULL, ,-7,
 *        "a \"text\"");
 *     END_MODEL 1
 *
 * The header gives the model's number and its DDF's name, version and release. A record gives an
 * entity's number, its type's name, and its values in the order of a traversal:
 *
 * | field | written as |
 * |---|---|
 * | integer, character, count | a signed decimal number |
 * | float, double | 16 significant digits, `inf` or `nan` |
 * | string | on a new line between double quotes, with `\` before each `"` and `\` |
 * | pointer | `NULL`, or `model:number` |
 * | union | its tag, then the member |
 * | unsized array | its number of elements, then the elements |
 * | empty or null pointer array | one blank |
 * | let | nothing |
 *
 * What does not come back as it was: a double may change in its last bits, an empty vstring or
 * array becomes null, a pointer into another model becomes null, and each entity is its own origin.
 * Types that share a name all come back as the first of them.
 *
 * One save or restore runs at a time. Its model is current meanwhile.
 */
#ifndef VYX_MDA_FILE_H
#define VYX_MDA_FILE_H

#include <stdio.h>

#include <vyx/ddf.h>
#include <vyx/mda/base.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Options
 * @{ */
#define MDA_SKIP_FILE 0x40000  /**< Return 0 at once, having done nothing. */
#define MDA_OVERWRITE 0x200000 /**< Save even if the file exists. */
/** @} */

#define MDA_SM_STACK_SIZE     11    /**< Entries of #mda__SMStack. */
#define MDA_SM_WRITE_BUF_SIZE 160   /**< Bytes at #mda__SMBuf during a save. */
#define MDA_SM_READ_BUF_SIZE  32768 /**< Bytes at #mda__SMBuf during a restore. */

/** A structure or union that is being written or read. */
typedef struct MdaSMStackEntry {
  DdfField *field;   /**< Its record; NULL in the bottom entry. */
  int32_t remaining; /**< The ends of elements to come before the entry is popped. */
} MdaSMStackEntry;

/** @name The state of the running save or restore
 * @{ */
VYX_API extern FILE *mda__SMFile;          /**< The open file. */
VYX_API extern const char *mda__SMName;    /**< Its name, for messages. */
VYX_API extern char *mda__SMBuf;           /**< The value being written, or the text read ahead. */
VYX_API extern char *mda__SMBufPtr;        /**< The cursor in it. Text read ahead ends at a NUL. */
VYX_API extern int32_t mda__SMCurCol;      /**< The column that the writer has reached. */
VYX_API extern int32_t mda__SMNumFields;   /**< The values written so far in this record. */
VYX_API extern int32_t *mda__SMModels;     /**< The models to which pointers may refer. */
VYX_API extern int32_t mda__SMNumModels;   /**< How many there are: 1. */
VYX_API extern OtmTreeHdr *mda__SMTree;    /**< The #db_ptr values to save, or NULL for all. */
VYX_API extern int32_t mda__SMError;       /**< The status. */
VYX_API extern int32_t mda__cur_dbver_rev; /**< The file's `version * 100 + release`; see below. */

/** The open structures and unions, above a bottom entry that stands for none. */
VYX_API extern MdaSMStackEntry mda__SMStack[MDA_SM_STACK_SIZE];
VYX_API extern MdaSMStackEntry *mda__SMStackPtr; /**< The innermost of them. */
/** @} */

/**
 * Writes every live entity of a model, with the system's line ends.
 *
 * #mda__cur_dbver_rev becomes MdaModelRec::save_version. Unless that is 0, the file is of that
 * version and lacks the later fields, with all that they contain. A pointer into another model
 * gives the warning #MDA_CROSS_MODEL_PTR.
 *
 * The text goes to a new file that only its owner may open, beside the file named, or beside the
 * file that a link of that name leads to. Once it is complete and on the disk, it takes that file's
 * place in one step, with its permissions. After a failure the new file is gone, and whatever had
 * the name stays as it was. A device or a pipe of that name is written directly.
 *
 * @param options      #MDA_SKIP_FILE, #MDA_OVERWRITE
 * @param model_count  ignored: only `models[0]` is saved
 * @return 0, #MDA_INVALID_MODEL, #MDA_FILE_EXISTS, #MDA_OPEN_ERR, #UGN_FILE_WRITE_ERROR,
 *         #UGN_FILE_CLOSE_ERROR, #MDA_NO_MORE_PTR for an entity number beyond 32 bits,
 *         #MDA_UNSAVABLE_ARRAY for a null array of structures that the file could not tell from an
 *         element, or an error of locking or traversing
 */
VYX_API int mda_SaveModel(int options, const char *file_name, int model_count,
                          const int32_t *models);

/**
 * Saves some entities and all that they reach, as far as those lie in the model of the first.
 *
 * @param options  #MDA_SKIP_FILE, #MDA_OVERWRITE
 * @return as mda_SaveModel(); or, with nothing written, #MDA_INVALID_ARG for a count below 1,
 *         #MDA_NULL_MEMPTR, #MDA_TREE_ERR, a listed entity's failure, #MDA_STOP after that of a
 *         reached one, or #VYX_CLEANUP_ERR if unlocking then fails too
 */
VYX_API int mda_SaveEntities(int options, const char *file_name, int count, const db_ptr *entities);

/**
 * Reads a saved model, with either kind of line end, into an empty model of the same DDF. Then it
 * turns the model's back pointers on and builds them.
 *
 * Numbers that the file skips become reserved. A pointer to a number that the file lacks is kept,
 * and names no entity. Fields later than the file's version, which #mda__cur_dbver_rev becomes,
 * stay zero-filled. An older version, or another release, gives a warning. Lines that are no
 * record, and values beyond a type's last field, are passed over.
 *
 * After a failure the entities read so far stay, and one whose record failed stays locked. Discard
 * them with mda_ClearModel() or mda_FreeModel().
 *
 * @param options      #MDA_SKIP_FILE
 * @param model_count  ignored: the file goes into `models[0]`
 * @return 0, #MDA_INVALID_MODEL, #MDA_MODEL_NOT_EMPTY, #MDA_OPEN_ERR, #MDA_INCORRECT_DBNAME,
 *         #MDA_NEWER_DBVERSION, #MDA_UNKNOWN_NAME, #MDA_PTR_ALREADY_CREATED for a number that comes
 *         twice, #MDA_FILE_READ_ERR for a file that is malformed or lacks its last line, or the
 *         result of MdaModelRec::on_before_restore or MdaModelRec::on_after_restore
 */
VYX_API int mda_RestoreModel(int options, const char *file_name, int model_count,
                             const int32_t *models);

/** The MdaFieldCallback that writes values. Returns 0, and leaves a failure in #mda__SMError. */
VYX_API int mda__FormatField(void *image, int count, int event, void *data, DdfField *field);

/**
 * The MdaFieldCallback that reads values, in a traversal with #MDA_TRAV_ALLOCATE. The cursor stands
 * on the "(" or "," before the next value.
 *
 * @return 0, or #MDA_STOP with the failure in #mda__SMError
 */
VYX_API int mda__ParseField(void *image, int count, int event, void *data, DdfField *field);

VYX_END_DECLS

#endif /* VYX_MDA_FILE_H */
