/**
 * @file
 * Entity memory: the strings and arrays that travel and die with an entity.
 *
 * They lie in *blocks*, chained behind the block that holds the image. The chain remembers each
 * block's *slot*, the one pointer field that holds its address, and mends it whenever the entity
 * moves. So:
 *
 * - A slot must lie in the image or in another block of the same entity.
 * - Freeing, shrinking or reshaping a block frees the blocks whose slots go with it.
 * - A block whose slot is given another block stays readable until it is freed or the entity leaves
 *   memory. It is neither stored nor copied.
 *
 * Where `image` may be NULL, that stands for an independent block, which is the caller's until
 * mda_AddMemory() attaches it. New memory is zero-filled. Sizes are rounded up to 4, and a block
 * holds less than 2 GiB. A failed call changes nothing.
 */
#ifndef VYX_MDA_MEMORY_H
#define VYX_MDA_MEMORY_H

#include <vyx/ddf.h>
#include <vyx/mda/base.h>
#include <vyx/olm.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

#define MDA_MBLOCK_MAGIC       0x4D424C4B /**< Marks a block's header. */
#define MDA_MBLOCK_PLAIN       1          /**< The kind whose data follows the header. */
#define MDA_MBLOCK_ARRAY       2          /**< The kind with an MdaArrayHeader and row pointers. */
#define MDA_MBLOCK_INDEPENDENT 0x1        /**< The flag of a block that hangs behind no other. */

/** @name Options
 * @{ */
#define MDA_ADD_ARRAY       0x1 /**< mda_AddMemory(): the block is an array block. */
#define MDA_REALLOC_DISCARD 0x1 /**< mda_ReallocArray(): drop the old elements. */
#define MDA_FREE_UNLINK     0x1 /**< mda_Free(): make the block independent instead. */
#define MDA_FREE_ARRAY      0x2 /**< mda_Free(): the block is an array block. */
/** @} */

/** What precedes the data of every block, an image included. */
typedef struct MdaMBlockHdr {
  int32_t size;              /**< Bytes in the block, with this header. */
  int32_t reserved1;         /**< Zero. */
  void *slot;                /**< The slot of the *next* block; NULL in the last. */
  int32_t owner;             /**< In the swap file, the index of the block that holds `slot`. */
  int32_t reserved2;         /**< In the swap file, zero. */
  struct MdaMBlockHdr *next; /**< The next older block, or NULL. */
  uint32_t magic;            /**< #MDA_MBLOCK_MAGIC. */
  uint8_t kind;              /**< #MDA_MBLOCK_PLAIN or #MDA_MBLOCK_ARRAY. */
  uint8_t flags;             /**< #MDA_MBLOCK_INDEPENDENT or 0. */
  uint16_t reserved3;        /**< Zero. */
} MdaMBlockHdr;

/** Follows the header of an array block. Then come the row pointers, then the elements. */
typedef struct MdaArrayHeader {
  void *self;           /**< Where this record lay when the row pointers were set. */
  uint8_t ndims;        /**< From 1 to #DDF_MAX_DIMS. */
  uint8_t reserved[3];  /**< Zero. */
  int32_t dims[5];      /**< 0 beyond `ndims`. */
  int64_t element_size; /**< In bytes. */
  int32_t row_pointers; /**< How many there are over all levels. */
  int32_t data_offset;  /**< From this record to the first element. */
} MdaArrayHeader;

/** Allocates a plain block and stores its address in `slot`. `image` may be NULL. */
VYX_API int mda_Malloc(int options, void *image, size_t size, void **slot);

/** mda_Malloc() of a copy of a text. A NULL text gives #MDA_NULL_MEMPTR. */
VYX_API int mda_Strdup(int options, void *image, const char *text, char **slot);

/**
 * Allocates an array whose `n_dims` dimensions follow as `int` arguments. One dimension gives a
 * plain block; more go to mda__MallocArray().
 */
VYX_API int mda_MallocArray(int options, void *image, size_t element_size, void **slot, int n_dims,
                            ...);

/** The same as mda_MallocArray(). */
VYX_API int mda_CallocArray(int options, void *image, size_t element_size, void **slot, int n_dims,
                            ...);

/**
 * Allocates an array block: contiguous elements behind tables of row pointers, so that it is
 * indexed as `array[i][j]`. With one dimension there are no row pointers, and the slot holds the
 * address of the first element. `image` may be NULL.
 *
 * @return 0, #MDA_ZERO_DIM for a dimension of 0 or none, #MDA_INVALID_ARG for a negative one or
 *         more than #DDF_MAX_DIMS, or #MDA_MALLOC_ERR
 */
VYX_API int mda__MallocArray(int options, void *image, size_t element_size, int n_dims,
                             const int32_t *dims, void **slot);

/**
 * Moves a plain block into one of another size.
 *
 * @param image  may be NULL for an independent block
 * @param data   NULL allocates a new block
 * @return 0, #MDA_MALLOC_ERR, or #MDA_BAD_MBLOCK for what is no plain block of that image
 */
VYX_API int mda_Realloc(int options, void *image, void *data, size_t size, void **slot);

/** mda__ReallocArray() with the dimensions as `int` arguments. */
VYX_API int mda_ReallocArray(int options, void *image, void *data, size_t element_size, void **slot,
                             int n_dims, ...);

/**
 * Reshapes an array block. An element that lies in both shapes keeps its indices and its value.
 *
 * @param options  #MDA_REALLOC_DISCARD, without which rank and element size must stay
 * @param data     NULL allocates a new block
 * @return as mda__MallocArray(), #MDA_ARRAY_MISMATCH or #MDA_BAD_MBLOCK
 */
VYX_API int mda__ReallocArray(int options, void *image, void *data, size_t element_size, int n_dims,
                              const int32_t *dims, void **slot);

/**
 * Attaches an independent block to an entity and stores its address in `slot`.
 *
 * @param options  #MDA_ADD_ARRAY
 * @return 0, #MDA_NULL_MEMPTR, #MDA_BAD_MBLOCK or #MDA_NOT_IND_MBLOCK
 */
VYX_API int mda_AddMemory(int options, void *image, void *data, void **slot);

/**
 * Frees a block of an entity, or with a NULL `image` an independent block. Anything else is
 * ignored. The caller clears the slot.
 *
 * @param options  #MDA_FREE_UNLINK, #MDA_FREE_ARRAY
 * @return 0
 */
VYX_API int mda_Free(int options, void *image, void *data);

/** Frees every block of an entity but its image. The caller clears the slots. Returns 0. */
VYX_API int mda_FreeAll(int options, void *image);

/**
 * Gives the bytes that a block's elements take, rounded up to 4; 0 for NULL.
 *
 * @param kind  #MDA_MBLOCK_PLAIN or #MDA_MBLOCK_ARRAY
 * @return 0
 */
VYX_API int mda_GetArraySize(int kind, const void *data, int32_t *bytes);

/**
 * Gives a field's dimensions, by the counts of the running traversal.
 *
 * @param data       an unsized field's block, from which its first dimension follows
 * @param[out] dims  with room for #DDF_MAX_DIMS
 * @return 0
 */
VYX_API int mda_GetFieldDims(const DdfField *field, const void *data, int32_t *dims,
                             int32_t *n_dims);

/** Allocates a block of no kind and in no chain, for `free`. Returns 0 or #MDA_MALLOC_ERR. */
VYX_API int mda__AllocateMBlock(int options, size_t size, MdaMBlockHdr **block);

/** Resizes a block and mends no chain. Returns 0 or #MDA_REALLOC_ERR. */
VYX_API int mda__ReallocateMBlock(int options, MdaMBlockHdr *block, size_t size,
                                  MdaMBlockHdr **resized);

/**
 * Puts a new plain block in an old one's place in a chain, and moves the slots that lie in the old
 * one's data and fit the new one's.
 *
 * @return 0
 */
VYX_API int mda__RelocatePtrs(MdaMBlockHdr *head, void *old_data, MdaMBlockHdr *old_block,
                              void *new_data, MdaMBlockHdr *new_block);

/** @name Between entities and containers
 * @{ */

/**
 * Copies a list's objects into a new block of a locked entity.
 *
 * @param options     #MDA_SET_BACKPTRS records *all* of the entity's references, unless the list is
 *                    empty, so pass it when filling the last of its pointer fields
 * @param list        NULL counts as empty
 * @param[out] array  the block's slot; NULL for an empty list
 * @return 0, #MDA_MALLOC_ERR, or an error of mda__SetBackPtrs()
 */
VYX_API int mda_CopyFromOList(int options, void *image, OlmListHdr *list, int32_t *count,
                              void **array);

/** mda_CopyFromOList() for a tree, in ascending order. */
VYX_API int mda_CopyFromOTree(int options, void *image, OtmTreeHdr *tree, int32_t *count,
                              void **array);

/** Appends `count` objects to a list. Returns 0 or the list's error; earlier objects stay. */
VYX_API int mda_CopyToOList(int options, OlmListHdr *list, int count, const void *data);

/** Adds `count` objects to a tree. Returns 0 or the tree's error; earlier objects stay. */
VYX_API int mda_CopyToOTree(int options, OtmTreeHdr *tree, int count, const void *data);

/** The OtmCompare of objects that begin with a #db_ptr, which it compares as signed. */
VYX_API int mda_CompPTRs(const void *a, const void *b);

/** @} */

VYX_END_DECLS

#endif /* VYX_MDA_MEMORY_H */
