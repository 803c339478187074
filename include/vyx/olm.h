/**
 * @file
 * Module `olm`: doubly linked lists of objects of one size.
 *
 * A list stores copies and hands out pointers to them, which stay valid until the object is
 * removed. A position is #OLM_FIRST, #OLM_LAST, #OLM_CURRENT or a number counted from 1; reaching a
 * numbered position takes linear time and leaves the cycle there. A NULL list gives
 * #OLM_NULLPOINTER unless a comment says otherwise.
 */
#ifndef VYX_OLM_H
#define VYX_OLM_H

#include <stddef.h>
#include <stdint.h>

#include <vyx/export.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define OLM_NOMEMORY        0x20001 /**< Memory ran out. */
#define OLM_INVALIDSIZE     0x20002 /**< A size or count is out of range. */
#define OLM_NULLPOINTER     0x20003 /**< An argument is NULL, or a cycle lost its place. */
#define OLM_INVALIDPOSITION 0x20004 /**< The list has fewer objects. */
#define OLM_SIZENOTEQ       0x20005 /**< Two lists hold objects of different sizes. */
/** @} */

/** @name Positions
 * @{ */
#define OLM_FIRST   (-1) /**< The first object. */
#define OLM_LAST    (-2) /**< The last object. */
#define OLM_CURRENT 0    /**< The object last added, located or cycled to. */
/** @} */

/** Option bits of olm_MergeList(): with either, an empty list is merged like any other. */
#define OLM_MERGE_EMPTY 0x3

/** The links of one object, whose bytes follow this record. */
typedef struct OlmSlot {
  struct OlmSlot *next;     /**< NULL in the last. */
  struct OlmSlot *previous; /**< NULL in the first. */
} OlmSlot;

/** Storage for OlmListHdr::per_block slots. */
typedef struct OlmBlock {
  struct OlmBlock *next; /**< The next older block. */
  OlmSlot *slots;        /**< The first slot. */
} OlmBlock;

/** A list. Callers may read `object_size` and `count`, and set `cycle` and `client`. */
typedef struct OlmListHdr {
  OlmBlock *blocks;    /**< The storage, newest first. */
  OlmSlot *first;      /**< NULL when empty. */
  OlmSlot *last;       /**< NULL when empty. */
  OlmSlot *free;       /**< The chain of unused slots. */
  OlmSlot *current;    /**< See #OLM_CURRENT; may be NULL. */
  int32_t object_size; /**< Bytes in one object. */
  int32_t per_block;   /**< Slots allocated at a time. */
  int32_t slot_size;   /**< Bytes in one slot. */
  int32_t count;       /**< Objects in the list. */
  int32_t cycle;       /**< Objects cycled so far; 0 restarts olm_CycleList(). */
  void *client;        /**< The caller's own; copied with the list, never freed. */
} OlmListHdr;

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int olm_Initialize(int options);

/** Makes a list for olm_DeleteList(), or fails with NULL as olm_InitializeList() does. */
VYX_API OlmListHdr *olm_CreateList(int options, size_t object_size, int per_block, void *client);

/**
 * Makes an empty list in the caller's header, to be released with olm_FreeList().
 *
 * @return 0, #OLM_INVALIDSIZE or #OLM_NOMEMORY
 */
VYX_API int olm_InitializeList(int options, OlmListHdr *list, size_t object_size, int per_block,
                               void *client);

/** Frees the storage. The header must be initialised again before any other use. */
VYX_API int olm_FreeList(int options, OlmListHdr *list);

/** Frees the storage and the header. */
VYX_API int olm_DeleteList(int options, OlmListHdr *list);

/**
 * Inserts a copy of an object and makes it current.
 *
 * #OLM_LAST appends, #OLM_CURRENT inserts before the current object and a position below -2 after
 * it; any other position becomes the new object's. An empty list accepts every position.
 *
 * @param object  NULL leaves the stored bytes for the caller to fill
 * @return the stored copy, or NULL with #OLM_INVALIDPOSITION or #OLM_NOMEMORY
 */
VYX_API void *olm_AddObject(int options, OlmListHdr *list, int position, const void *object);

/**
 * Inserts `count` >= 1 objects, in array order, from a position on.
 *
 * @return 0, #OLM_INVALIDSIZE, or the code of the insertion that failed; earlier ones stay
 */
VYX_API int olm_AddArray(int options, OlmListHdr *list, int position, int count, const void *array);

/** Makes the object at a position current and returns it; NULL if there is none. */
VYX_API void *olm_GetObject(int options, OlmListHdr *list, int position);

/** Returns the next object from first to last, then NULL once, then starts again. */
VYX_API void *olm_CycleList(int options, OlmListHdr *list);

/**
 * Returns the next object from last to first, then NULL once, then starts again.
 *
 * The cycle starts with OlmListHdr::cycle at `count + 1`. A call that finds it at 0 or 1 returns
 * NULL and sets it so.
 */
VYX_API void *olm_RewindList(int options, OlmListHdr *list);

/**
 * Removes an object and restarts the cycle. If it was current, its successor becomes current, or
 * else its predecessor.
 *
 * @return 0, or #OLM_INVALIDPOSITION when there is no such object, also at the first, last or
 *         current position of an empty list
 */
VYX_API int olm_RemoveObject(int options, OlmListHdr *list, int position);

/** Removes every object and keeps the storage. */
VYX_API int olm_RemoveAll(int options, OlmListHdr *list);

/** Returns a new list with the same objects and settings, or NULL. */
VYX_API OlmListHdr *olm_CopyList(int options, OlmListHdr *list);

/**
 * Combines two lists as sets into a new list, sorted by `compare`, with the settings of `a`.
 *
 * If one list is NULL, or empty without #OLM_MERGE_EMPTY, the result is a plain copy of the other,
 * whatever the type.
 *
 * @param type  #OTM_DIFFERENCE, #OTM_UNION or #OTM_INTERSECTION
 * @return NULL for an empty result or an unknown type, and on failure (#OLM_SIZENOTEQ, no memory)
 */
VYX_API OlmListHdr *olm_MergeList(int options, OlmListHdr *a, OlmListHdr *b, char type,
                                  OtmCompare compare);

/**
 * Copies the objects, in order, into an array that the caller frees.
 *
 * @param[out] count  0 on failure; NULL gives #OLM_NULLPOINTER
 * @return the array, or NULL with #OLM_NOMEMORY
 */
VYX_API void *olm_GetArray(int options, OlmListHdr *list, int32_t *count);

/** Adds a block of slots to the free chain. Returns 0 or #OLM_NOMEMORY. */
VYX_API int olm__CreateBlock(int options, OlmListHdr *list);

/** Makes the object at a position current and returns its slot; NULL if there is none. */
VYX_API OlmSlot *olm__SetCurIndex(int options, OlmListHdr *list, int position);

VYX_END_DECLS

#endif /* VYX_OLM_H */
