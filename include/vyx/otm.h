/**
 * @file
 * Module `otm`: height-balanced search trees of objects of one size.
 *
 * A tree stores copies and hands out pointers to them, which stay valid until the object is
 * removed. Searching, adding and removing take logarithmic time. Adding or removing an object
 * restarts the cycle. A NULL tree, object or key gives #OTM_NULLPOINTER unless a comment says
 * otherwise.
 */
#ifndef VYX_OTM_H
#define VYX_OTM_H

#include <stddef.h>
#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define OTM_NOMEMORY       0x30001 /**< Memory ran out. */
#define OTM_INVALIDSIZE    0x30002 /**< A size or count is out of range. */
#define OTM_NULLPOINTER    0x30003 /**< An argument is NULL, or a cycle lost its place. */
#define OTM_LOGICERROR     0x30004 /**< The tree's links are damaged. */
#define OTM_INVALIDCOMPARE 0x30005 /**< Not issued by the library. */
#define OTM_NOTFOUND       0x30006 /**< No stored object equals the key. */
#define OTM_INVALIDOPTION  0x30007 /**< Not issued by the library. */
#define OTM_SIZENOTEQ      0x30008 /**< Two trees hold objects of different sizes. */
#define OTM_FUNCTIONNOTEQ  0x30009 /**< Two trees have different orders. */
/** @} */

/** @name Options
 * @{ */
#define OTM_QUIET      0x1 /**< otm_GetObject(): an absent key records nothing. */
#define OTM_DESCENDING 0x4 /**< otm_CycleTree(), otm_GetArray(): the greatest object first. */
/** @} */

/** @name Types of merge
 * @{ */
#define OTM_DIFFERENCE   1 /**< The objects that are in exactly one of the two. */
#define OTM_UNION        2 /**< The objects that are in either. */
#define OTM_INTERSECTION 3 /**< The objects that are in both. */
/** @} */

/** Returns below 0, 0 or above 0 as `key` sorts before, with or after `stored`. */
typedef int (*OtmCompare)(const void *key, const void *stored);

/** One node of a tree. */
typedef struct OtmTreeNode {
  int32_t balance;            /**< Height of the right subtree less that of the left. */
  struct OtmTreeNode *left;   /**< The smaller objects. */
  struct OtmTreeNode *right;  /**< The greater objects. */
  struct OtmTreeNode *thread; /**< The next node of the running cycle. */
  void *object;               /**< The stored copy; it lives and dies with the node. */
} OtmTreeNode;

/** A tree. Callers may read `object_size` and `count`, and set `cycle` to 0. */
typedef struct OtmTreeHdr {
  OtmTreeNode *root;    /**< NULL when empty. */
  OtmTreeNode *current; /**< The node last found, added or cycled to; may be NULL. */
  int32_t object_size;  /**< Bytes in one object. */
  int32_t count;        /**< Objects in the tree. */
  OtmCompare compare;   /**< The order. */
  int32_t cycle;        /**< Objects cycled so far; 0 restarts otm_CycleTree(). */
  uint64_t option_word; /**< The caller's own; copied with the tree. */
} OtmTreeHdr;

/** The tree of the removal in progress. */
VYX_API extern OtmTreeHdr *otm__Tree;

/** The link that otm__CycleInit() fills next. */
VYX_API extern OtmTreeNode **otm__Node;

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int otm_Initialize(int options);

/** Makes a tree for otm_DeleteTree(), or fails with NULL as otm_InitializeTree() does. */
VYX_API OtmTreeHdr *otm_CreateTree(int options, size_t object_size, OtmCompare compare,
                                   uint64_t option_word);

/**
 * Makes an empty tree in the caller's header, to be released with otm_FreeTree().
 *
 * @return 0, #OTM_INVALIDSIZE or #OTM_NULLPOINTER
 */
VYX_API int otm_InitializeTree(int options, OtmTreeHdr *tree, size_t object_size,
                               OtmCompare compare, uint64_t option_word);

/** Frees the objects. The header must be initialised again. NULL is ignored. Returns 0. */
VYX_API int otm_FreeTree(int options, OtmTreeHdr *tree);

/** Frees the objects and the header. NULL is ignored. Returns 0. */
VYX_API int otm_DeleteTree(int options, OtmTreeHdr *tree);

/**
 * Inserts a copy of an object, unless an equal one is stored.
 *
 * @return the stored object, new or old, or NULL with #OTM_NOMEMORY
 */
VYX_API void *otm_AddObject(int options, OtmTreeHdr *tree, const void *object);

/**
 * Adds `count` >= 1 objects in array order.
 *
 * @return 0, #OTM_INVALIDSIZE, or the code of the insertion that failed; earlier ones stay
 */
VYX_API int otm_AddArray(int options, OtmTreeHdr *tree, int count, const void *array);

/**
 * Finds the stored object that equals a key.
 *
 * @param options  #OTM_QUIET
 * @return the object, or NULL with #OTM_NOTFOUND
 */
VYX_API void *otm_GetObject(int options, OtmTreeHdr *tree, const void *key);

/** Removes the object that equals a key. Returns 0 or #OTM_NOTFOUND. */
VYX_API int otm_RemoveObject(int options, OtmTreeHdr *tree, const void *key);

/**
 * Returns the next object in order, then NULL once, then starts again. A NULL tree is empty.
 *
 * A search moves the cycle to the object found.
 *
 * @param options  #OTM_DESCENDING, read when a cycle starts
 */
VYX_API void *otm_CycleTree(int options, OtmTreeHdr *tree);

/** Returns a new tree with the same objects and settings, or NULL. */
VYX_API OtmTreeHdr *otm_CopyTree(int options, OtmTreeHdr *tree);

/**
 * Combines two trees as sets into a new tree. If one is NULL or empty, the result is a copy of the
 * other, whatever the type.
 *
 * @param type  #OTM_DIFFERENCE, #OTM_UNION or #OTM_INTERSECTION
 * @return NULL for an unknown type and on failure (#OTM_SIZENOTEQ, #OTM_FUNCTIONNOTEQ, no memory)
 */
VYX_API OtmTreeHdr *otm_MergeTree(int options, OtmTreeHdr *a, OtmTreeHdr *b, char type);

/**
 * Copies the objects, in order, into an array that the caller frees.
 *
 * @param options     #OTM_DESCENDING
 * @param[out] count  0 on failure; NULL gives #OTM_NULLPOINTER
 * @return the array, or NULL with #OTM_NOMEMORY
 */
VYX_API void *otm_GetArray(int options, OtmTreeHdr *tree, int32_t *count);

/** Makes an unlinked node with a copy of the object and makes it current; NULL on failure. */
VYX_API OtmTreeNode *otm__CreateNode(int options, OtmTreeHdr *tree, const void *object);

/** Frees a subtree, which may be NULL. Returns 0. */
VYX_API int otm__FreeNode(int options, OtmTreeNode *node);

/** Threads a subtree in order, or #OTM_DESCENDING, onto #otm__Node. Returns 0. */
VYX_API int otm__CycleInit(int options, OtmTreeNode *node);

/**
 * Removes the object that equals a key from the subtree of #otm__Tree that hangs at `link`.
 *
 * @param[out] shrunk  whether the subtree lost a level
 * @return 0, or #OTM_NOTFOUND, which is not recorded
 */
VYX_API int otm__RemoveNode(const void *key, OtmTreeNode **link, int *shrunk);

/** Unlinks and returns the greatest node of a subtree, to replace a node with two children. */
VYX_API OtmTreeNode *otm__RemoveBoth(OtmTreeNode **link, int *shrunk);

/** Rebalances a subtree whose right side lost a level; `shrunk` tells whether it did too. */
VYX_API void otm__BalanceLeft(OtmTreeNode **link, int *shrunk);

/** Rebalances a subtree whose left side lost a level; `shrunk` tells whether it did too. */
VYX_API void otm__BalanceRight(OtmTreeNode **link, int *shrunk);

VYX_END_DECLS

#endif /* VYX_OTM_H */
