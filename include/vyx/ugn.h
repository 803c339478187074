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
#define UGN_MAXEXP_ERR              0xA000F /**< An exponent was lowered to 308. */
#define UGN_MINEXP_ERR              0xA0010 /**< An exponent was raised to -307. */
#define UGN_BAD_FLOAT               0xA0011 /**< For clients: an invalid number. */
#define UGN_FILE_OPEN_ERROR         0xA0012 /**< For clients: a file could not be opened. */
#define UGN_FILE_READ_ERROR         0xA0013 /**< For clients: a file could not be read. */
#define UGN_FILE_WRITE_ERROR        0xA0014 /**< A file could not be written. */
#define UGN_FILE_CLOSE_ERROR        0xA0015 /**< For clients: a file could not be closed. */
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
 * Returns 0 if the path is NULL or opening it finds nothing there, else 1. So a directory, a locked
 * file and a name that is not UTF-8 all count as existing.
 */
VYX_API int ugn_FileExist(int options, const char *path);

/**
 * Replaces what follows the last dot of a path's last component, or appends a dot and an extension.
 *
 * @param[out] result  room for the path, the extension and two more bytes; may be `path` itself
 * @return 1, or 0 with nothing written if the path or the extension is empty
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
 * The name lies in the directory RAVIRA_TMP or, if that is unset or empty, in the system's. Names
 * are predictable, so create the file exclusively where others can write to the directory.
 *
 * @return the name, which is the library's and which the next call may overwrite; or NULL with
 *         #UGN_ENV_VAR_TOO_LONG, or when memory ran out or the library is shut down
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

VYX_END_DECLS

#endif /* VYX_UGN_H */
