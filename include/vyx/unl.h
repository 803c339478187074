/**
 * @file
 * Module `unl`: text encodings.
 *
 * UTF-16 text is an array of 16-bit units in the machine's byte order. The UTF functions need no
 * set-up, but until unl_Initialize() the message system does not know this module's texts.
 *
 * A JIS code has its row byte in bits 8 to 15 and its cell byte in bits 0 to 7, each from 0x21 to
 * 0x7E. The tables hold the Unicode Consortium's mappings of JIS X 0208 and JIS X 0212, not that of
 * Windows code page 932. Where converters differ, JIS X 0208 0x2140 is U+005C and JIS X 0212 0x2237
 * is U+007E.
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

/** @name Character sets
 * @{ */
#define UNL_JIS208     1   /**< JIS X 0208, for unl_JisToUnicode(). */
#define UNL_JIS212     2   /**< JIS X 0212, for unl_JisToUnicode(). */
#define UNL_SET_JIS208 '8' /**< JIS X 0208, in UnlUniJis::set. */
#define UNL_SET_JIS212 '2' /**< JIS X 0212, in UnlUniJis::set. */
/** @} */

/** @name Sizes of the tables
 * @{ */
#define UNL_JIS_COLUMNS     94      /**< Cells in a row of #unl_Jis208 and #unl_Jis212. */
#define UNL_JIS208_ROWS     84      /**< Row bytes 0x21 to 0x74. */
#define UNL_JIS212_ROWS     77      /**< Row bytes 0x21 to 0x6D. */
#define UNL_UNICODE_ENTRIES 0x10000 /**< Entries of #unl_Unicode. */
/** @} */

/** The result of a failed unl_UnicodeToJis(): JIS code 0 in the set 'i'. */
#define UNL_INVALID_ENTRY 0x690000

/** The JIS character of a code point; all zero if it has none. */
typedef struct UnlUniJis {
  uint16_t code; /**< The JIS code. */
  char set;      /**< #UNL_SET_JIS208 or #UNL_SET_JIS212. */
  char zero;     /**< Always 0. */
} UnlUniJis;

/** The code points of JIS X 0208, row after row, 0 for no character. NULL until set up. */
VYX_API extern uint16_t *unl_Jis208;

/** #unl_Jis208 for JIS X 0212. */
VYX_API extern uint16_t *unl_Jis212;

/** The exact inverse of both, indexed by code point. NULL until set up. */
VYX_API extern UnlUniJis *unl_Unicode;

/**
 * Builds the three tables and, even if that fails, registers the module's messages.
 *
 * The client calls this after vyx_Initialize(), which does not. Calls are not counted: another one
 * replaces the tables.
 *
 * @return 0, or #UNL_MALLOC_ERR, which is not recorded; unl_Terminate() frees what was allocated
 */
VYX_API int unl_Initialize(int options);

/** Frees the tables, which vyx_Terminate() does not, and sets their pointers to NULL. Returns 0. */
VYX_API int unl_Terminate(int options);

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

/**
 * Looks a JIS code up.
 *
 * For a code outside its table, which is every code while the tables are not set up,
 * #UNL_INVALID_INDEX_ERR is printed at once; see mpm__IssueError().
 *
 * @param set  #UNL_JIS208 or #UNL_JIS212; any other set has no characters
 * @return the code point; 0 for a code without a character, and on failure
 */
VYX_API int unl_JisToUnicode(int set, int code);

/**
 * Looks a code point up. It fails as unl_JisToUnicode() does, outside U+0000 to U+FFFF.
 *
 * @return `code | set << 16` of its UnlUniJis, which is 0 if it has no JIS character;
 *         #UNL_INVALID_ENTRY on failure
 */
VYX_API uint32_t unl_UnicodeToJis(int options, int code_point);

/**
 * Converts a JIS X 0208 code into Shift_JIS. It needs no set-up, and does not check the code.
 *
 * @return 0 if a byte of the result would be negative
 */
VYX_API int unl_JisToShift(int code);

/** The reverse of unl_JisToShift(), for a double-byte code. */
VYX_API int unl_ShiftToJis(int code);

/**
 * Splits a JIS code into its row and column, counted from 0.
 *
 * @return 0, or #UNL_INVALID_INDEX_ERR, not recorded, if either is negative
 */
VYX_API int unl__JisToRowCol(int code, int32_t *row, int32_t *column);

/** unl__JisToRowCol() for a code point, in rows of 256. */
VYX_API int unl__UniToRowCol(int code_point, int32_t *row, int32_t *column);

/** Stores every character in #unl_Jis208, which must be allocated. Other cells are left alone. */
VYX_API void unl__Init208(void);

/** unl__Init208() for #unl_Jis212. */
VYX_API void unl__Init212(void);

/** unl__Init208() for #unl_Unicode. It does not read the other two tables. */
VYX_API void unl__InitUniTable(void);

VYX_END_DECLS

#endif /* VYX_UNL_H */
