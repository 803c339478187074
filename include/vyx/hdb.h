/**
 * @file
 * Module `hdb`: the interface of a heap debugger, with its recording switched off.
 *
 * The allocation functions are plain calls of the process heap: they count nothing and track no
 * block. The dumps and validations do nothing while #hdb__Rqst is 0, and the library leaves it so.
 * A client that sets it may link records of its own in with hdb__AddToHeap() and have them checked.
 *
 * Reports go straight to #hdb__Output; the module records no messages.
 */
#ifndef VYX_HDB_H
#define VYX_HDB_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** The one message, which is empty and makes the module's number known. */
#define HDB__DUMMY 0x100001

/** Option bit of hdb__Malloc(): the memory is zero-filled. */
#define HDB_ZERO_FILL 0x1

/** Bit of #hdb__Options: a validation of the heap verifies the checksums of freed blocks. */
#define HDB_CHECK_FREED 0x80000

/** Bit of HdbBlockHeader::flags: the block has been freed but is still tracked. */
#define HDB_BLOCK_FREED 0x1

#define HDB_START_MARKER 'U'  /**< Each of the two bytes before a tracked block's data. */
#define HDB_END_MARKER   0xAA /**< Each of the two bytes after a tracked block's data. */

/** The record of a tracked block. The data follows it at once, and then the two end markers. */
typedef struct HdbBlockHeader {
  uint64_t size;                   /**< Bytes of data. */
  int32_t request;                 /**< The number of the request that made the block. */
  const char *file;                /**< The owner's source file. */
  int32_t line;                    /**< The owner's source line. */
  struct HdbBlockHeader *next;     /**< NULL in the last. */
  struct HdbBlockHeader *previous; /**< NULL in the first. */
  uint16_t checksum;               /**< Of a freed block; see hdb__GetBlockChecksum(). */
  uint16_t flags;                  /**< #HDB_BLOCK_FREED. */
  char padding[2];                 /**< Puts the markers at the very end of the record. */
  char marker[2];                  /**< #HDB_START_MARKER, twice. */
} HdbBlockHeader;

/** @name State
 * hdb_Initialize() sets all of these; to 0 or NULL where nothing else is said.
 * @{ */
VYX_API extern int32_t hdb__Options;      /**< See hdb_SetOption(). */
VYX_API extern FILE *hdb__Output;         /**< Takes the reports; standard error. */
VYX_API extern FILE *hdb__TraceFile;      /**< For clients; standard output. */
VYX_API extern const char *hdb__Unknown;  /**< Stands for a missing file or label; "Unknown". */
VYX_API extern int32_t hdb__Rqst;         /**< The number of the latest request. */
VYX_API extern int32_t hdb__BreakRqst;    /**< See hdb_SetBreak(). */
VYX_API extern HdbBlockHeader *hdb__Head; /**< The first tracked block. */
VYX_API extern HdbBlockHeader *hdb__Tail; /**< The last tracked block. */
VYX_API extern const char *hdb__LastFile; /**< Named by the last successful validation. */
VYX_API extern int32_t hdb__LastLine;     /**< The line of that validation. */
VYX_API extern int32_t hdb__LastRqst;     /**< #hdb__Rqst at that validation. */
/** @} */

/** @name Statistics
 * hdb_Initialize() clears them and hdb_DumpStats() prints them. Only a client counts.
 * @{ */
VYX_API extern uint32_t hdb__Mallocs;   /**< Plain allocations. */
VYX_API extern uint32_t hdb__Callocs;   /**< Zero-filled allocations. */
VYX_API extern uint32_t hdb__Reallocs;  /**< Changes of size. */
VYX_API extern uint32_t hdb__Frees;     /**< Releases. */
VYX_API extern uint32_t hdb__Strdups;   /**< Copies of texts. */
VYX_API extern uint32_t hdb__TotMem;    /**< Bytes allocated now. */
VYX_API extern uint32_t hdb__TotBlk;    /**< Blocks allocated now. */
VYX_API extern uint32_t hdb__MaxMem;    /**< The most bytes ever allocated. */
VYX_API extern uint32_t hdb__MaxMemBlk; /**< Blocks allocated at that time. */
VYX_API extern uint32_t hdb__MaxBlk;    /**< The most blocks ever allocated. */
/** @} */

/** Registers the module and resets its variables; part of vyx_Initialize(). Returns 0. */
VYX_API int hdb_Initialize(int options);

/** @name Settings and stops
 * @{ */

/** Sets bits of #hdb__Options, such as #HDB_CHECK_FREED. */
VYX_API void hdb_SetOption(int bits);

/** Clears bits of #hdb__Options. */
VYX_API void hdb_ClearOption(int bits);

/** Stores the number of the request to break at in #hdb__BreakRqst, unless it is 0. */
VYX_API void hdb_SetBreak(int request);

/** Reports that a heap breakpoint was hit. */
VYX_API void hdb_Break(const char *file, int line, const char *label);

/** Does nothing. It is called after every report of damage, as a place for a debugger to stop. */
VYX_API void hdb_Error(void);

/** Does nothing. */
VYX_API void hdb__HeapStubs(void);
/** @} */

/** @name Allocation
 * `file` and `line` name the caller. The memory is that of `malloc` and `free`.
 * @{ */

/** `malloc`, or `calloc` with #HDB_ZERO_FILL. */
VYX_API void *hdb__Malloc(int options, const char *file, int line, size_t size);

/** `realloc`. */
VYX_API void *hdb__Realloc(const char *file, int line, void *memory, size_t size);

/** `free`. */
VYX_API void hdb__Free(const char *file, int line, void *memory);

/** Returns a copy of a text; NULL if memory ran out or, with a report, if the text is NULL. */
VYX_API char *hdb__Strdup(const char *file, int line, const char *text);
/** @} */

/** @name Tracked blocks
 * These work whatever #hdb__Rqst is.
 * @{ */

/** Appends a record to the tracked blocks and returns it. The first record moves to the end, and
 * the last stays. Any other record must not be tracked already. */
VYX_API HdbBlockHeader *hdb__AddToHeap(HdbBlockHeader *block);

/** Unlinks a tracked record without freeing it. A record that is not linked changes nothing. */
VYX_API void hdb__DeleteFromHeap(HdbBlockHeader *block);

/** The XOR of the data's bytes: those at even offsets in bits 8 to 15, the others in 0 to 7. */
VYX_API int hdb__GetBlockChecksum(const HdbBlockHeader *block);

/** 1 if start markers precede a pointer, else 0, also where the process may not read them. */
VYX_API int hdb__IsPtrHDB(const void *data);
/** @} */

/** @name Dumps and validation
 * While #hdb__Rqst is 0 these do nothing, and the validations return 1.
 * @{ */

/** Prints the statistics. */
VYX_API void hdb_DumpStats(void);

/** Prints the blocks that are not freed, then the statistics. A damaged record ends the dump. */
VYX_API void hdb_DumpHeap(void);

/** Prints the record of the block whose data a pointer addresses; see hdb__IsPtrHDB(). */
VYX_API void hdb_DumpPtr(const void *data);

/** Unlinks and frees the records marked #HDB_BLOCK_FREED, up to the first damaged record. */
VYX_API void hdb_FlushFrees(void);

/** hdb__ValidateHeap() without a place or a label. */
VYX_API int hdb_ValidateHeap(void);

/**
 * Checks the markers of every tracked block.
 *
 * With #HDB_CHECK_FREED a freed block that has changed is reported too, once, but is no failure.
 *
 * @param file   may be NULL; otherwise a success keeps the pointer in #hdb__LastFile
 * @param label  may be NULL
 * @return 1, or 0 after reporting the first damaged block
 */
VYX_API int hdb__ValidateHeap(const char *file, int line, const char *label);

/** Returns 1 if hdb__IsPtrHDB() accepts a pointer, else reports it and returns 0. */
VYX_API int hdb__ValidatePtr(const char *file, int line, const char *label, const void *data);
/** @} */

VYX_END_DECLS

#endif /* VYX_HDB_H */
