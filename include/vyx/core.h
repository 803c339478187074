/**
 * @file
 * Module `vyx`: start-up and shut-down, the module table, version texts.
 *
 * Every module describes its messages with an MpmMsgTable and keeps a copy of it in its slot of
 * #vyx__Table. A client does the same after vyx_Initialize(), with any module number that the
 * library leaves free: it takes 0 to 13, 16 to 19 and 24.
 */
#ifndef VYX_CORE_H
#define VYX_CORE_H

#include <stdint.h>
#include <stdio.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Exceptions
 * What a message raises when it is issued; see mpm_SetException().
 * @{ */
#define VYX_EXC_NONE     0x1 /**< Raised by ordinary messages. */
#define VYX_EXC_MEMORY   0x2 /**< Memory ran out. */
#define VYX_EXC_FILEIO   0x3 /**< A paged file failed. */
#define VYX_EXC_MAXERROR 0x4 /**< A limit suppressed a message. */
/** @} */

/** @name Messages
 * @{ */
#define VYX_BAD_MSG_NAME     0x5    /**< A message name has no prefix. */
#define VYX_CLEANUP_ERR      0x6    /**< Cleaning up after a failure failed too. */
#define VYX_READ_ERROR       0x7    /**< A file could not be read. */
#define VYX_BAD_FILENAME     0x8    /**< A file name is null or empty. */
#define VYX_NOT_FOUND        0x9    /**< A file does not exist. */
#define VYX_OPEN_ERROR       0xA    /**< A file could not be opened. */
#define VYX_CLOSE_ERROR      0xB    /**< A file could not be closed. */
#define VYX_BAD_EOL_DELIM    0xC    /**< For clients: a line end of three or more characters. */
#define VYX_UNKNOWN_FILETYPE 0xD    /**< A file's format was not recognised. */
#define VYX_NO_MATCH         0xFFFF /**< No message has that name. A status without a text. */
/** @} */

#define VYX_MAX_MODULES 256 /**< Slots of #vyx__Table. */
#define VYX_MAX_FILES   20  /**< Slots of #vyx__SysFile. */

/** One message of a module. */
typedef struct MpmMsgDef {
  const char *name;   /**< The name after the prefix and its underscore. */
  uint32_t exception; /**< Raised whenever the message is issued. */
  int32_t text_index; /**< Into MpmMsgTable::texts. For negative values see #MPM_ALTINDEX. */
} MpmMsgDef;

/** A module's messages. What it points to must outlive its registration. */
typedef struct MpmMsgTable {
  int16_t module;           /**< The module number, which is also its slot. */
  int16_t count;            /**< Messages are numbered from 1 to this. */
  const char *prefix;       /**< Three or four upper-case letters. */
  const char *const *texts; /**< The templates, each behind its marker; see mpm.h. */
  const MpmMsgDef *defs;    /**< The messages in the order of their numbers. */
} MpmMsgTable;

/** The registered modules by number. Start-up clears it; shut-down leaves it. */
VYX_API extern MpmMsgTable vyx__Table[VYX_MAX_MODULES];

/** How many vyx_Initialize() calls are not yet matched by vyx_Terminate(). */
VYX_API extern int32_t vyx__IntializeIdx;

/** The processor clock, in milliseconds, at the last vyx_ResetElapsedTime(). */
VYX_API extern int32_t vyx__ProcessTime;

/** The calendar time at the last vyx_ResetElapsedTime(). */
VYX_API extern int64_t vyx__ClockTime;

/** The MpmMsgDef::text_index of the message whose text was last looked up. */
VYX_API extern int32_t vyx__Index;

/** The streams given to vyx__AllocateFile(); NULL marks a free slot. Start-up clears it. */
VYX_API extern FILE *vyx__SysFile[VYX_MAX_FILES];

VYX_API extern const char *vyx__Version;         /**< The version banner. */
VYX_API extern const char *vyx__BuildOS;         /**< The system that the build ran on. */
VYX_API extern const char *vyx__OSVersion;       /**< The target system. */
VYX_API extern const char *vyx__CompilerVersion; /**< The compiler and its target. */
VYX_API extern const char *vyx__CompilerOptions; /**< The options of the build. */
VYX_API extern const char *vyx__ChangeSet;       /**< The version tag of the sources. */

/**
 * Starts the library. Calls nest: only the first does anything.
 *
 * Standard output and standard error become unbuffered. The JIS tables are not set up; see
 * unl_Initialize().
 *
 * @return 0
 */
VYX_API int vyx_Initialize(int options);

/**
 * Ends one vyx_Initialize(). The last frees every model, deletes the temporary files and closes
 * the log. Loaded DDFs stay allocated. Surplus calls do nothing.
 *
 * @return 0
 */
VYX_API int vyx_Terminate(int options);

/** Restarts the clocks of the ElapsedCPU and ElapsedClock directives. Returns 0. */
VYX_API int vyx_ResetElapsedTime(int options);

/** Releases memory that the library handed out; NULL is ignored. Returns 0. */
VYX_API int vyx_Free(int options, void *memory);

/**
 * Finds the code of a full message name such as "DDF_OPEN_ERR". Case matters.
 *
 * @param[out] code  untouched on failure; NULL only asks whether the name is defined
 * @return 0, #VYX_BAD_MSG_NAME (also for a NULL name), or #VYX_NO_MATCH, which is not recorded
 */
VYX_API int vyx_GetMsgDefine(const char *name, int32_t *code);

/**
 * Keeps a stream in the first free slot of #vyx__SysFile.
 *
 * @return the slot, or -1 if all are taken, in which case the stream has been closed
 */
VYX_API int vyx__AllocateFile(FILE *stream);

/** Returns the first slot of #vyx__SysFile that holds the stream, or -1. */
VYX_API int vyx__GetFile(FILE *stream);

/** @name Reserved entry points
 * They do no input or output, and set `errno` to -1.
 * @{ */
VYX_API int vyx_SysOpen(const char *path, int flags, int mode);      /**< Returns -1. */
VYX_API int vyx_SysClose(int handle);                                /**< Returns -1. */
VYX_API int vyx_SysRead(int handle, void *buffer, int count);        /**< Returns 0. */
VYX_API int vyx_SysWrite(int handle, const void *buffer, int count); /**< Returns 0. */
VYX_API int vyx_SysLseek(int handle, int offset, int origin);        /**< Returns -1. */
VYX_API int vyx_SysFstat(int handle, void *status);                  /**< Returns -1. */
/** @} */

VYX_END_DECLS

#endif /* VYX_CORE_H */
