/**
 * @file
 * Module `ugn`: the environment, files with UTF-8 names, temporary files, command-line options and
 * small utilities.
 *
 * The library looks environment variables up in an overlay of its own before it asks the process
 * environment, which it never changes. The only variable that it reads for itself is RAVIRA_TMP.
 */
#ifndef VYX_UGN_H
#define VYX_UGN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vyx/export.h>
#include <vyx/olm.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define UGN_MALLOC_ERR              0xA0001 /**< Memory ran out. */
#define UGN_ENV_VAR_TOO_LONG        0xA0002 /**< A name, an alias or RAVIRA_TMP is too long. */
#define UGN_ENVALIAS_ERR            0xA0003 /**< The overlay could not take a new entry. */
#define UGN_OPTS_REPEATED_OPTION    0xA0004 /**< An option was given twice. */
#define UGN_OPTS_VALUE_MISSING      0xA0005 /**< An option lacks its value. */
#define UGN_OPTS_ILLEGAL_TYPE       0xA0006 /**< A given option has an unknown type letter. */
#define UGN_OPTS_UNKNOWN_OPTION     0xA0007 /**< No option has that name. */
#define UGN_OPTS_INVALID_TF         0xA0008 /**< A type/form has no colon. */
#define UGN_OPTS_INVALID_NAME       0xA0009 /**< A table entry has an empty name. */
#define UGN_OPTS_INVALID_TYPE       0xA000A /**< A table entry has no type. */
#define UGN_OPTS_INVALID_GROUP      0xA000B /**< A table's brackets nest or do not match. */
#define UGN_OPTS_CONFLICT           0xA000C /**< Two options of one group were given. */
#define UGN_OPTS_REQUIRED_IN_GROUP  0xA000D /**< A table has a required option in a group. */
#define UGN_OPTS_REQUIRED_NOT_FOUND 0xA000E /**< A required option was not given. */
#define UGN_MAXEXP_ERR              0xA000F /**< A number is too large to write. */
#define UGN_MINEXP_ERR              0xA0010 /**< An exponent was raised to -307. */
#define UGN_BAD_FLOAT               0xA0011 /**< A number is invalid. */
#define UGN_FILE_OPEN_ERROR         0xA0012 /**< For clients: a file could not be opened. */
#define UGN_FILE_READ_ERROR         0xA0013 /**< For clients: a file could not be read. */
#define UGN_FILE_WRITE_ERROR        0xA0014 /**< A file could not be written. */
#define UGN_FILE_CLOSE_ERROR        0xA0015 /**< A file could not be closed. */
/** @} */

/** Sets up the overlay and the list of temporary names; part of vyx_Initialize(). Returns 0. */
VYX_API int ugn_Initialize(int options);

/** Frees the overlay and deletes the temporary files; part of vyx_Terminate(). Returns 0. */
VYX_API int ugn_Terminate(int options);

/** @name Environment
 * @{ */

#define UGN_ENV_NAME_SIZE 64 /**< Bytes for a name or alias in the overlay, with its NUL. */

/** One entry of the overlay. */
typedef struct UgnEnvAlias {
  char name[UGN_ENV_NAME_SIZE];  /**< The key; case matters. */
  char alias[UGN_ENV_NAME_SIZE]; /**< Empty if there is none. */
  char *value;                   /**< Owned by the entry; NULL if there is none. */
} UgnEnvAlias;

/** The overlay: UgnEnvAlias records by name. NULL while the library is shut down. */
VYX_API extern OtmTreeHdr *ugn__EnvAliases;

/**
 * Finds the value of a variable: that of its alias, if it has one, and else its own. Each is looked
 * for in the overlay and then in the process environment. The alias of an alias is not followed.
 * A value that cannot be copied for lack of memory counts as absent, and #UNL_MALLOC_ERR is
 * recorded.
 *
 * @param[out] value  NULL if there is none. It is the library's: an overlay value lasts until its
 *                    entry changes, any other until the process environment is next consulted.
 * @return 0
 */
VYX_API int ugn_GetEnv(int options, const char *name, char **value);

/**
 * Gives a variable a copy of a value in the overlay. Its alias stays.
 *
 * @return 0, #UGN_ENV_VAR_TOO_LONG, #UGN_ENVALIAS_ERR, or #UGN_MALLOC_ERR, after which the variable
 *         has no overlay value
 */
VYX_API int ugn_SetEnv(int options, const char *name, const char *value);

/**
 * Makes ugn_GetEnv() try another variable first.
 *
 * @param alias  NULL removes the variable's entry from the overlay, with its value
 * @return 0, #UGN_ENV_VAR_TOO_LONG or #UGN_ENVALIAS_ERR
 */
VYX_API int ugn_SetEnvAlias(int options, const char *name, const char *alias);

/** Returns the id of the process. */
VYX_API unsigned int ugn_GetPID(void);

/** @} */

/** @name Files
 * A failed open leaves its reason in `errno` and records nothing. A name that is not UTF-8 fails
 * with `EILSEQ`, and with whatever unl_StrUTF8ToUTF16() records. A directory does not open.
 * @{ */

/**
 * Opens a file as the system's `open` does, with the system's flags. With `O_CREAT`, an `int` with
 * the permissions follows.
 *
 * @return the descriptor, or -1
 */
VYX_API int ugn_Open(const char *path, int flags, ...);

/** Opens a stream as `fopen` does. Returns NULL on failure. */
VYX_API FILE *ugn_Fopen(const char *path, const char *mode);

/**
 * Returns 0 if the path is NULL or leads nowhere, else 1. A path through a file and a name that is
 * too long or that the system forbids lead nowhere; a directory, a device, a locked file and a name
 * that is not UTF-8 all count as existing. Nothing is opened, so a pipe without a writer does not
 * keep the call waiting.
 */
VYX_API int ugn_FileExist(int options, const char *path);

/**
 * Replaces what follows the last dot of a path's last component, or appends a dot and an extension.
 *
 * @param[out] result  room for the path, the extension and two more bytes; may be `path` itself
 * @return 1, or 0 with nothing written if the path or the extension is empty or NULL
 */
VYX_API int ugn_GetFileName(int options, const char *path, const char *extension, char *result);

/** Reserved. Does nothing and returns 0. */
VYX_API int ugn_UncompressFile(int options, const char *path, char *result);

/** @} */

/** @name Temporary files
 * @{ */

#define UGN_TEMP_NAME_SIZE 1024 /**< Bytes in #ugn__TmpNam. */

/** The temporary names made so far, as `char *`. NULL while the library is shut down. */
VYX_API extern OlmListHdr *ugn__TempNameList;

/** How many names have been made in the RAVIRA_TMP directory since start-up. */
VYX_API extern int32_t ugn__TmpNum;

/** The last name made in the RAVIRA_TMP directory. */
VYX_API extern char ugn__TmpNam[UGN_TEMP_NAME_SIZE];

/**
 * Makes a name for a temporary file, which shut-down will delete. The file is not created.
 *
 * The name lies in the directory RAVIRA_TMP or, if that is unset or empty, in the system's, and
 * nothing, not even a link, has it at the time of the call: names that are taken are stepped past.
 * Names are predictable, so create the file exclusively where others can write to the directory.
 *
 * @return the name, which is the library's and which the next call may overwrite; or NULL with
 *         #UGN_ENV_VAR_TOO_LONG, with #UNL_CONVERSION_ERR for a directory whose name does not
 *         convert, when every name is taken, when memory ran out or when the library is shut
 *         down; errno is then ENAMETOOLONG, EILSEQ, EEXIST or ENOMEM for the first four
 */
VYX_API char *ugn_TempFile(void);

/**
 * Lists the temporary names made so far, including those of temporary paged files.
 *
 * @param[out] count  0 on failure
 * @param[out] names  an array that the caller frees, of names that stay the library's; NULL if
 *                    there are none
 * @return 0 or #UGN_MALLOC_ERR
 */
VYX_API int ugn_GetTempFileName(int options, int32_t *count, char ***names);

/** @} */

/** @name Command lines
 * @{ */

/**
 * One entry of a table of options. A NULL name ends the table. Entries named "[" and "]", whose
 * type is NULL, enclose a group of options that exclude each other.
 *
 * | type | destination | value                                                   |
 * |------|-------------|---------------------------------------------------------|
 * | f    | `int32_t`   | none: a flag, which stores 1                            |
 * | d    | `double`    | a decimal number                                        |
 * | i, l | `int32_t`   | a decimal integer                                       |
 * | m    | `db_ptr`    | `model:entity`, or `entity` alone for model 0           |
 * | s    | `char *`    | any text; the argument itself is stored, and not a copy |
 * | t    | `int32_t`   | `type:form`, stored as a TF                             |
 *
 * Only the values of d, i and l may begin with "-". Text behind a number is ignored, and a value
 * that lacks one of its numbers leaves the destination as it was.
 */
typedef struct UgnOption {
  const char *name;        /**< Without the leading "-". */
  const char *type;        /**< The type letter, followed by "+" if the option is required. */
  const char *label;       /**< Stands for the value in the synopsis; may be NULL. */
  void *destination;       /**< With NULL the option stays among the arguments and may repeat. */
  const char *description; /**< For the usage text; may be NULL. */
} UgnOption;

/**
 * Stores the values of the leading options, and removes them from the arguments.
 *
 * Parsing starts at argument 1 and stops at the first that is neither an option nor its value.
 * After a failure the count is unchanged, but the options before the faulty one have been stored
 * and their arguments replaced by NULL.
 *
 * @param[in,out] count      the number of arguments, with argument 0
 * @param[in,out] arguments  those that remain move to the front; the freed slots become NULL
 * @return 0, #UGN_MALLOC_ERR, or the first `UGN_OPTS_` fault in the table or the arguments
 */
VYX_API int ugn_ParseCommandLine(int options, const UgnOption *table, int32_t *count,
                                 char **arguments);

/**
 * Prints a synopsis, wrapped at 80 columns, and a line for each option to standard error.
 *
 * @param program  shown without what precedes its last backslash or, on Linux, slash
 * @param trailer  ends the synopsis; may be NULL
 * @param notes    lines to print last, ended by NULL; may be NULL
 * @return 0
 */
VYX_API int ugn_PrintUsage(int options, const UgnOption *table, const char *program,
                           const char *trailer, const char *const *notes);

/** @} */

/** @name Numbers and text
 * These record no messages and need no start-up. Letters are those of ASCII.
 * @{ */

#define UGN_DOUBLE_TEXT_SIZE 24 /**< Bytes that ugn_FormatDouble() fills. */

/**
 * Writes up to 15 significant digits and a D exponent: "1.5D0", "-.0025D0", "1.0D14".
 *
 * The digits come from scaling the value by one power of ten at a time, so the last of a very large
 * or small value may be off. An infinity is written as the largest finite value, a NaN as zero.
 *
 * @param[out] text  #UGN_DOUBLE_TEXT_SIZE bytes, padded with NULs; written whatever the result
 * @return 0, #UGN_MINEXP_ERR, #UGN_MAXEXP_ERR for an infinity, or #UGN_BAD_FLOAT for a NaN
 */
VYX_API int ugn_FormatDouble(double value, char *text);

/** Orders two doubles for `qsort`: -1, 0 or 1. A NaN equals everything. */
VYX_API int ugn_DoubleCompare(const void *a, const void *b);

/** Orders two ints for `qsort`: -1, 0 or 1. */
VYX_API int ugn_IntCompare(const void *a, const void *b);

/** Turns a text into lower case. */
VYX_API void ugn_GetLower(char *text);

/** Turns a text into upper case. */
VYX_API void ugn_GetUpper(char *text);

/** Turns the first character that is not a blank into upper case, and the rest into lower case. */
VYX_API void ugn_LowerProper(char *text);

/** Returns 1 if a text is NULL or holds no visible ASCII character, else 0. */
VYX_API int ugn_IsNull(const char *text);

/** Returns 1 if the marker occurs in a line with no letter or digit before it; else, or for a NULL
 * argument, 0. */
VYX_API int ugn_IsComment(const char *marker, const char *line);

/** Returns the printable ASCII character of an EBCDIC code, or -1 if it has none. */
VYX_API int ugn_EbcdicToAscii(int code);

/** @} */

/** @name Bytes and arrays
 * These record no messages and need no start-up. A negative count does nothing unless a comment
 * says otherwise.
 * @{ */

/**
 * Copies bytes with the effect of copying them one by one: from first to last, or for a negative
 * count `-count` bytes from last to first. Overlapping areas copied against that direction repeat
 * their leading bytes.
 */
VYX_API void ugn_MoveByte(int count, const void *source, void *destination);

/** Sets bytes to 0. */
VYX_API void ugn_ZeroByte(int count, void *area);

/** Sets bytes to a value. */
VYX_API void ugn_FillByte(int count, char value, void *area);

/** Exchanges the elements of two arrays, from first to last. */
VYX_API void ugn_SwapByte(int count, void *a, void *b);
VYX_API void ugn_SwapShort(int count, int16_t *a, int16_t *b); /**< See ugn_SwapByte(). */
VYX_API void ugn_SwapInt(int count, int32_t *a, int32_t *b);   /**< See ugn_SwapByte(). */
VYX_API void ugn_SwapLong(int count, int32_t *a, int32_t *b);  /**< See ugn_SwapByte(). */
VYX_API void ugn_SwapFloat(int count, float *a, float *b);     /**< See ugn_SwapByte(). */
VYX_API void ugn_SwapDouble(int count, double *a, double *b);  /**< See ugn_SwapByte(). */

/**
 * Returns the offset of an element or sub-array in a row-major array.
 *
 * @param scale  the size of one element
 * @param given  how many leading indices `index` holds; at most `rank`
 * @param dims   the array's `rank` dimensions
 */
VYX_API size_t ugn_Stride(size_t scale, size_t given, const size_t *index, size_t rank,
                          const size_t *dims);

/** ugn_Stride() in 32 bits, which wrap. */
VYX_API int32_t ugn_Stride_i(int32_t scale, size_t given, const int32_t *index, size_t rank,
                             const int32_t *dims);

/** The same as ugn_Stride_i(). */
VYX_API int32_t ugn_Stride_l(int32_t scale, size_t given, const int32_t *index, size_t rank,
                             const int32_t *dims);

/** The mode in which a new array is filled with zeros. Any other leaves it uninitialised. */
#define UGN_ZERO_FILLED 1

/**
 * Makes room for `needed` more elements in an array that grows by whole chunks.
 *
 * The array grows as soon as `used + needed` reaches its capacity: by one chunk, or by as many as
 * that sum requires. In mode #UGN_ZERO_FILLED only a new array can be made.
 *
 * @param size              bytes in one element
 * @param[in,out] capacity  in elements; 0 asks for a new array
 * @return 0, or 1 with nothing changed
 */
VYX_API int ugn_GetMemory(int mode, int used, int needed, int chunk, int size, int32_t *capacity,
                          void **array);

/** Makes an array of `count` elements of `size` bytes. Returns 0, or 1 with `*array` NULL. */
VYX_API int ugn_GetMemoryShort(int mode, int count, int size, void **array);

/** Frees an array, which may be NULL, and clears all three variables. */
VYX_API void ugn_FreeMemory(int32_t *used, int32_t *capacity, void **array);

/** Frees an array, which may be NULL, and clears the pointer. */
VYX_API void ugn_FreeMemoryShort(void **array);

/** @} */

VYX_END_DECLS

#endif /* VYX_UGN_H */
