/**
 * @file
 * Models: their records, parameters, events and tolerances.
 */
#ifndef VYX_MDA_MODEL_H
#define VYX_MDA_MODEL_H

#include <vyx/ddf.h>
#include <vyx/dof.h>
#include <vyx/mda/base.h>
#include <vyx/mda/tables.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Options of a model
 * @{ */
#define MDA_KEEP_CUR_MODEL   0x1 /**< The current model, if there is one, stays current. */
#define MDA_MEMORY_ONLY      0x2 /**< No swap file and no cache. */
#define MDA_NO_DELAYED_WRITE 0x4 /**< Store an entity at each final unlock, not at eviction. */
/** @} */

/** @name Events
 * @{ */
#define MDA_EVENT_MODIFIED 1 /**< The final unlock of a modified entity. */
#define MDA_EVENT_DELETED  2 /**< An entity is about to be deleted or to lose its number. */
#define MDA_EVENT_CREATED  3 /**< An entity was created. */
#define MDA_EVENT_CHAINS   4 /**< Event numbers lie below this. */
/** @} */

/** @name Bits of MdaDirEntry::status
 * @{ */
#define MDA_STATUS_CACHE_INDEX 0xFF     /**< The cache entry that last held the entity. */
#define MDA_STATUS_RWLOCK      0x200    /**< Locked. */
#define MDA_STATUS_MODIFIED    0x400    /**< Changed since its last final unlock. */
#define MDA_STATUS_DELETED     0x800    /**< The number is on the free chain. */
#define MDA_STATUS_RESERVED    0x1000   /**< The number is taken but has no entity. */
#define MDA_STATUS_INVALID     0x2000   /**< The final unlock is to drop the image. */
#define MDA_STATUS_NEW         0x4000   /**< Created and not yet announced. */
#define MDA_STATUS_NEEDFLUSH   0x8000   /**< The image differs from the stored copy. */
#define MDA_STATUS_LOCK_COUNT  0xFF0000 /**< The number of locks. */
#define MDA_STATUS_LOCK_SHIFT  16       /**< Where that number starts. */
/** @} */

#define MDA_CACHE_SIZE  32   /**< Unlocked entities that a swapping model keeps in memory. */
#define MDA_NAME_SIZE   192  /**< Bytes in a model's name, with its NUL. */
#define MDA_NOT_WRITTEN (-1) /**< MdaDirEntry::Dloc of an entity that the swap file lacks. */

/** Is told of a step in a model's life. */
typedef int (*MdaModelCallback)(int options, int model);

/** Is told that a model has become current. Its result is ignored. */
typedef int (*MdaCurrentModelCallback)(int model);

/**
 * Is told of an event. Its result is ignored.
 *
 * It may lock, read, change and unlock the entity, which announces nothing further.
 */
typedef int (*MdaEventCallback)(int event, db_ptr *entity);

/** One registration of an event callback. */
typedef struct MdaCallbackNode {
  MdaEventCallback function;    /**< The callback. */
  struct MdaCallbackNode *next; /**< The one registered after it. */
} MdaCallbackNode;

/** The state of one entity number. */
typedef struct MdaDirEntry {
  void *Mloc; /**< The image, or NULL while it is not in memory. */
  /** The stored copy: an offset in the swap file, or in a memory-only model an address or 0. Of a
   * deleted number, the next on the free chain. */
  int64_t Dloc;
  int32_t tf;      /**< The type and form. */
  uint32_t status; /**< See #MDA_STATUS_RWLOCK and its neighbours. */
} MdaDirEntry;

/** One place in a model's cache. The places are chained from least to most recently used. */
typedef struct MdaCacheEntry {
  db_ptr entity;    /**< Null when empty. */
  int16_t previous; /**< -1 at the head. */
  int16_t next;     /**< -1 at the tail. */
} MdaCacheEntry;

/** A named tolerance. */
typedef struct MdaTolerance {
  char name[32]; /**< Case matters. */
  double value;  /**< Any value. */
} MdaTolerance;

/** A model. Clients may read it, and set `save_version`, the callbacks and the client words. */
typedef struct MdaModelRec {
  int32_t in_use;                     /**< Whether the slot holds a model. */
  char name[MDA_NAME_SIZE];           /**< As in MdaModelParams. */
  uint8_t want_backptrs;              /**< Whether references to its entities are recorded. */
  uint8_t swap_stats;                 /**< As in MdaModelParams. */
  int32_t swap_pages;                 /**< As in MdaModelParams. */
  int32_t swap_page_size;             /**< As in MdaModelParams. */
  MdaAppData *backptrs;               /**< MdaParentRec records, or NULL. */
  DdfRecord *ddf;                     /**< The schema. */
  OtmTreeHdr *cfg_tree;               /**< As in MdaModelParams. */
  MdaDirEntry **dir_pages;            /**< The directory, in pages of #MDA_PAGE_ENTRIES. */
  int64_t dir_last;                   /**< The highest number that the pages cover. */
  int64_t next_number;                /**< The lowest number never handed out. */
  int64_t dir_slots;                  /**< The capacity of `dir_pages`. */
  MdaCacheEntry *cache;               /**< NULL in a memory-only model. */
  int32_t cache_size;                 /**< #MDA_CACHE_SIZE, or 0. */
  int16_t cache_head;                 /**< The place to be reused next, or -1. */
  int16_t cache_tail;                 /**< The place used last, or -1. */
  int64_t free_chain;                 /**< The number deleted last, or 0. */
  DofFile *swap_file;                 /**< NULL in a memory-only model. */
  MdaEntityListSet *entity_lists;     /**< The live entities, one list for each TFI. */
  int64_t live_count;                 /**< How many there are. */
  uint32_t options;                   /**< As given at allocation. */
  double default_tol;                 /**< The value of an unknown tolerance: 2^-52. */
  OtmTreeHdr *tol_tree;               /**< MdaTolerance objects by name. */
  uint64_t client1;                   /**< The client's own. */
  uint64_t client2;                   /**< The client's own. */
  MdaModelCallback on_alloc;          /**< As in MdaModelParams. */
  MdaModelCallback on_before_restore; /**< As in MdaModelParams. */
  MdaModelCallback on_after_restore;  /**< As in MdaModelParams. */
  MdaModelCallback on_free;           /**< As in MdaModelParams. */
  MdaCurrentModelCallback on_current; /**< As in MdaModelParams. */
  uint64_t client3;                   /**< The client's own. */
  MdaCallbackNode *event_chains[MDA_EVENT_CHAINS]; /**< The callbacks of each event. */
  int32_t save_version; /**< If not 0, the version * 100 + release as which the model is saved. */
} MdaModelRec;

/** What mda_AllocateModel() reads (in) and mda_GetModelInfo() fills (out). */
typedef struct MdaModelParams {
  char name[MDA_NAME_SIZE];           /**< In, out: for mda_GetModelNum(). */
  DdfRecord *ddf;                     /**< In, out: the schema, which must outlive the model. */
  char ddf_name[MDA_NAME_SIZE];       /**< Out. */
  uint8_t want_backptrs;              /**< In, out: record each entity's parents. */
  uint8_t swap_stats;                 /**< In: print the swap file's statistics when it closes. */
  int32_t swap_pages;                 /**< In: page buffers of the swap file, by default 16. */
  int32_t swap_page_size;             /**< In: bytes in each, by default 4096. */
  int32_t ddf_version;                /**< Out: version * 100 + release. */
  OtmTreeHdr *cfg_tree;               /**< In, out: a configuration model's entities; not owned. */
  uint64_t client1;                   /**< In: the client's own. */
  uint64_t client2;                   /**< In: the client's own. */
  MdaModelCallback on_alloc;          /**< In: called once the model stands. */
  MdaModelCallback on_before_restore; /**< In: called before a restore, which not 0 ends. */
  MdaModelCallback on_after_restore;  /**< In: called after it, and gives its result. */
  MdaModelCallback on_free;           /**< In: called while the model still stands. */
  MdaCurrentModelCallback on_current; /**< In: called whenever it becomes current. */
  uint64_t client3;                   /**< In: the client's own. */
  int32_t live_count;                 /**< Out. */
  MdaEntityListSet *entity_lists;     /**< Out: the model's own, one list for each TFI. */
} MdaModelParams;

/** The models by number. Record 0 is never in use. */
VYX_API extern MdaModelRec mda__Model[MDA_MAX_MODELS + 1];

VYX_API extern MdaModelRec *mda__CurModel; /**< The current model, or NULL. */
VYX_API extern int32_t mda__CurModelNum;   /**< Its number, or 0. */

VYX_API extern MdaDirEntry *mda__DirEntry; /**< Not used by the library. */
VYX_API extern int32_t mda__Options;       /**< Not used by the library. */
VYX_API extern int64_t mda__FldVal;        /**< Not used by the library. */
VYX_API extern int64_t mda__LastFldLvl;    /**< Not used by the library. */
VYX_API extern int64_t mda__FldLvl[4];     /**< Not used by the library. */

/** Starts the module with no models; part of vyx_Initialize(). Returns 0. */
VYX_API int mda_Initialize(int options);

/** Frees every model; part of vyx_Terminate(). Returns 0. */
VYX_API int mda_Terminate(int options);

/** Fills in the default of every input parameter. Returns 0. */
VYX_API int mda_GetModelDefaults(int options, MdaModelParams *params);

/**
 * Makes a model in the first free slot and makes it current.
 *
 * @param options     #MDA_KEEP_CUR_MODEL, #MDA_MEMORY_ONLY, #MDA_NO_DELAYED_WRITE
 * @param[out] model  untouched on failure
 * @return 0, #MDA_NO_DDF, #MDA_NO_MORE_MODEL, or the swap file's error
 */
VYX_API int mda_AllocateModel(int options, const MdaModelParams *params, int32_t *model);

/**
 * Drops every entity, locked or not, without events, and starts numbering at 1 again. Settings,
 * tolerances and callbacks stay. Every entity list set of the model, the client's too, is emptied.
 *
 * @return 0, #MDA_INVALID_MODEL, or the error of opening a new swap file, which changes nothing
 */
VYX_API int mda_ClearModel(int options, int model);

/**
 * Frees a model with its entities, locked or not, and deletes its swap file.
 *
 * @param options  passed to MdaModelRec::on_free
 * @return 0 or #MDA_INVALID_MODEL
 */
VYX_API int mda_FreeModel(int options, int model);

/** Fills the output parameters. Returns 0 or, as a warning, #MDA_INVALID_MODEL. */
VYX_API int mda_GetModelInfo(int model, MdaModelParams *params);

/** Returns the first model of that name, or 0. */
VYX_API int mda_GetModelNum(const char *name);

/** Stores the first model of that very DDF record, or 0. Returns 0. */
VYX_API int mda_FindModelByDDF(int options, const DdfRecord *ddf, int32_t *model);

/**
 * Makes a model current, and its DDF with it. Does nothing if it is current already.
 *
 * @param model  0 for none, which leaves the current DDF
 * @return 0 or #MDA_INVALID_MODEL
 */
VYX_API int mda_SetCurModel(int model);

/**
 * Adds a callback for an event, to run after those already registered.
 *
 * @return 0, #MDA_INVALID_MODEL, #MDA_INVALID_ARG or #MDA_NULL_MEMPTR
 */
VYX_API int mda_SetCallBack(int options, int model, int event, MdaEventCallback callback);

/**
 * Removes a callback's first registration for an event.
 *
 * @return 0, #MDA_INVALID_MODEL, #MDA_INVALID_ARG or #MDA_CALLBACK_NOT_FOUND
 */
VYX_API int mda_ClearCallBack(int options, int model, int event, MdaEventCallback callback);

/** Sets a tolerance. The first 31 characters of its name count. A failure is only recorded. */
VYX_API void mda_SetTol2(int model, const char *name, double value);

/** Returns a tolerance, or MdaModelRec::default_tol for an unknown name. */
VYX_API double mda_GetTol2(int model, const char *name);

VYX_END_DECLS

#endif /* VYX_MDA_MODEL_H */
