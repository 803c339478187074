/**
 * @file
 * Module `vyx`: telling which exchange format a file holds, before a reader is chosen.
 *
 * IGES is known by columns 73 to 80 of its first line, ACIS text by its four opening integers, and
 * the other formats by a word among the file's tokens. Nothing is validated, and a file of any
 * bytes is safe to examine.
 */
#ifndef VYX_FILETYPE_H
#define VYX_FILETYPE_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name File types
 * Each with its info record, if it has one.
 * @{ */
#define VYX_FT_ACIS_TEXT       0  /**< ACIS text (SAT); VyxVersionFileInfo. */
#define VYX_FT_ACIS_BINARY     1  /**< ACIS binary (SAB). */
#define VYX_FT_DXF_ASCII       2  /**< DXF, ASCII; VyxVersionFileInfo. */
#define VYX_FT_DXF_BINARY      3  /**< DXF, binary; VyxVersionFileInfo. */
#define VYX_FT_DWG             4  /**< DWG; VyxVersionFileInfo. */
#define VYX_FT_IGES            5  /**< IGES, fixed format; VyxIgesFileInfo. */
#define VYX_FT_IGES_COMPRESSED 6  /**< IGES, compressed form. */
#define VYX_FT_IGES_BINARY     7  /**< IGES, binary form. */
#define VYX_FT_MODEL           9  /**< A saved model of this library; VyxModelFileInfo. */
#define VYX_FT_STEP            11 /**< ISO 10303-21; VyxStepFileInfo. */
#define VYX_FT_VDAFS           12 /**< VDAFS; VyxVdafsFileInfo. */
#define VYX_FT_UNKNOWN         13 /**< Not determined. */
/** @} */

#define VYX_MAX_SCHEMAS 5 /**< Names in a VyxStepFileInfo. */

/** About an ACIS text, DXF or DWG file. */
typedef struct VyxVersionFileInfo {
  int32_t version; /**< The first integer of an ACIS header; 0 for DXF and DWG. */
} VyxVersionFileInfo;

/** About an IGES file in the fixed format. */
typedef struct VyxIgesFileInfo {
  char *delimiter;          /**< The bytes that end a line, or NULL; the caller frees them. */
  int32_t record_length;    /**< The 80 columns and the delimiter. */
  int32_t delimiter_length; /**< 0 if the lines follow one another without a delimiter. */
} VyxIgesFileInfo;

/** About a VDAFS file. */
typedef struct VyxVdafsFileInfo {
  char delimiter[2];        /**< The first two of the bytes that end a line; 0 where absent. */
  int32_t delimiter_length; /**< Of the whole delimiter, so it may exceed 2. */
} VyxVdafsFileInfo;

/**
 * About a STEP file.
 *
 * A name is one token: at most 119 letters, digits, blanks and characters of ";-_{}". Any other
 * character ends it, and what follows counts as the next name.
 */
typedef struct VyxStepFileInfo {
  int32_t schema_count;                /**< 0 if the header section names none. */
  char schemas[VYX_MAX_SCHEMAS][1025]; /**< The first names of FILE_SCHEMA, without quotes. */
} VyxStepFileInfo;

/** The header line of a saved model. A number beyond 32 bits is the nearest that fits. */
typedef struct VyxModelFileInfo {
  int32_t model;      /**< The number that the model had when it was saved. */
  char ddf_name[120]; /**< The name of its schema. */
  int32_t version;    /**< The schema's version. */
  int32_t release;    /**< The schema's release. */
} VyxModelFileInfo;

/**
 * Determines the format of a file. One that shows no sign of a format is read to the end that it
 * had when it was opened; a device or a pipe, which has no size and may never end, as far as its
 * first mebibyte.
 *
 * #VYX_FT_UNKNOWN is no failure, but always adds the warning #VYX_UNKNOWN_FILETYPE to the stack.
 * A read that fails after the first 160 bytes is recorded and taken for the end of the file.
 *
 * @param[out] type  #VYX_FT_UNKNOWN on every failure but #VYX_CLOSE_ERROR
 * @param[out] info  the type's record, which the caller frees; NULL if the type has none
 * @return 0, #VYX_BAD_FILENAME (NULL or empty), #VYX_NOT_FOUND, #VYX_OPEN_ERROR, #VYX_READ_ERROR,
 *         #VYX_EXC_MEMORY or #VYX_CLOSE_ERROR
 */
VYX_API int vyx_GetFileType(int options, const char *path, int32_t *type, void **info);

VYX_END_DECLS

#endif /* VYX_FILETYPE_H */
