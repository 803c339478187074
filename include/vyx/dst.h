/**
 * @file
 * Module `dst`: byte strings that grow at either end.
 *
 * These functions take no options and record no message. One that returns #DST_NOMEMORY has left
 * the string as it was.
 */
#ifndef VYX_DST_H
#define VYX_DST_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define DST_NOMEMORY 0x70001 /**< Memory ran out. */
/** @} */

/** A string in the caller's storage. All zeros is the empty string; release it with dst_Free(). */
typedef struct DstString {
  uint64_t capacity; /**< Bytes allocated. */
  char *buffer;      /**< The bytes, never NUL-terminated; NULL until the first growth. */
  uint64_t length;   /**< Bytes in use. */
} DstString;

/**
 * Registers the module's message; part of vyx_Initialize(). Returns 0.
 *
 * Only the first call in a process does so: after a restart of the library #DST_NOMEMORY has no
 * name or text.
 */
VYX_API int dst_Initialize(int options);

/** Appends the low 8 bits of `c`. The capacity starts at 64 and doubles when the string is full. */
VYX_API int dst_AppendC(DstString *string, int c);

/** dst_AppendSn() of a text, which may be NULL, without its NUL. */
VYX_API int dst_AppendS(DstString *string, const char *text);

/**
 * Appends `count` bytes. If they do not fit, the capacity becomes the smallest power of two above
 * the new length, and at least 64 for the first buffer.
 *
 * @param bytes  may lie in the string itself; NULL appends nothing
 */
VYX_API int dst_AppendSn(DstString *string, const void *bytes, uint64_t count);

/** Inserts the low 8 bits of `c` in front. A full string grows by one byte only. */
VYX_API int dst_PrependC(DstString *string, int c);

/** Drops the first `count` bytes, or all if there are fewer, and keeps the capacity. Returns 0. */
VYX_API int dst_DeleteFirstn(DstString *string, uint64_t count);

/**
 * Copies the bytes into a NUL-terminated text.
 *
 * @param[out] text  the caller's to free; NULL on failure
 */
VYX_API int dst_Compact(const DstString *string, char **text);

/**
 * Gives the string's own buffer, allocating one if there is none. It is *not* NUL-terminated.
 *
 * @param[out] buffer  valid until the string next grows; NULL on failure
 */
VYX_API int dst_GetCString(DstString *string, char **buffer);

/** Returns the bytes in use; 0 without a buffer. */
VYX_API uint64_t dst_GetLength(const DstString *string);

/** Returns the bytes allocated. */
VYX_API uint64_t dst_GetCapacity(const DstString *string);

/** Frees the buffer and returns the string, now all zeros. */
VYX_API DstString *dst_Free(DstString *string);

VYX_END_DECLS

#endif /* VYX_DST_H */
