/**
 * @file
 * Module `unl`: text encodings.
 *
 * UTF-16 text is an array of 16-bit units in the machine's byte order. The UTF functions need no
 * set-up, but until unl_Initialize() the message system does not know this module's texts.
 */
#ifndef VYX_UNL_H
#define VYX_UNL_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define UNL_INVALID_INDEX_ERR 0x180001 /**< A character code lies outside its table. */
#define UNL_MALLOC_ERR        0x180002 /**< Memory ran out. */
#define UNL_CONVERSION_ERR    0x180003 /**< A text is not valid in its encoding. */
/** @} */

/**
 * Converts NUL-terminated UTF-8 into NUL-terminated UTF-16 that the caller frees.
 *
 * A text that unl_UTF8Length() refuses gives #UNL_CONVERSION_ERR without recording it, and leaves
 * `*result` alone. Every other failure is recorded and sets `*result` to NULL: an overlong form, a
 * surrogate, a value above U+10FFFF, a text that ends inside a character.
 *
 * @return 0, #UNL_CONVERSION_ERR or #UNL_MALLOC_ERR
 */
VYX_API int unl_StrUTF8ToUTF16(int options, const char *source, uint16_t **result);

/** The reverse of unl_StrUTF8ToUTF16(), with unl_UTF16Length() as the first check. */
VYX_API int unl_StrUTF16ToUTF8(int options, const uint16_t *source, char **result);

/**
 * Counts a UTF-8 text and checks that its lead and continuation bytes fit together. The values that
 * they encode are not checked, and an unfinished last character counts only as bytes.
 *
 * @param end              just past the text, or NULL if a NUL ends it, which is not counted
 * @param[out] bytes       may be NULL; on failure, the count before the faulty byte
 * @param[out] characters  likewise
 * @return 0, or #UNL_CONVERSION_ERR, which is not recorded
 */
VYX_API int unl_UTF8Length(const char *text, const char *end, uint64_t *bytes,
                           uint64_t *characters);

/** unl_UTF8Length() for UTF-16, in which surrogates must pair up. A unit counts as two bytes. */
VYX_API int unl_UTF16Length(const uint16_t *text, const void *end, uint64_t *bytes,
                            uint64_t *characters);

/**
 * Prints a UTF-8 text to standard output in hexadecimal, one character a line, and then its counts.
 *
 * @param end  just past the text, or NULL if a NUL ends it, which is printed and counted
 * @return 0, or #UNL_CONVERSION_ERR, not recorded, after the first byte that does not fit
 */
VYX_API int unl_DebugDumpUTF8(const unsigned char *text, const void *end);

/** unl_DebugDumpUTF8() for UTF-16. */
VYX_API int unl_DebugDumpUTF16(const uint16_t *text, const void *end);

VYX_END_DECLS

#endif /* VYX_UNL_H */
