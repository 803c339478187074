/**
 * @file
 * Side tables and entity lists: data kept about entities, outside their images.
 *
 * Both belong to whoever allocated them, and may be freed before or after their model. Deleting an
 * entity zeroes its record in every side table of its model. An entity that goes away (deleted,
 * renumbered, or cleared with its model) first leaves every list set of its model, so the rest of
 * each list stays whole; freeing the model empties its sets.
 */
#ifndef VYX_MDA_TABLES_H
#define VYX_MDA_TABLES_H

#include <vyx/mda/base.h>
#include <vyx/olm.h>

VYX_BEGIN_DECLS

/** Records in one page of a side table, and entries in one page of a model's directory. */
#define MDA_PAGE_ENTRIES 2048

/** @name Flags of a side table
 * Without either, a record is undefined until it is written.
 * @{ */
#define MDA_APPDATA_ZERO    0x10000 /**< Records start as zero bytes. */
#define MDA_APPDATA_NULLPTR 0x20000 /**< Records of one #db_ptr start as #MDA_NULL_PTR. */
/** @} */

/** A side table: one record for each entity number of a model, in pages allocated on first use. */
typedef struct MdaAppData {
  int64_t top_page;    /**< The highest page allocated so far. */
  int32_t page_slots;  /**< The length of `pages`. */
  int32_t page_bytes;  /**< Bytes in one page. */
  int32_t per_page;    /**< #MDA_PAGE_ENTRIES. */
  int32_t record_size; /**< Bytes in one record. */
  uint32_t flags;      /**< As given at allocation. */
  int32_t model;       /**< The model whose entities address the table. */
  void **pages;        /**< NULL for a page not yet allocated. */
} MdaAppData;

/** An entry of #mda__AppDataList. */
typedef struct MdaAppDataRef {
  MdaAppData *table; /**< A side table. */
  int32_t model;     /**< Its model. */
} MdaAppDataRef;

/** An entity's neighbours in its list; both null if it is alone or in none. */
typedef struct MdaListLink {
  db_ptr next; /**< The later one. */
  db_ptr prev; /**< The earlier one. */
} MdaListLink;

/**
 * Lists of entities in order of addition; an entity is in at most one. Arrays go by list. Only
 * mda_AllocateEntityList2() makes a set: the library keeps more about it than these fields.
 */
typedef struct MdaEntityListSet {
  MdaAppData *links;   /**< MdaListLink records. */
  db_ptr *first;       /**< Null for an empty list. */
  db_ptr *cursor;      /**< What mda_CycleEntityList() gives next. Copy `first` here to rewind. */
  db_ptr *before_last; /**< The predecessor of `last`. */
  db_ptr *last;        /**< Null for an empty list. */
  int32_t *count;      /**< Entities in the list. */
  int32_t n_lists;     /**< The length of the arrays. */
  uint32_t options;    /**< As given at allocation; not interpreted. */
} MdaEntityListSet;

/** Every side table, as MdaAppDataRef objects. */
VYX_API extern OlmListHdr *mda__AppDataList;

/**
 * Makes a side table, to be released with mda_FreeAppData().
 *
 * @param record_size  from 1 to just under 1 MiB
 * @param[out] table   NULL on failure
 * @return 0, #MDA_INVALID_MODEL or #MDA_INVALID_ARG
 */
VYX_API int mda_AllocateAppData2(int flags, size_t record_size, int model, MdaAppData **table);

/** Frees a side table. Returns 0 or #MDA_NULL_MEMPTR. */
VYX_API int mda_FreeAppData(MdaAppData *table);

/**
 * Copies out the record of an entity number, which need not be in use.
 *
 * @return 0, #MDA_NULL_MEMPTR, #MDA_NO_MORE_PTR, or #MDA_INVALID_PTR for null or another model
 */
VYX_API int mda_ReadAppData(MdaAppData *table, db_ptr entity, void *record);

/** Copies a record in. Fails as mda_ReadAppData() does, but ignores #MDA_NULL_PTR. */
VYX_API int mda_WriteAppData(MdaAppData *table, db_ptr entity, const void *record);

/** Allocates a page unless it exists. Returns 0, or #MDA_NO_MORE_PTR from page 2^30 on. */
VYX_API int mda__ExpandAppData(MdaAppData *table, int64_t page);

/**
 * Zeroes an entity's record in every side table of its model.
 *
 * @param options  #MDA_NO_BACKPTR_UPDATE or #MDA_KEEP_PARENT_RECORD spares its parent record
 * @return 0
 */
VYX_API int mda__ZeroAppData(int options, db_ptr entity);

/** Stores a value in `count` elements. Returns 0. */
VYX_API int mda__FillPtr(int count, db_ptr value, db_ptr *array);

/**
 * Makes a set of empty lists, to be released with mda_FreeEntityList().
 *
 * @param[out] set  NULL on failure
 * @return 0, #MDA_INVALID_MODEL or #MDA_INVALID_ARG
 */
VYX_API int mda_AllocateEntityList2(int options, int n_lists, int model, MdaEntityListSet **set);

/** Frees a set, which may be NULL. Returns 0. */
VYX_API int mda_FreeEntityList(MdaEntityListSet *set);

/**
 * Appends an entity. A cursor that has reached the end stays there.
 *
 * @return 0, #MDA_INVALID_ARG, #MDA_INVALID_PTR, #MDA_MALLOC_ERR, or #MDA_DUPLICATE_ENTLIST_ENTRY,
 *         which is printed at once, if the entity is in any list of the set
 */
VYX_API int mda_AddToEntityList(MdaEntityListSet *set, int list, db_ptr entity);

/**
 * Removes an entity if it is in the list, and changes nothing otherwise. A cursor that stands on
 * it moves to the next.
 *
 * @return 0, #MDA_INVALID_ARG or #MDA_INVALID_PTR
 */
VYX_API int mda_RemoveFromEntityList(MdaEntityListSet *set, int list, db_ptr entity);

/**
 * Gives the entity at the list's cursor and advances the cursor.
 *
 * @param[out] entity  #MDA_NULL_PTR at the end
 * @return 0, #MDA_END_OF_LIST until the caller rewinds, or #MDA_INVALID_ARG
 */
VYX_API int mda_CycleEntityList(MdaEntityListSet *set, int list, db_ptr *entity);

VYX_END_DECLS

#endif /* VYX_MDA_TABLES_H */
