/**
 * @file
 * Module `cfg`: configuration files and command lines, read into models and written back.
 *
 * A configuration DDF declares the options. A section of the text names an entity type, and each
 * parameter one of its fields:
 *
 *     # A comment runs to the end of its line. Block comments are written as in C.
 *     main:
 *        width = 5;
 *        scale = 1.0, 2.5e3, .5d-1;      # an array
 *        title = "a \"quoted\" word";    # the backslashes stay in the value
 *        pens  = {1, "red"}, , {3};      # an array of structures, the second of them empty
 *
 * **Tokens.** A name is a letter followed by letters, digits and "_", in either case. A double has
 * a decimal point, and reads as the nearest double. A string lies within one line. Neither kind of
 * comment may hold the start of a block comment, and a block comment no "#". Braces do not nest.
 * The header may be left out when the DDF has only one type.
 *
 * **Line ends.** Each file that is read sets the line terminator, LF, CR LF or CR, which then holds
 * for the texts that are handed over directly too. Until a file has been read there is none, and
 * every report gives line 1. A line feed always ends a "#" comment.
 *
 * **Values.** Only int, double, vstring and count fields and structures of those take values; other
 * fields stay zero. A field or element that the text leaves out takes its default, whereas an empty
 * value and a structure's missing members give zero. An unsized array is as long as its list of
 * values. So is a counted array whose count is not given; if several share that count, the last of
 * them in the DDF that has values decides for all.
 *
 * **Reports.** Unless a comment says otherwise, this module prints each message at once on standard
 * error and clears the error stack.
 */
#ifndef VYX_CFG_H
#define VYX_CFG_H

#include <stdint.h>
#include <stdio.h>

#include <vyx/ddf.h>
#include <vyx/mda/base.h>
#include <vyx/olm.h>
#include <vyx/otm.h>
#include <vyx/ugn.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define CFG_BINARY_UNSUPPORTED   0x110001 /**< Not issued by the library. */
#define CFG_CB_EXP               0x110002 /**< A brace is still open. */
#define CFG_CB_INVAL             0x110003 /**< A "}" has no "{". */
#define CFG_CEQ_EXP              0x110004 /**< Neither ":" nor "=" follows a name. */
#define CFG_CLOSE_ERROR          0x110005 /**< A file could not be closed. */
#define CFG_COP_EXP              0x110006 /**< A comma is missing. */
#define CFG_DATA_IGNORED         0x110007 /**< A field has fewer elements than values. */
#define CFG_D_TO_I               0x110008 /**< A double was truncated for an int or a count. */
#define CFG_ENT_NOT_FOUND        0x110009 /**< The text had no section for the type. */
#define CFG_ENT_WO_SECTION       0x11000A /**< It has none for the DDF's only type. */
#define CFG_IDEN_EXP             0x11000B /**< A statement begins with no valid name. */
#define CFG_INVALID_DDF          0x11000C /**< The DDF is NULL. */
#define CFG_INVALID_DEFAULT      0x11000D /**< A DDF of several types needs headers. */
#define CFG_INVALID_COMBO        0x11000E /**< The field cannot take such a value. */
#define CFG_INVALID_COUNT        0x11000F /**< A count is negative. */
#define CFG_INVALID_MODEL        0x110010 /**< The model is not in use. */
#define CFG_INVALID_NAME         0x110011 /**< The file name is NULL or empty. */
#define CFG_INVALID_SECTION      0x110012 /**< A section names no type. */
#define CFG_I_TO_D               0x110013 /**< An integer was converted for a double. */
#define CFG_LOCK_ERROR           0x110014 /**< An entity's image is not in memory. */
#define CFG_MALLOC_ERROR         0x110015 /**< Memory ran out. */
#define CFG_MODEL_INIT_ERROR     0x110016 /**< Not issued by the library. */
#define CFG_MODEL_ALLOC_ERROR    0x110017 /**< The model could not be made. */
#define CFG_MULT_DIM_ARRAY       0x110018 /**< Values for an array of several dimensions. */
#define CFG_NESTED_COMMENT       0x110019 /**< A comment begins inside another. */
#define CFG_NEWLINE_STRING       0x11001A /**< The line ends inside a string. */
#define CFG_NO_ENTITIES          0x11001B /**< The DDF has no types. */
#define CFG_NOT_SUPPORTED        0x11001C /**< The DDF has not exactly one type. */
#define CFG_NOT_UNIQUE           0x11001D /**< A file repeats a header. */
#define CFG_OB_EXP               0x11001E /**< A plain value follows a braced one. */
#define CFG_OB_INVAL             0x11001F /**< A braced value follows a plain one. */
#define CFG_OPEN_ERROR           0x110020 /**< A file could not be opened. */
#define CFG_PARAM_REDEC          0x110021 /**< A file repeats a parameter; the last counts. */
#define CFG_PARSE_ERROR          0x110022 /**< The parse was abandoned. */
#define CFG_PRINT_USAGE          0x110023 /**< The command line asked for the usage text. */
#define CFG_PS_ERROR             0x110024 /**< A structure's values do not match it. */
#define CFG_PVAL_EXP             0x110025 /**< A token is no value. */
#define CFG_RANGE_ERROR          0x110026 /**< A number is too large or a string too long. */
#define CFG_READ_ERROR           0x110027 /**< A file could not be read. */
#define CFG_SECTION_MISSING      0x110028 /**< Parameters precede the first header. */
#define CFG_ST_ARRAY             0x110029 /**< Values for a structure that holds an array. */
#define CFG_TRAVERSE_ENT_ERROR   0x11002A /**< An entity was filled only in part. */
#define CFG_TRAVERSE_MODEL_ERROR 0x11002B /**< The entities after it were not filled. */
#define CFG_UNEXPECTED_EOF       0x11002C /**< The text ends in a statement or comment. */
#define CFG_UNDEFINED_SYMBOL     0x11002D /**< A parameter names no field. */
#define CFG_UNKNOWN_OPTION       0x11002E /**< A command-line argument was refused. */
#define CFG_UNLOCK_ERROR         0x11002F /**< An entity could not be unlocked. */
#define CFG__ARRAY_ERROR         0x110030 /**< No count field precedes a counted array. */
#define CFG__ADDL_ERROR          0x110031 /**< A list could not grow. */
#define CFG__ADDT_ERROR          0x110032 /**< A tree could not grow. */
#define CFG__DELETEL_ERROR       0x110033 /**< Not issued by the library. */
#define CFG__DELETET_ERROR       0x110034 /**< Not issued by the library. */
#define CFG__DIM_ERROR           0x110035 /**< Not issued by the library. */
#define CFG__ERROR_RECORD        0x110036 /**< Shows the line of a syntax error. */
#define CFG__ERROR_PTR           0x110037 /**< Shows the caret under it. */
#define CFG__GETL_ERROR          0x110038 /**< A count's parameter has no value at all. */
#define CFG__INVALID_TYPE        0x110039 /**< A kind of token makes no value. */
#define CFG__LIST_ERROR          0x11003A /**< A list could not be made. */
#define CFG__MOD_UDATA_ERROR     0x11003B /**< The model is no configuration model. */
#define CFG__RESETL_ERROR        0x11003C /**< Not issued by the library. */
#define CFG__RESETT_ERROR        0x11003D /**< Not issued by the library. */
#define CFG__STRUCT_COUNT_ERROR  0x11003E /**< Not issued by the library. */
#define CFG__TREE_ERROR          0x11003F /**< A tree could not be made. */
#define CFG__UNKNOWN_TYPE        0x110040 /**< A kind of token has no conversion. */
#define CFG_NOT_WRITABLE         0x110041 /**< The text cannot carry a field's value. */
#define CFG_REPORTED             0x11FFFF /**< A syntax error was shown. A status without a text. */
/** @} */

#define CFG_FROM_TEXT 0x1 /**< cfg_ParseFile(): the source is the text, not a file name. */

#define CFG_NAME_SIZE   80  /**< Bytes for a section's or parameter's name, with its NUL. */
#define CFG_STRING_SIZE 272 /**< Bytes for a string's contents, with its NUL. */

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int cfg_Initialize(int options);

/** Frees the configuration models that are left; part of vyx_Terminate(). Returns 0. */
VYX_API int cfg_Terminate(int options);

/** @name Configuration models
 * @{ */

/** One entity of a configuration model, in MdaModelRec::cfg_tree. */
typedef struct CfgEntityRef {
  int32_t tf;    /**< The key. */
  db_ptr entity; /**< Locked as long as the model lives. */
} CfgEntityRef;

/**
 * Reads a configuration into a new model with one entity for each section, and makes that current.
 *
 * The result 0 does not mean that the text was faultless. After most syntax errors the parse
 * resumes behind the next ";" or ":", even one in a string or comment. These errors, unknown names
 * and unsuitable values are only printed, and so is whatever keeps an entity from being made or
 * filled, other than lack of memory. The fields that the filling of an entity did not reach are
 * zero, and its arrays there have the elements that its counts give them.
 *
 * @param options       #CFG_FROM_TEXT
 * @param source        a file name, or the text; a UTF-8 byte-order mark is skipped, and NULL is
 *                      #CFG_INVALID_NAME
 * @param command_line  NULL, or a second text whose parameters replace those of the first; until
 *                      its first header they belong to the last section of the first
 * @param[out] model    set as soon as the model exists; from then on it is for cfg_FreeModel(),
 *                      whatever the result
 * @return 0, #CFG_INVALID_DDF, #CFG_MODEL_ALLOC_ERROR, #CFG_INVALID_NAME, #CFG_OPEN_ERROR,
 *         #CFG_READ_ERROR, #CFG_PARSE_ERROR, #CFG_MALLOC_ERROR, or the code of a list or tree that
 *         ran out of memory
 */
VYX_API int cfg_ParseFile(int options, DdfRecord *ddf, const char *source, const char *command_line,
                          int32_t *model);

/**
 * Finds the entity of a type. The module keeps it locked, so its image stays where it is.
 *
 * @param[out] entity  null on failure
 * @return 0, #CFG_INVALID_MODEL, #CFG__MOD_UDATA_ERROR or #CFG_ENT_NOT_FOUND
 */
VYX_API int cfg_GetConfigEntity(int model, int32_t tf, db_ptr *entity);

/** Frees a model of cfg_ParseFile()'s and ignores any other number. Returns 0. */
VYX_API int cfg_FreeModel(int options, int model);

/**
 * Writes the entities of any model as configuration text, which reads back as the same values.
 *
 * The text goes to a new file beside the one named, which replaces that only once it is complete,
 * as mda_SaveModel() does. After a failure the old file stays as it was.
 *
 * Doubles have 16 digits, or 17 where 16 would read back as another number. Fields of the types
 * that take no value are written without one, or not at all if the reader would not know their
 * names as those of the entity's fields, and an empty unsized array not at all. Strings are not
 * escaped, since the text knows no escapes.
 *
 * A model with a value that the text cannot carry is refused before anything is written: a string
 * with a CR or LF, with a double quote that follows no backslash, with a final backslash or of more
 * than 271 bytes; a double that is infinite or NaN; a negative count; any union, structure inside a
 * structure, array of several elements or unsized array of any inside a structure, or array of
 * several dimensions; a type, or a field that takes values, whose name is no name of the text in
 * lower case; a second such field of one name in an entity, as two sub-entities of one type have,
 * since both would take the values of the last; and an array in a block of its own, not unsized,
 * with elements but without a count field of the entity's type before it that the reader would
 * take for its count, as one that a let field, a constant or a sub-entity's count sizes. Such an
 * array without elements is not written.
 *
 * A file name that is NULL or empty is #CFG_OPEN_ERROR.
 *
 * @return 0, #CFG_OPEN_ERROR or #CFG_CLOSE_ERROR; or, with the reason on the error stack,
 *         #CFG_NOT_WRITABLE naming the entity and the first such field, #MDA_INVALID_MODEL,
 *         #UGN_FILE_WRITE_ERROR, or #MDA_STOP for an entity that was not readable
 */
VYX_API int cfg_FormatFile(int options, int model, const char *file_name);

/** @} */

/** @name Command lines
 * These turn `-switch value` into the `command_line` of cfg_ParseFile(), quoting the values of
 * fstring and vstring fields. Their failures go on the error stack.
 *
 * No value can reach beyond its own statement. One that might is printed as #CFG_UNKNOWN_OPTION:
 *
 * - a string with a line end, a final backslash, or a double quote that follows no backslash;
 * - any other value with ";", ":", the start of a comment or an unfinished string;
 * - a string with ";" or ":" that is too long to be read, or whose field the text cannot name.
 * @{ */

/**
 * Translates the switches of a DDF with one type. A field's description is its switch, unless it
 * begins with "[" or "]", which the option parser takes for a bracket; `-h` prints the usage
 * text. See ugn_ParseCommandLine() for the syntax; every value is taken as text, and a negative
 * number is also the value of an int, count or double field's switch.
 *
 * @param[in,out] arguments  those that are consumed are removed, and NULL fills the end
 * @param ddf                may be NULL
 * @param[out] text          for the caller to free; NULL on failure, and without a DDF or arguments
 * @return 0, #CFG_PRINT_USAGE, #CFG_UNKNOWN_OPTION, #CFG_NOT_SUPPORTED or #CFG_MALLOC_ERROR
 */
VYX_API int cfg_PreProcessCmdLineArg(int options, int count, char **arguments, DdfRecord *ddf,
                                     char **text);

/**
 * Translates the switches of any DDF, under the headers of their types. A field's switch is its
 * description or else its name, and belongs to the first field that has it.
 *
 * An unknown switch, a last one without a value and one whose value is refused are left out.
 *
 * @param arguments  NULL entries are passed over
 * @param[out] text  for the caller to free; NULL if empty and on failure
 * @param[out] rest  likewise: the arguments that are neither switch nor value, joined by blanks
 * @return 0, #CFG_INVALID_DDF for a NULL DDF, or #CFG_MALLOC_ERROR
 */
VYX_API int cfg_ProcessCommandLine(int options, int count, char *const *arguments, DdfRecord *ddf,
                                   char **text, char **rest);

/** @} */

/** @name Kinds of token
 * @{ */
#define CFG_TK_IDENT   0x1    /**< A name. */
#define CFG_TK_EQUAL   0x2    /**< "=". */
#define CFG_TK_INT     0x4    /**< An integer. */
#define CFG_TK_DOUBLE  0x8    /**< A number with a decimal point. */
#define CFG_TK_STRING  0x10   /**< A text in double quotes. */
#define CFG_TK_SEMI    0x20   /**< ";". */
#define CFG_TK_COLON   0x40   /**< ":". */
#define CFG_TK_EOF     0x80   /**< The end of the text. */
#define CFG_TK_COMMA   0x100  /**< ",". */
#define CFG_TK_LBRACE  0x200  /**< "{". */
#define CFG_TK_INVALID 0x800  /**< Anything else. */
#define CFG_TK_RBRACE  0x4000 /**< "}". */
/** @} */

/** @name Kinds of value
 * @{ */
#define CFG_VAL_EMPTY  (-1)               /**< An empty element. */
#define CFG_VAL_INT    DDF_TYPE_INT       /**< An integer. */
#define CFG_VAL_DOUBLE DDF_TYPE_DOUBLE    /**< A double. */
#define CFG_VAL_STRING DDF_TYPE_VSTRING   /**< A string. */
#define CFG_VAL_OPEN   DDF_TYPE_STRUCT    /**< "{". */
#define CFG_VAL_CLOSE  DDF_TYPE_ENDSTRUCT /**< "}". */
/** @} */

/** @name Reading a text into records
 * One text is read at a time. A function that fails has printed why.
 * @{ */

#define CFG_PASS_FILE         1   /**< In #cfg__Parsing: the first text. */
#define CFG_PASS_COMMAND_LINE 2   /**< In #cfg__Parsing: the text that overrides it. */
#define CFG_SHOW_SYNTAX       0x1 /**< cfg__OutputError(): show the line and the caret first. */

/** A section of the text. */
typedef struct CfgSection {
  char name[CFG_NAME_SIZE]; /**< The key, in lower case; empty without a header. */
  OtmTreeHdr *parameters;   /**< CfgParam objects by name. */
  uint8_t used;             /**< Whether an entity was made for it. */
  int32_t line;             /**< Of its header. */
} CfgSection;

/** A parameter of a section. */
typedef struct CfgParam {
  char name[CFG_NAME_SIZE]; /**< The key, in lower case. */
  OlmListHdr *values;       /**< CfgValue objects in the order of the text. */
  uint8_t used;             /**< Whether a field took them. */
  int32_t line;             /**< Of the statement that last declared it. */
} CfgParam;

/** A value or a brace of a parameter. */
typedef struct CfgValue {
  /** As `kind` says. */
  union {
    int32_t integer; /**< Of #CFG_VAL_INT. */
    double real;     /**< Of #CFG_VAL_DOUBLE. */
    char *string;    /**< Of #CFG_VAL_STRING; the record's own. */
  } value;
  int32_t kind; /**< #CFG_VAL_EMPTY and its like. */
} CfgValue;

VYX_API extern const char *cfg__Buffer;      /**< The text being read. */
VYX_API extern const char *cfg__BufferPtr;   /**< The scan position. */
VYX_API extern const char *cfg__TokenPtr;    /**< The current token, at which the caret points. */
VYX_API extern const char *cfg__RecordStart; /**< The current line. */
VYX_API extern char cfg__LineTerm;           /**< The first byte of the line terminator, or 0. */
VYX_API extern int32_t cfg__DelimSize;       /**< Its bytes: 2 for CR LF. */
VYX_API extern int32_t cfg__LineCount;       /**< The number of the current line, from 1. */
VYX_API extern int32_t cfg__IDLine;          /**< That of the current statement's name. */
VYX_API extern int32_t cfg__Parsing;         /**< #CFG_PASS_FILE or #CFG_PASS_COMMAND_LINE. */

VYX_API extern OtmTreeHdr *cfg__Parameters;     /**< CfgSection objects by name, or NULL. */
VYX_API extern OtmTreeHdr *cfg__CurParams;      /**< The parameters of the current section. */
VYX_API extern CfgSection *cfg__DefaultSection; /**< The first section while it has no header. */
VYX_API extern CfgParam *cfg__LastProcessed; /**< The statement's parameter, once it has a value. */

/**
 * Sets #cfg__LineTerm and #cfg__DelimSize from a file's first line end, as text mode delivers it.
 * A file without one counts as having LF.
 *
 * @param[out] file_type  0, which stands for text
 * @return 0, #CFG_INVALID_NAME, #CFG_OPEN_ERROR or #CFG_READ_ERROR
 */
VYX_API int cfg__GetFileType(int options, const char *file_name, int32_t *file_type);

/** Skips white space and comments. Returns 0, #CFG_NESTED_COMMENT or #CFG_UNEXPECTED_EOF. */
VYX_API int cfg__GetNextToken(void);

/**
 * Makes the next token the current one and moves the scan position behind it.
 *
 * @return 0, #CFG_NEWLINE_STRING, or as cfg__GetNextToken()
 */
VYX_API int cfg__MatchToken(int options, int32_t *kind);

/**
 * Converts the current token.
 *
 * A double in the normal range is rounded to the nearest. Outside it, the power of ten that scales
 * the digits is first limited to 308 either way, so that 1.0e-400 gives 1e-307. What
 * cfg_FormatFile() writes for `DBL_MAX` and `DBL_MIN` lies just outside, but reads back as them.
 *
 * @param[out] result  by `kind`: #CFG_NAME_SIZE bytes, an `int32_t`, a `double`, or
 *                     #CFG_STRING_SIZE bytes; zero or empty on failure
 * @return 0, #CFG_IDEN_EXP for too long a name, #CFG_RANGE_ERROR, #CFG_REPORTED, #CFG_MALLOC_ERROR
 *         or #CFG__UNKNOWN_TYPE
 */
VYX_API int cfg__ExtractToken(int kind, void *result);

/** Reads statements up to the end of the text. Returns 0, or the code that made it give up. */
VYX_API int cfg__ParseBuffer(int options);

/** Resumes behind the first ";" or ":" from the current token on; else #CFG_UNEXPECTED_EOF. */
VYX_API int cfg__RecoverError(void);

/**
 * Opens the section of a header, or the default section if there are no records yet.
 *
 * @param name  NULL for no header
 * @return 0, #CFG_SECTION_MISSING, #CFG_NOT_UNIQUE, #CFG__TREE_ERROR or #CFG__ADDT_ERROR
 */
VYX_API int cfg__InitSection(int options, const char *name);

/**
 * Appends a value to a parameter of the current section. A statement's first value replaces those
 * of an earlier statement.
 *
 * @param value  as cfg__ExtractToken() gave it; not read for the other kinds
 * @param kind   that of a number, string or brace token, or #CFG_VAL_EMPTY
 * @return 0, #CFG__INVALID_TYPE, #CFG_MALLOC_ERROR, or the code of a list or tree
 */
VYX_API int cfg__AddNode(int options, const char *name, const void *value, int kind);

/** Counts the top-level elements of a list of values, which may be NULL. Returns 0. */
VYX_API int cfg__CountNumStructs(OlmListHdr *values, int32_t *count);

/** Frees the records of the parse and #cfg__CountTree. Returns 0. */
VYX_API int cfg__CleanConfig(int options);

/**
 * Prints a message, whose arguments follow, at level ERROR without a banner.
 *
 * @param options  #CFG_SHOW_SYNTAX
 * @param code     0 for no message
 * @return `code`, or #CFG_REPORTED for 0
 */
VYX_API int cfg__OutputError(int options, int code, ...);

/** The OtmCompare of CfgSection records. */
VYX_API int cfg__CompSection(const void *key, const void *stored);

/** The OtmCompare of CfgParam records. */
VYX_API int cfg__CompParams(const void *key, const void *stored);

/** @} */

/** @name Turning the records into entities
 * The configuration model and its DDF must be current.
 * @{ */

/** A count field that has been filled. */
typedef struct CfgCountRef {
  DdfField *field;  /**< The key. */
  int32_t value;    /**< What the text gave, or -1. */
  MDA_COUNT *count; /**< The field in the image; it need not be aligned. */
} CfgCountRef;

VYX_API extern OlmListHdr *cfg__ModelNumbers; /**< The models not yet freed, as `int32_t`. */
VYX_API extern OtmTreeHdr *cfg__EntityTree;   /**< MdaModelRec::cfg_tree of the newest. */
VYX_API extern OtmTreeHdr *cfg__CountTree;    /**< CfgCountRef objects, or NULL. */
VYX_API extern int32_t cfg__StructFlag;       /**< 1 while a structure takes its values. */

/**
 * Makes a locked entity for each type that has a section, and reports the other sections.
 *
 * @return 0, #CFG_NO_ENTITIES, #CFG_ENT_WO_SECTION, #CFG_INVALID_DEFAULT, #CFG_MALLOC_ERROR or
 *         #CFG__ADDT_ERROR
 */
VYX_API int cfg__SetupModel(void);

/** The MdaEntityCallback that fills an entity from its section. Returns 0 or #MDA_STOP. */
VYX_API int cfg__ProcessModel(db_ptr entity);

/** The MdaFieldCallback that fills a field from #cfg__CurParams. Returns 0 or #MDA_STOP. */
VYX_API int cfg__ProcessEntity(void *image, int count, int event, void *data, DdfField *field);

/**
 * Its part for a structure and, while #cfg__StructFlag is set, for the members.
 *
 * @return 0, #CFG_MULT_DIM_ARRAY, #CFG_ST_ARRAY, #CFG_PS_ERROR, or an error of allocating
 */
VYX_API int cfg__ProcessStruct(void *image, int count, int event, void *data, DdfField *field);

/**
 * Fills a count field from its parameter, or with 0, and enters it in #cfg__CountTree.
 *
 * @return 0, #CFG__GETL_ERROR, #CFG__TREE_ERROR or #CFG__ADDT_ERROR
 */
VYX_API int cfg__ProcessCount(DdfField *field, MDA_COUNT *count);

/**
 * Gives an unsized array, at #mda__TraverseAddr, an element for each value. A counted array has
 * been allocated by the traversal, and is only checked.
 *
 * @param[in,out] count, data  the number of elements and the first of them
 * @return 0, #CFG__ARRAY_ERROR or #CFG_MALLOC_ERROR
 */
VYX_API int cfg__ProcessArray(void *image, int32_t *count, int type, void **data, DdfField *field,
                              OlmListHdr *values);

/** cfg__ProcessArray() for an unsized array of structures. */
VYX_API int cfg__ProcessStructArray(void *image, int32_t *count, void **data, DdfField *field,
                                    OlmListHdr *values);

/**
 * Unlocks a model's entities and deletes its MdaModelRec::cfg_tree. The model need not be current.
 *
 * @return 0, #CFG_INVALID_MODEL, #CFG__MOD_UDATA_ERROR or #CFG_UNLOCK_ERROR
 */
VYX_API int cfg__FreeModel(int options, int model);

/** The OtmCompare of CfgEntityRef records. */
VYX_API int cfg__CompEnts(const void *key, const void *stored);

/** The OtmCompare of CfgCountRef records. */
VYX_API int cfg__CompCounts(const void *key, const void *stored);

/** @} */

/** @name Tables of switches
 * Their texts are the DDF's and the arguments' own. Failures go on the error stack.
 * @{ */

/** What cfg_PreProcessCmdLineArg() learns of one option. */
typedef struct CfgArgResult {
  const char *value;      /**< NULL if the option was not given. */
  const char *field_name; /**< The field that it sets. */
  int32_t field_type;     /**< That field's type. */
} CfgArgResult;

/** A switch of cfg_ProcessCommandLine(). */
typedef struct CfgSwitch {
  const char *text;        /**< The key, without the "-". */
  const char *field_name;  /**< The field that it sets. */
  int32_t field_type;      /**< That field's type. */
  const char *entity_name; /**< The type that has the field. */
} CfgSwitch;

/** The switches that were given for one type. */
typedef struct CfgEntityArgs {
  const char *name;   /**< The key: the type's name. */
  OlmListHdr *values; /**< CfgArgValue objects; NULL until there is one. */
} CfgEntityArgs;

/** One of them. */
typedef struct CfgArgValue {
  const char *field_name; /**< The field that it sets. */
  const char *value;      /**< The argument after the switch. */
  int32_t field_type;     /**< That field's type. */
} CfgArgValue;

/**
 * Makes an option for each field of the current DDF's only type whose description can be a
 * switch.
 *
 * @param[out] table    for the caller to free; two zero-filled entries follow the options
 * @param[out] results  for the caller to free: the options' destinations
 * @return 0, or #CFG_NOT_SUPPORTED or #CFG_MALLOC_ERROR with NULL, NULL and 0
 */
VYX_API int cfg__BuildArgTable(UgnOption **table, CfgArgResult **results, int32_t *count);

/**
 * Writes the statements of the options that were given.
 *
 * @param[out] text  for the caller to free; NULL on failure
 * @return 0, #CFG_UNKNOWN_OPTION or #CFG_MALLOC_ERROR
 */
VYX_API int cfg__PreProcArgs(const CfgArgResult *results, int count, char **text);

/**
 * Makes the trees of a DDF's CfgSwitch and CfgEntityArgs records, for the caller to delete.
 *
 * @return 0, or #CFG_INVALID_DDF or #CFG_MALLOC_ERROR with both NULL
 */
VYX_API int cfg__BuildTables(int options, DdfRecord *ddf, OtmTreeHdr **switches,
                             OtmTreeHdr **entities);

/** @} */

/** @name Writing
 * @{ */

VYX_API extern FILE *cfg__FILE;         /**< The file being written, or NULL. */
VYX_API extern const char *cfg__Name;   /**< The field of the open statement, or NULL. */
VYX_API extern const char *cfg__Struct; /**< The entity's latest structure field, or NULL. */
VYX_API extern int32_t cfg__Comma;      /**< 1 if the statement's next value needs a comma. */

/**
 * The MdaFieldCallback that writes a field to #cfg__FILE, if that is not NULL. Returns 0, or
 * #MDA_STOP for a value that cfg_FormatFile() refuses.
 */
VYX_API int cfg__FormatField(void *image, int count, int event, void *data, DdfField *field);

/** @} */

VYX_END_DECLS

#endif /* VYX_CFG_H */
