/**
 * @file
 * Module `dof`: random access to a binary file through a cache of pages, and blocks of any size
 * allocated in it.
 *
 * A changed page reaches the file when it is evicted, flushed or the file is closed, so any
 * transfer, even a read, may fail with #DOF_WRITE_ERR. The page then stays changed in its buffer:
 * nothing is lost, and a later try can succeed.
 */
#ifndef VYX_DOF_H
#define VYX_DOF_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define DOF_MALLOC_ERR  0x120001 /**< Memory ran out while opening. */
#define DOF_REALLOC_ERR 0x120002 /**< Memory ran out while freeing a block. */
#define DOF_OPEN_ERR    0x120003 /**< The file does not open. */
#define DOF_READ_ERR    0x120004 /**< A page cannot be read. */
#define DOF_WRITE_ERR   0x120005 /**< A page cannot be written. */
#define DOF_CLOSE_ERR   0x120006 /**< The system failed to close the file. */
#define DOF_SEEK_ERR    0x120007 /**< No file can have such a page. */
#define DOF_BAD_SIZE    0x120008 /**< A block's size is 0, or a count is negative. */
#define DOF_BAD_OFFSET  0x120009 /**< An offset is out of range, or is no block's. */
#define DOF_BAD_SLOT    0x12000A /**< The free list is inconsistent; never issued. */
/** @} */

/** @name Flags of dof_Open()
 * Without #DOF_UPDATE and #DOF_READONLY the file is created, or emptied if it exists. With either,
 * #DOF_TEMP finds no file to open.
 * @{ */
#define DOF_FREELIST 0x01 /**< Blocks have an 8-byte header, and freed ones are reused. */
#define DOF_TEMP     0x02 /**< A new private file, named by ugn_TempFile(), deleted at close. */
#define DOF_UPDATE   0x04 /**< Read and write an existing file. */
#define DOF_READONLY 0x08 /**< Only read an existing file; wins over #DOF_UPDATE. */
#define DOF_STATS    0x10 /**< Call dof_DbgDumpStats() at close. */
/** @} */

/** @name Directions of dof_ReadWrite()
 * @{ */
#define DOF_READ  0 /**< From the file to the caller's bytes. */
#define DOF_WRITE 1 /**< From the caller's bytes to the file. */
/** @} */

/** An open file. */
typedef struct DofFile DofFile;

/** One buffer of the cache. Callers may read `number`, use `data` and set `dirty`. */
typedef struct DofPage {
  uint32_t dirty;    /**< 1 if `data` holds changes that the file lacks. */
  int32_t score;     /**< Rises by 128 with each use and halves at every 16th page request. */
  uint32_t last_use; /**< The number of the page request that last used it. */
  int64_t number;    /**< The page held, or -1. */
  void *data;        /**< The page's bytes. */
} DofPage;

/** A free region of a #DOF_FREELIST file. */
typedef struct DofFreeSlot {
  int64_t offset;           /**< Where the header of a block in it would lie. */
  uint32_t size;            /**< Bytes after that header. */
  struct DofFreeSlot *next; /**< The slot with the next higher offset, or NULL. */
} DofFreeSlot;

/** Set to 0 by dof_Initialize(); has no effect. */
VYX_API extern int32_t dof__FileNum;

/** 0 and 1; has no effect. */
VYX_API extern int32_t dof__flist_sizes[2];

/**
 * The neighbour that a search with dof__CompareFreeSlot() found: the greatest slot below the key
 * or, if it met none, the smallest above. Clear it before the search.
 */
VYX_API extern DofFreeSlot *dof__LastCompared;

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int dof_Initialize(int options);

/**
 * Opens a file.
 *
 * @param path       ignored, and may be NULL, with #DOF_TEMP
 * @param buffers    pages to cache; 0 or less means 16
 * @param page_size  0 or less means 4096
 * @param[out] file  the handle for dof_Close(); NULL on failure
 * @return 0, #DOF_MALLOC_ERR or #DOF_OPEN_ERR
 */
VYX_API int dof_Open(int flags, const char *path, int buffers, int page_size, DofFile **file);

/**
 * Writes the changed pages, unless the file is temporary or read-only, and closes it. The handle
 * is gone whatever the result. A kept file then reaches at least the end of its last block, so
 * that opened again it places new blocks behind all of the old ones.
 *
 * @return 0, #DOF_WRITE_ERR, #DOF_CLOSE_ERR, or dof_GetPage()'s error for the page in which the
 *         last block ends
 */
VYX_API int dof_Close(int options, DofFile *file);

/**
 * Copies `count` bytes from or to any offset, getting each page as dof_GetPage() does. After a
 * failure the bytes in the earlier pages have been copied.
 *
 * A write to a read-only file changes the buffer alone, which then cannot be evicted. Any range
 * that ends beyond such a file gives #DOF_WRITE_ERR.
 *
 * @param write  #DOF_READ or #DOF_WRITE
 * @return 0, #DOF_BAD_SIZE for a negative count, #DOF_BAD_OFFSET for a negative offset, or
 *         dof_GetPage()'s error
 */
VYX_API int dof_ReadWrite(int write, DofFile *file, int count, int64_t offset, void *bytes);

/**
 * Brings a page into the cache, evicting one that was little and not lately used.
 *
 * Asking for a page beyond the end grows the file with zeros up to the end of that page, even if
 * it is only read. A partial last page reads as if filled up with zeros.
 *
 * @param[out] page  its buffer, valid until the next call on the file; NULL on failure
 * @return 0, #DOF_READ_ERR, #DOF_WRITE_ERR (also for a read-only file that would have to grow), or
 *         #DOF_SEEK_ERR for a number that is negative or too large for any file
 */
VYX_API int dof_GetPage(DofFile *file, int64_t number, DofPage **page);

/**
 * Writes a whole page, changed or not, and clears DofPage::dirty.
 *
 * @return 0, #DOF_WRITE_ERR, or #DOF_SEEK_ERR for a buffer that holds no page
 */
VYX_API int dof_FlushPage(DofFile *file, DofPage *page);

/** Prints the counts of requests, transfers and blocks to standard output. */
VYX_API void dof_DbgDumpStats(DofFile *file);

/**
 * Reserves a block: in the lowest free slot that is large enough, else behind all blocks and all
 * that the file held when it was opened. Its content is unspecified.
 *
 * @param[out] offset  where the block's bytes begin; unchanged on failure
 * @return 0, #DOF_BAD_SIZE for a size of 0, or dof_ReadWrite()'s error
 */
VYX_API int dof_AllocateBlock(DofFile *file, uint32_t size, int64_t *offset);

/**
 * Frees a block for reuse until the file is closed; without #DOF_FREELIST it only checks the
 * offset. After a failure the block is still allocated.
 *
 * @return 0, #DOF_BAD_OFFSET for a block that leaves the allocated area or overlaps free space,
 *         #DOF_REALLOC_ERR, or dof_ReadWrite()'s error
 */
VYX_API int dof_FreeBlock(DofFile *file, int64_t offset);

/**
 * Gives the size that was asked for a block of a #DOF_FREELIST file.
 *
 * @return 0, #DOF_BAD_OFFSET for an offset whose header would lie outside the allocated area, or
 *         dof_ReadWrite()'s error
 */
VYX_API int dof_GetBlockSize(DofFile *file, int64_t offset, uint32_t *size);

/** Orders an `int64_t` offset against a DofFreeSlot, and keeps #dof__LastCompared. */
VYX_API int dof__CompareFreeSlot(const void *key, const void *slot);

VYX_END_DECLS

#endif /* VYX_DOF_H */
