/**
 * @file
 * Module `mpm`: messages, the error stack and text output.
 *
 * A failing function records a message with mpm__SetError(). Records pile up on the error stack
 * until the client prints them with mpm_DumpStack() or drops them with mpm_ClearStack().
 *
 * **Templates.** The first character of a message's text is a marker and is not printed. A blank
 * marks a plain template in `printf` syntax. "+" marks an extended template, whose directives are
 * `%[n$][flags][width][.precision][l|ll|L|h]` followed by a conversion character or by `<NAME>` for
 * a registered directive; they take their arguments in the order of their numbers. On every system
 * `%ld`, `%lu` and `%lx` take 32 bits, `%lld` and `%llx` take 64, `%p` prints 16 upper-case digits,
 * numbers have a decimal point, and `%n` takes a pointer and writes nothing. Whatever is not a
 * conversion stays as it is written. Widths and the precisions of numbers count up to 8193.
 *
 * **Failures.** The message system records no messages about itself. When memory runs out it
 * raises #VYX_EXC_MEMORY with message code 0 and drops the text. Outside vyx_Initialize() and
 * vyx_Terminate() there is no stack, and a report only sets #mpm__LastError.
 */
#ifndef VYX_MPM_H
#define VYX_MPM_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <vyx/core.h>
#include <vyx/olm.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Levels
 * Each is also the message that begins a record's banner.
 * @{ */
#define MPM_INFO    0x10001 /**< Information. */
#define MPM_STATUS  0x10002 /**< Progress. */
#define MPM_WARNING 0x10003 /**< The operation went on. */
#define MPM_ERROR   0x10004 /**< The operation failed. */
#define MPM_FATAL   0x10005 /**< The program can hardly go on. The library never ends it. */
/** @} */

/** @name Messages
 * @{ */
#define MPM__STARS          0x10006 /**< Ends a banner. */
#define MPM__DEBUG          0x10007 /**< For clients: a file name and line. */
#define MPM__INVALIDMESSAGE 0x10008 /**< Stands in for a code that names no message. */
#define MPM__UNKNOWN        0x10009 /**< The name of such a code. */
#define MPM_OPENERROR       0x1000A /**< The log could not be opened. */
#define MPM_CLOSEERROR      0x1000B /**< The log could not be closed. */
#define MPM_DOFERROR        0x1000C /**< The message-table file failed. */
#define MPM__NOERR          0x1000D /**< The name of code 0. */
/** @} */

/** @name Options
 * @{ */
#define MPM_DUMP_OLDEST 0x1        /**< A dump prints the oldest record. */
#define MPM_DUMP_NEWEST 0x2        /**< A dump prints the newest record. */
#define MPM_DUMP_ALL    0x4        /**< A dump prints every record. */
#define MPM_NOBANNER    0x10       /**< No banner before the text. */
#define MPM_NONEWLINE   0x20       /**< No newline is added after the last line. */
#define MPM_CLEARSTACK  0x40       /**< mpm__IssueError() clears the stack instead of dumping it. */
#define MPM_IMMEDIATE   0x80       /**< mpm__SetError() prints instead of stacking. */
#define MPM_RAWTEXT     0x100      /**< The template is used as it stands. */
#define MPM_ALTINDEX    0x200      /**< A negative text index n means -(n + 1), not -n. */
#define MPM_NOSTREAM    0x400      /**< Lines do not go to their stream. */
#define MPM_NOLOG       0x800      /**< Lines do not go to the log. */
#define MPM_TOKENS      0x1000     /**< A token list precedes the message's arguments. */
#define MPM_NOLIMIT     0x2000     /**< mpm__SetError() neither counts nor limits. */
#define MPM_WRITETABLE  0x10000000 /**< The message-table file is to be written. */
#define MPM_NODUMP      0x20000000 /**< mpm__IssueError() leaves the stack alone. */
#define MPM_EXTENDED    0x40000000 /**< Every template is taken as extended. */
/** @} */

/** @name Tokens
 * Under #MPM_TOKENS the arguments begin with these, each followed by its values.
 * @{ */
#define MPM_TK_END      1  /**< Ends the list; the message's arguments follow. */
#define MPM_TK_CHAIN    2  /**< Ends the list; a `va_list *` has the message's arguments. */
#define MPM_TK_PREFIX   4  /**< A `malloc` text or NULL, put before the message and freed. */
#define MPM_TK_FILELINE 8  /**< A file name and a line, kept in #mpm__File and #mpm__Line. */
#define MPM_TK_STREAM   16 /**< The `FILE *` for a message that is printed at once. */
/** @} */

/** @name Justification
 * @{ */
#define MPM_JUSTIFY_LEFT   1 /**< Also stands for any unknown value. */
#define MPM_JUSTIFY_RIGHT  2 /**< Against the right margin. */
#define MPM_JUSTIFY_CENTER 3 /**< Between the margins. */
/** @} */

#define MPM_LEVELS      5    /**< Levels; a level's index is its code less #MPM_INFO. */
#define MPM_UNLIMITED   (-1) /**< A limit that suppresses nothing. */
#define MPM_BUFFER_SIZE 8194 /**< Bytes in #mpm__MsgBuffer. */

/** One record of the error stack. */
typedef struct MpmErrorRecord {
  int32_t level; /**< One of the levels. */
  int32_t code;  /**< The message. */
  char *text;    /**< Banner, prefix and formatted message; the stack's own. */
} MpmErrorRecord;

/** How often one message was issued. */
typedef struct MpmErrorCount {
  int32_t code;   /**< The message. */
  int32_t limit;  /**< #mpm__MaxError at its first issue. */
  int32_t issued; /**< Issues that count against the limit, suppressed ones included. */
  int32_t total;  /**< Issues for the error summary. */
} MpmErrorCount;

/** Is told the exception or level that was raised and the message that raised it. */
typedef int (*MpmExceptionCallback)(uint32_t raised, uint32_t message);

/** A registered exception callback. */
typedef struct MpmExceptionNode {
  int32_t code;                  /**< The exception or level. */
  MpmExceptionCallback callback; /**< Its result is ignored; NULL for none. */
} MpmExceptionNode;

/** A remembered message name. */
typedef struct MpmMsgName {
  int32_t code;  /**< The message. */
  char name[68]; /**< Its full name, cut to fit. */
} MpmMsgName;

/** One directive of an extended template. */
typedef struct MpmDirective {
  int32_t argnum;      /**< Its place in the order of arguments, from 1. */
  const char *flags;   /**< The flag characters in the template; NULL for none. */
  int32_t flag_count;  /**< How many there are. */
  int32_t width;       /**< -1 for none. A "*" has been replaced by its argument. */
  int32_t precision;   /**< Likewise. */
  char length;         /**< 'l', 'L', 'h', 'q' for "ll", or 0. */
  const char *name;    /**< The conversion character or NAME in the template; not terminated. */
  int32_t name_length; /**< Characters in the name. */
  char *result;        /**< For the callback to set to a `malloc` text, which the library frees. */
} MpmDirective;

/** Takes a directive's arguments from `args` and sets its result. The return value is ignored. */
typedef int (*MpmDirectiveCallback)(int options, MpmDirective *directive, va_list *args);

/**
 * A registered directive. To register one, put its name in #mpm__Spec, add that to #mpm__SpecTree
 * and store the callback in the node that otm_AddObject() returns.
 */
typedef struct MpmSpecNode {
  char name[32];                 /**< Case matters. */
  MpmDirectiveCallback callback; /**< Makes the directive's text. */
} MpmSpecNode;

/** Receives each line of output, once for its stream and once for the log. */
typedef int (*MpmOutputHook)(const char *line, FILE *stream);

/** @name Settings
 * Clients may change these. All but the level limits survive a new start-up.
 * @{ */
VYX_API extern int32_t mpm__Option;   /**< Options added to every report, dump and output. */
VYX_API extern int32_t mpm__MaxError; /**< The limit of messages not yet counted; at first none. */
VYX_API extern int32_t mpm__MaxErrorLevel[MPM_LEVELS]; /**< The limit of each level. */
VYX_API extern MpmOutputHook mpm__Output;              /**< `fputs`, unless set before start-up. */
VYX_API extern int32_t mpm__LineWidth;   /**< Columns, at first 80; 0 turns the layout off. */
VYX_API extern int32_t mpm__LeftMargin;  /**< Margins that leave no column are ignored. */
VYX_API extern int32_t mpm__RightMargin; /**< Columns kept free at the right. */
VYX_API extern uint8_t mpm__Justify;     /**< At first #MPM_JUSTIFY_LEFT. */
/** @} */

/** @name State
 * @{ */
VYX_API extern int32_t mpm__LastError;      /**< The last code reported; 0 after a dump or clear. */
VYX_API extern int32_t mpm__LastErrorLevel; /**< Its level. */
VYX_API extern OlmListHdr *mpm__ErrorStack; /**< MpmErrorRecord objects, newest first. */
VYX_API extern OtmTreeHdr *mpm__ErrorTree;  /**< MpmErrorCount objects by code. */
VYX_API extern int32_t mpm__ErrorLevelCount[MPM_LEVELS]; /**< Issues of each level. */
VYX_API extern MpmErrorCount *mpm__ErrorCountPtr; /**< The counter that a summary is printing. */
VYX_API extern OtmTreeHdr *mpm__ExceptionTree;    /**< MpmExceptionNode objects by code. */
VYX_API extern MpmExceptionNode mpm__Exception;   /**< The key of the last mpm_SetException(). */
VYX_API extern OtmTreeHdr *mpm__SpecTree;         /**< MpmSpecNode objects by name. */
VYX_API extern MpmSpecNode mpm__Spec;             /**< Scratch record for registering one. */
VYX_API extern OtmTreeHdr *mpm__MsgNameTree;      /**< MpmMsgName objects by code. */
VYX_API extern const char *mpm__File;             /**< From the last #MPM_TK_FILELINE. */
VYX_API extern int32_t mpm__Line;                 /**< From the last #MPM_TK_FILELINE. */
VYX_API extern char *mpm__MsgBuffer;              /**< Holds the line being output. */
VYX_API extern int32_t mpm__Count;                /**< Characters in that line; 0 between lines. */
VYX_API extern int32_t mpm__LastLine;             /**< 1 while the hook gets a text's last line. */
VYX_API extern FILE *mpm__Stream;                 /**< The open log, or NULL. */
VYX_API extern struct DofFile *mpm__Table;        /**< The open message-table file, or NULL. */
VYX_API extern int32_t mpm__Index[VYX_MAX_MODULES]; /**< That file's directory. */
VYX_API extern MpmErrorCount mpm__ErrorCount;       /**< Not used by the library. */
VYX_API extern MpmErrorRecord mpm__Text;            /**< Not used by the library. */
/** @} */

/** Starts the module afresh, without callbacks or directives; part of vyx_Initialize(). */
VYX_API int mpm_Initialize(int options);

/** Drops the stack, closes the log and the table file; part of vyx_Terminate(). Returns 0. */
VYX_API int mpm_Terminate(int options);

/** @name Reporting
 * @{ */

/**
 * Counts a message and, unless a limit suppresses it, pushes its formatted text on the stack.
 *
 * Then raises #VYX_EXC_MAXERROR if it was suppressed, the message's own exception, and its level.
 *
 * @param options  #MPM_NOBANNER, #MPM_IMMEDIATE, #MPM_TOKENS, #MPM_NOLIMIT and the options of
 *                 mpm_GetMessage()
 * @return `code`
 */
VYX_API int mpm__SetError(int options, int code, int level, ...);

/**
 * Like mpm__SetError(), but prints the message, by default to standard error, and then empties the
 * stack with mpm_DumpStack(), which leaves #mpm__LastError at 0.
 *
 * @param options  also #MPM_CLEARSTACK, #MPM_NODUMP and the dump and layout options
 * @return `code`
 */
VYX_API int mpm__IssueError(int options, int code, int level, ...);

/**
 * Empties the stack, printing the selected records to standard error, newest first. They go on
 * counting against their limits. Records that the output hook makes meanwhile stay on the stack.
 *
 * @param options  #MPM_DUMP_OLDEST, #MPM_DUMP_NEWEST, #MPM_DUMP_ALL
 * @return 0
 */
VYX_API int mpm_DumpStack(int options);

/** Empties the stack silently and takes its records out of the counts. Returns 0. */
VYX_API int mpm_ClearStack(int options);

/** Empties the stack and resets all counts. The limits stay. Returns 0. */
VYX_API int mpm_ClearError(int options);

/**
 * Sets the callback of an exception or a level; NULL turns it off.
 *
 * @return the registration, or NULL on failure
 */
VYX_API MpmExceptionNode *mpm_SetException(int code, MpmExceptionCallback callback);

/** Calls the callback registered for `code`, if there is one. Returns 0. */
VYX_API int mpm__RaiseException(int options, uint32_t code, uint32_t message);

/**
 * Reads a token list and leaves `args` at the message's own arguments. An output is changed only
 * by its token.
 *
 * @param[in,out] prefix  NULL or a `malloc` text, to which prefixes are appended; the caller's
 * @return 0
 */
VYX_API int mpm_ParseToken(int options, va_list *args, char **prefix, const char **file,
                           int32_t *line, FILE **stream);

/** Counts one issue. Returns 1 if it may be shown, 0 if a limit suppresses it. */
VYX_API int mpm__CheckErrorCount(int code, int level);

/** The test of mpm__CheckErrorCount() without the counting. */
VYX_API int mpm__CheckErrorCount2(int code, int level);

/** Sets #mpm__LastError and #mpm__LastErrorLevel. Returns 0. */
VYX_API int mpm__SetGlobal(int options, int code, int level);

/** @} */

/** @name Names and texts
 * @{ */

/**
 * Returns a code's full name, "NOERR" for 0 or "UNKNOWN". Never NULL.
 *
 * The text is the library's and lasts until shut-down. The first answer for a code is remembered,
 * even if its module is registered later.
 */
VYX_API const char *mpm_GetMsgName(int code);

/**
 * Splits a code and tells whether it names a registered message.
 *
 * @return 0, or #MPM__INVALIDMESSAGE, which is not recorded
 */
VYX_API int mpm__ValidateMessage(int options, int code, int16_t *module, int16_t *number);

/**
 * Appends a formatted message to a text. An invalid code gives #MPM__INVALIDMESSAGE's text.
 *
 * @param options       #MPM_RAWTEXT, #MPM_ALTINDEX, #MPM_EXTENDED
 * @param[in,out] text  NULL or a `malloc` text, which the caller frees; unchanged without memory
 * @return 0
 */
VYX_API int mpm_GetMessage(int options, int code, char **text, ...);

/** mpm_GetMessage() with an argument cursor, which only an extended template advances. */
VYX_API int mpm__GetMessage(int options, int code, char **text, va_list *args);

/** Appends a message's banner to a text, as mpm_GetMessage() appends. Returns 0. */
VYX_API int mpm__GetBanner(int options, int code, int level, char **text);

/**
 * Copies a message's template, with its marker, from the table file or else from its module.
 *
 * @param options  #MPM_ALTINDEX
 * @return a text that the caller frees; NULL without memory or for an unknown message
 */
VYX_API char *mpm__GetText(int options, int module, int number);

/**
 * Replaces a `malloc` template, marker included, by its formatted text, or by NULL without memory.
 *
 * @param options  #MPM_EXTENDED
 * @return 0
 */
VYX_API int mpm__FormatMessage(int options, char **text, va_list *args);

/** Formats an extended template that has no marker. The caller frees the text; NULL on failure. */
VYX_API char *mpm__ExtendedPrint(int options, const char *format, va_list *args);

/** The OtmCompare of records that begin with a message code. */
VYX_API int mpm__Compare(const void *key, const void *stored);

/** The OtmCompare of MpmDirective records, by argument number. */
VYX_API int mpm__ArgnumCompare(const void *key, const void *stored);

/** The OtmCompare of #mpm__SpecTree. */
VYX_API int mpm__SpecCompare(const void *key, const void *stored);

/** @} */

/** @name Output
 * @{ */

/**
 * Lays a message out, by default on standard output, without banner, count, record or exception.
 *
 * @param options  #MPM_TOKENS and the options of mpm_GetMessage() and mpm__IssueMessage()
 * @return 0
 */
VYX_API int mpm_IssueMessage(int options, int code, ...);

/**
 * Wraps and justifies a text between the margins, outputs its lines and then a newline, and frees
 * it. A line breaks at its last blank before the margin.
 *
 * @param options  #MPM_NONEWLINE and the options of mpm__PutString()
 * @param text     a `malloc` text, or NULL for none
 * @return 0
 */
VYX_API int mpm__IssueMessage(int options, FILE *stream, char *text);

/**
 * Hands one line to #mpm__Output for the stream and again for the log.
 *
 * @param options  #MPM_NOSTREAM, #MPM_NOLOG
 * @return 0
 */
VYX_API int mpm__PutString(int options, const char *line, FILE *stream);

/** Writes an extended template to standard output, past layout, hook and log. Returns 0. */
VYX_API int mpm_Printf(const char *format, ...);

/** mpm_Printf() to a stream. */
VYX_API int mpm_Fprintf(FILE *stream, const char *format, ...);

/** mpm_Printf() into a buffer, which must be large enough. */
VYX_API int mpm_Sprintf(char *buffer, const char *format, ...);

/**
 * Creates or empties an unbuffered log file for copies of all lines, closing any earlier log first.
 *
 * @return 0, or #MPM_OPENERROR, after which no log is open
 */
VYX_API int mpm_OpenLog(int options, const char *path);

/**
 * Closes the log, if there is one. It is gone whatever the result.
 *
 * @return 0, or #MPM_CLOSEERROR, also if a line could not be written
 */
VYX_API int mpm_CloseLog(int options);

/** @} */

/** @name The message-table file
 * A paged file (see dof.h) whose texts replace the built-in ones. Its integers are 32-bit
 * little-endian. It begins with the directory: for each of the 256 modules, the offset of its index
 * or -1. An index holds, in the order of MpmMsgTable::texts, the offset and length of each text,
 * which has its marker and no NUL. The library writes only the directory; a client writes the rest
 * through #mpm__Table and fills in #mpm__Index.
 *
 * The built-in text stays if the length is 0 or less, or the entry or its text lies outside the
 * file or cannot be read. For formatting, though not for mpm__GetText() or #MPM_RAWTEXT, it also
 * stays unless the replacement takes the same kinds of argument in the same order, or just the
 * first few of them, with the same named directives and no greater precision for a text. The
 * library's directives that take no argument may be added, except to the messages that directives
 * themselves format.
 * @{ */

/**
 * Opens a table file, after closing any earlier one as `mpm_CloseTable(0)` does.
 *
 * @param options  #MPM_WRITETABLE opens it for writing, and creates it if there is none
 * @return 0, or #MPM_DOFERROR, which mpm__IssueError() has printed; no table is then open
 */
VYX_API int mpm_OpenTable(int options, const char *path);

/**
 * Closes the table file, if there is one.
 *
 * @param options  #MPM_WRITETABLE first writes #mpm__Index back; if that fails the file stays open
 * @return 0, or #MPM_DOFERROR, which mpm__IssueError() has printed
 */
VYX_API int mpm_CloseTable(int options);

/** @} */

VYX_END_DECLS

#endif /* VYX_MPM_H */
