/**
 * @file
 * Module `map`: carries the entities of a source model into a target model.
 *
 * A translator *defines* named mappings in a table, *enables* some of them for their source DTFs,
 * in code or from a mapping file, and then *dispatches* entities. A mapping is a single callback, a
 * list of mappings that feed one another, or a conditional whose callback picks one of its
 * alternatives. A mapping callback creates outputs and hands each to map_ProcessEntity(), which
 * commits it or passes it on, and afterwards deletes what was only intermediate.
 *
 * Every function that allocates may also fail with #MAP_MALLOC_ERR, #MAP_TREE_ERR or #MAP_LIST_ERR.
 * The text of #MAP_INTERNAL_ERR names the function behind the fixed path `..\..\src\map\`, on every
 * system.
 */
#ifndef VYX_MAP_H
#define VYX_MAP_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <vyx/ddf.h>
#include <vyx/mda/base.h>
#include <vyx/mda/tables.h>
#include <vyx/olm.h>
#include <vyx/otm.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define MAP_INVALID_PTR            0x130001 /**< The #db_ptr names no entity. */
#define MAP_NULL_MEMPTR            0x130002 /**< For clients: a pointer is NULL. */
#define MAP_MALLOC_ERR             0x130003 /**< Memory ran out. */
#define MAP_REALLOC_ERR            0x130004 /**< For clients: something could not grow. */
#define MAP_INVALID_ARG            0x130005 /**< For clients: an argument is invalid. */
#define MAP_INVALID_OPTIONS        0x130006 /**< For clients: options conflict. */
#define MAP_ALREADY_DEFINED        0x130007 /**< The name is taken. */
#define MAP_UNDEFINED              0x130008 /**< The mapping to enable or invoke is unknown. */
#define MAP_LIST_TOO_LONG          0x130009 /**< More than #MAP_MAX_NAMES flattened names. */
#define MAP_TOO_MANY_PARAMS        0x13000A /**< More than #MAP_MAX_PARAMS values. */
#define MAP_EMPTY_PARAM            0x13000B /**< For clients: a parameter text is empty. */
#define MAP_UNKNOWN_TOKEN          0x13000C /**< An argument is no token. */
#define MAP_SYNTAX_ERR             0x13000D /**< For clients: a parameter text is malformed. */
#define MAP_TREE_ERR               0x13000E /**< A tree could not be made or grow. */
#define MAP_LIST_ERR               0x13000F /**< A list could not grow, or lacks the operation. */
#define MAP_NO_MAPPING             0x130010 /**< Nothing is enabled for the entity's DTF. */
#define MAP_EMPTY_LIST             0x130011 /**< A list or conditional has no components. */
#define MAP_NOT_DEFINED            0x130012 /**< A component is unknown. */
#define MAP_INCORRECT_TYPE         0x130013 /**< The next mapping does not accept the entity. */
#define MAP_NO_FORMS               0x130014 /**< The DDF has no form of the source type. */
#define MAP_PARAM_ALREADY_DEFINED  0x130015 /**< The parameter is registered already. */
#define MAP_UNDEFINED_PARAM        0x130016 /**< The parameter is not registered. */
#define MAP_INTERNAL_ERR           0x130017 /**< See the function that gives it. */
#define MAP_FILE_DOES_NOT_EXIST    0x130018 /**< There is no such mapping file. */
#define MAP_OPEN_ERR               0x130019 /**< The mapping file could not be opened. */
#define MAP_READ_ERR               0x13001A /**< For clients: a file could not be read. */
#define MAP_PARSE_ERR              0x13001B /**< A text of arguments or a value is malformed. */
#define MAP_NO_MODEL               0x13001C /**< No model has that name. */
#define MAP_FILE_ERR               0x13001D /**< A statement of a mapping file failed. */
#define MAP_NOT_LISTABLE           0x13001E /**< A component cannot feed the one after it. */
#define MAP_CONDITIONAL_NO_MATCH   0x13001F /**< An alternative has another source DTF. */
#define MAP_HAS_PARENTS            0x130020 /**< An output stays because it is referenced. */
#define MAP_UNEXPECTED_DTF         0x130021 /**< An output is not of the mapping's target DTF. */
#define MAP_NON_GENERAL_MAP        0x130022 /**< The mapping lacks #MAP_GENERAL. */
#define MAP_NO_TARGET_DDF          0x130023 /**< The mapping declares no target DDF. */
#define MAP_NO_PROCESS_CONDITIONAL 0x130024 /**< A condition callback has no outputs. */
#define MAP_INVOKE_NONCONDITIONAL  0x130025 /**< Only a condition callback has alternatives. */
#define MAP_CNDTL_NEST_TOO_DEEP    0x130026 /**< More than #MAP_MAX_NESTING conditionals are open. */
#define MAP_PARAM_ABSENT           0x13FFFF /**< No value was given. A status without a text. */
/** @} */

/** @name Limits
 * @{ */
#define MAP_MAX_NAMES      128 /**< Entries of MapDefinition::names. */
#define MAP_MAX_PARAMS     128 /**< Parameter values in one enabling. */
#define MAP_MAX_NESTING    45  /**< Conditionals within conditionals in one enabled mapping. */
#define MAP_MAX_DEPTH      512 /**< Dispatches within dispatches. */
#define MAP_DEL_LIST_BLOCK 256 /**< Entries in one block of #map__del_list. */
/** @} */

/** @name Bits of MapDefinition::flags
 * @{ */
#define MAP_CHAINABLE   0x01000000 /**< Its outputs have one DTF, so it can feed another mapping. */
#define MAP_GENERIC     0x02000000 /**< Dumps leave it out unless asked. */
#define MAP_GENERAL     0x04000000 /**< It may hand outputs to map_ProcessEntity(). */
#define MAP_TRANSIENT   0x08000000 /**< Its outputs are committed as they are, without a copy. */
#define MAP_CONDITIONAL 0x10000000 /**< It is a conditional. */
/** @} */

/** @name Options
 * @{ */
#define MAP_ENABLE          0x1        /**< Enable the new mapping, without arguments. */
#define MAP_GENERIC_COPY    0x1        /**< map_DefineGenericMappings(): the copies. */
#define MAP_GENERIC_IGNORE  0x2        /**< map_DefineGenericMappings(): the ignores. */
#define MAP_KEEP_OUTPUT     0x1        /**< map_ProcessEntity(): do not delete the output. */
#define MAP_LOAD_ENV        0x16000    /**< map_LoadMapFile(): any of these allows RAVIRA_TMP. */
#define MAP_REPLACE         0x20000    /**< map_EnableMapping(): clear the DTF first. */
#define MAP_IGNORE_UNMAPPED 0x40000    /**< MapInfo::options: skip entities without a mapping. */
#define MAP_STRARGS         0x80000    /**< The further arguments are one text. */
#define MAP_USE_DEFAULT     0x20000000 /**< map_GetParameter(): fall back to the default. */
/** @} */

/** @name Options of the dumps
 * Each of the three "only" bits suppresses the other two parts, so two of them leave nothing.
 * @{ */
#define MAP_DUMP_GENERIC   0x1  /**< List definitions with #MAP_GENERIC too. */
#define MAP_DUMP_DEFINED   0x2  /**< Only the definitions. */
#define MAP_DUMP_ENABLED   0x4  /**< Only the operations. */
#define MAP_DUMP_FILE      0x8  /**< Only the mapping-file form. */
#define MAP_DUMP_PARAMFILE 0x16 /**< map_DbgDumpParameters(): any of these gives the file form. */
/** @} */

/** @name Tokens
 * The arguments of map_EnableMapping(). A text spells each by its name, with or without "MAP_".
 * @{ */
#define MAP_END    0       /**< Ends the arguments. */
#define MAP_PARAM  1       /**< A parameter's code follows, then its value: a `double` or `int`. */
#define MAP_MODEL  2       /**< The destination model follows. */
#define MAP_COMMIT 0x10000 /**< Commit the outputs. Also the bit of MapOperation::options. */
/** @} */

/** @name Kinds of argument for map__GetArg()
 * @{ */
#define MAP_ARG_TOKEN   0 /**< A token. The end of a text reads as #MAP_END. */
#define MAP_ARG_MSGNAME 1 /**< A message code; in a text its full name. */
#define MAP_ARG_LONG    2 /**< An integer. */
#define MAP_ARG_DOUBLE  3 /**< A `double`. */
#define MAP_ARG_BOOL    4 /**< A truth value. */
#define MAP_ARG_MODEL   5 /**< A model number; in a text its name between single quotes. */
/** @} */

/** @name Types of parameter
 * A #MAP_DOUBLE is held in a `double`, any other in an `int32_t`.
 * @{ */
#define MAP_LONG    0 /**< An integer. */
#define MAP_DOUBLE  1 /**< A number. */
#define MAP_MSGNAME 2 /**< A message code. */
#define MAP_BOOL    3 /**< 0 for false, anything else for true. */
/** @} */

/** @name Values of MapOperation::next that are no position
 * @{ */
#define MAP_NEXT_FINAL       0    /**< The chain ends here. */
#define MAP_NEXT_CONDITIONAL (-1) /**< The head of a conditional, whose alternatives follow. */
/** @} */

struct MapInfo;

/** A mapping callback, a condition callback or a dispatcher. Returns 0 or a message code. */
typedef int (*MapCallback)(db_ptr entity, struct MapInfo *info);

/** A mapping table. */
typedef struct MapTableRec {
  OtmTreeHdr *definitions; /**< MapDefinition objects by name. They are never removed. */
  OtmTreeHdr *enabled;     /**< MapDtfEntry objects by the DDF's address, then by TF. */
} MapTableRec;

/** A named mapping. */
typedef struct MapDefinition {
  char *name;    /**< Case matters. */
  int32_t count; /**< Entries of `names`; 1 for a single mapping. */
  /** Its own name, then the `names` or the name of each component. NULL for a single mapping. */
  char **names;
  DdfDtf source;        /**< What it accepts; may have #DDF_ANY_TF or #DDF_ANY_FORM. */
  DdfDtf target;        /**< What it produces; may have #DDF_ANY_TF, or no DDF. */
  MapCallback callback; /**< The mapping or condition callback; NULL for a list. */
  uint32_t flags;       /**< #MAP_CHAINABLE and its like. */
} MapDefinition;

/** A registered parameter. */
typedef struct MapParamDef {
  int32_t id;         /**< The message code, whose full name is the parameter's name. */
  int32_t type;       /**< #MAP_LONG and its like. */
  void *default_addr; /**< The client's variable that holds the default. */
} MapParamDef;

/** A parameter value given at an enabling. */
typedef struct MapParam {
  int32_t id;   /**< As in MapParamDef. */
  int32_t type; /**< As in MapParamDef. */
  union {
    int32_t integer; /**< Of every type but #MAP_DOUBLE. */
    double real;     /**< Of #MAP_DOUBLE. */
  } value;           /**< As the type says. */
} MapParam;

/** One step of dispatch: an enabled single mapping, or the head of a list or conditional. */
typedef struct MapOperation {
  uint32_t options;          /**< #MAP_COMMIT or 0. */
  MapDefinition *definition; /**< The table's own. */
  int32_t model;             /**< The destination model; 0 leaves the choice to dispatch. */
  int32_t next;              /**< The position that receives the outputs; see #MAP_NEXT_FINAL. */
  int32_t param_count;       /**< Entries of `params`. */
  MapParam *params;          /**< Its own values, in the order given; NULL for none. */
} MapOperation;

/** What is enabled for one DTF. */
typedef struct MapDtfEntry {
  DdfDtf dtf;             /**< The key. */
  OlmListHdr *operations; /**< MapOperation objects, at positions from 1. */
} MapDtfEntry;

/**
 * The context of a dispatch. The client sets the fields marked as its own. Each callback gets a
 * private copy, from which only `output` flows back.
 */
typedef struct MapInfo {
  uint32_t options;        /**< The client's: #MAP_IGNORE_UNMAPPED. */
  uint64_t reserved1;      /**< Not used by the library. */
  int32_t level;           /**< 0 in the client's context, and one more in each copy. */
  int32_t model;           /**< The destination model of the running operation. */
  MapTableRec *table;      /**< The client's: the table to dispatch through. */
  MapOperation *operation; /**< The running operation, for map_GetParameter(). */
  /** The client's: where outputs go at the end of a chain. Within one, map_DispatchEntity(). */
  MapCallback dispatch;
  uint64_t reserved2;      /**< Not used by the library. */
  OlmListHdr *commit_list; /**< The client's: NULL, or a list that gets each committed #db_ptr. */
  DdfDtf origin;           /**< The DTF of the entity that entered the chain. */
  MapDtfEntry *chain;      /**< The operations being walked; NULL outside a chain. */
  int32_t position;        /**< The one among them that receives the next output. */
  MapCallback saved_dispatch; /**< What `dispatch` was when the chain was entered. */
  uint32_t flags;             /**< The running mapping's #MAP_TRANSIENT; other bits are kept. */
  db_ptr output; /**< The entity committed last. A dispatcher stores an output here to keep it. */
  /** The client's: NULL, or a side table of #db_ptr records for map__GenericCopy(). */
  MdaAppData *tracking;
} MapInfo;

/** The entities whose deletion is under way. */
typedef struct MapDeletionStack {
  int32_t count;    /**< 0 between calls. */
  db_ptr *entities; /**< The innermost last. */
} MapDeletionStack;

VYX_API extern FILE *MAP__TRACE_FILE; /**< Gets traces and dumps; standard output at start-up. */
VYX_API extern int32_t map__DbgTrace; /**< See map_DbgSetTracing(). It survives a new start-up. */

/** MapParamDef objects by code. NULL while the library is shut down. */
VYX_API extern OtmTreeHdr *map__Parameters;

VYX_API extern MapDeletionStack map__del_list;    /**< The stack of map_ProcessEntity(). */
VYX_API extern int32_t map__del_list_block_count; /**< Its capacity in blocks; it never shrinks. */

VYX_API extern int32_t map__StrArgs; /**< 1 if map__GetArg() reads a text, 0 if #map__VaArgs. */
VYX_API extern const char *map__StrArgsPtr; /**< The text from its next token on, or NULL. */
VYX_API extern va_list *map__VaArgs;        /**< The arguments being read, or NULL. */

/** Starts the module without parameters; part of vyx_Initialize(). */
VYX_API int map_Initialize(int options);

/** Forgets the parameters; part of vyx_Terminate(). Tables stay the client's. Returns 0. */
VYX_API int map_Terminate(int options);

/** @name Tables and definitions
 * A failed definition adds nothing. If only the enabling under #MAP_ENABLE fails, the definition
 * stays.
 * @{ */

/** Makes an empty table for map_DeleteTable(). `table` is NULL on failure. */
VYX_API int map_CreateTable(int options, MapTableRec **table);

/** Frees a table with all that it holds. NULL is ignored. Returns 0. */
VYX_API int map_DeleteTable(int options, MapTableRec *table);

/**
 * Defines a single mapping. It is chainable if it is general and its target TF is not #DDF_ANY_TF.
 *
 * @param options  #MAP_ENABLE, #MAP_GENERIC, #MAP_GENERAL, #MAP_TRANSIENT
 * @return 0 or #MAP_ALREADY_DEFINED
 */
VYX_API int map_DefineMapping(int options, MapTableRec *table, const char *name,
                              DdfRecord *source_ddf, int source_tf, DdfRecord *target_ddf,
                              int target_tf, MapCallback callback);

/**
 * Defines a list, in which each component receives the outputs of the one before it.
 *
 * The components' names follow, and then a null pointer. Under #MAP_STRARGS one text follows, in
 * which each name stands between two quotes of either kind and all else is ignored.
 *
 * Every component must be chainable, except the last and, if that is a single mapping, the one
 * before it. The list is chainable if its last component is.
 *
 * @param options  #MAP_ENABLE, #MAP_STRARGS
 * @return 0, #MAP_ALREADY_DEFINED, #MAP_PARSE_ERR, #MAP_NOT_DEFINED, #MAP_LIST_TOO_LONG,
 *         #MAP_EMPTY_LIST or #MAP_NOT_LISTABLE
 */
VYX_API int map_DefineMappingList(int options, MapTableRec *table, const char *name, ...);

/**
 * Defines a conditional, whose callback picks an alternative with map_InvokeMapping().
 *
 * The alternatives follow as a list's components do, and must have exactly its source DTF. It is
 * chainable if they all end in one and the same mapping, and that has a target DDF.
 *
 * @return as map_DefineMappingList(), with #MAP_CONDITIONAL_NO_MATCH for #MAP_NOT_LISTABLE
 */
VYX_API int map_DefineConditionalMapping(int options, MapTableRec *table, const char *name,
                                         DdfRecord *source_ddf, int source_tf,
                                         MapCallback condition, ...);

/** Defines a list or, given a source, a conditional still without its flag and callback. */
VYX_API int map__DefineMappings(int options, MapTableRec *table, const char *name,
                                const DdfDtf *source, va_list *arguments);

/**
 * Defines "<type> copy" and "<type> ignore" for every type of a DDF, and enables none. After a
 * failure the earlier ones stay.
 *
 * @param options  #MAP_GENERIC_COPY, #MAP_GENERIC_IGNORE
 * @return 0, #MAP_ALREADY_DEFINED, or #MAP_INTERNAL_ERR if the DDF has no types or one whose name
 *         has 120 characters or more
 */
VYX_API int map_DefineGenericMappings(int options, MapTableRec *table, DdfRecord *ddf);

/**
 * The callback of the generic copies: copies an entity, with all that it reaches, into
 * MapInfo::model and processes the copy.
 *
 * With MapInfo::tracking, a live copy recorded there is used instead of a new one. The table knows
 * copies by their numbers, which deletion frees for other entities, so track only copies that stay.
 * Making a new copy leaves #mda__EntityTrackingData NULL. A copy that fails leaves none of its
 * entities in the model, nor in the table.
 *
 * @return #MDA_INVALID_MODEL unless that model has the entity's DDF, another error of copying, or
 *         the result of map_ProcessEntity()
 */
VYX_API int map__GenericCopy(db_ptr entity, MapInfo *info);

/** The callback of the generic ignores. Returns 0. */
VYX_API int map__GenericIgnore(db_ptr entity, MapInfo *info);

/** @} */

/** @name Enabling
 * A DTF must not be cleared, nor its table deleted, while one of its operations is running.
 * @{ */

/**
 * Appends a mapping's operations to those of its source DTF, or with #DDF_ANY_FORM of each form.
 *
 * Only a DTF's first operation starts a dispatch. What is enabled later runs only behind earlier
 * final operations whose target is that very DTF or its DDF's #DDF_ANY_TF; those now feed it, and
 * lose their #MAP_COMMIT and model.
 *
 * Tokens follow, up to #MAP_END. Under #MAP_STRARGS one text follows, whose tokens are separated by
 * blanks, commas, tabs and newlines: `PARAM, APP_SCALE, 2.5, MODEL, 'target', COMMIT`. Every
 * operation gets the parameter values, but only final ones get #MAP_COMMIT and the model.
 *
 * A failure undoes nothing. A DTF that it leaves without operations counts as one with nothing
 * enabled, at dispatch and in the dumps.
 *
 * @param options  #MAP_STRARGS; #MAP_REPLACE, which fails as map_ClearDTFMapping() does where
 *                 nothing is enabled yet
 * @return 0, #MAP_UNDEFINED, #MAP_NO_FORMS, #MAP_UNKNOWN_TOKEN, #MAP_UNDEFINED_PARAM,
 *         #MAP_TOO_MANY_PARAMS, #MAP_CNDTL_NEST_TOO_DEEP, #MAP_INTERNAL_ERR or an error of
 *         map__GetArg()
 */
VYX_API int map_EnableMapping(int options, MapTableRec *table, const char *name, ...);

/** map_EnableMapping() of one of the table's definitions for one DTF. */
VYX_API int map__EnableMapping(int options, MapTableRec *table, const DdfDtf *dtf,
                               MapDefinition *definition, va_list *arguments);

/**
 * Reads the next argument of an enabling.
 *
 * @param kind        #MAP_ARG_TOKEN and its like
 * @param[out] value  a `double` for #MAP_ARG_DOUBLE, else an `int32_t`; untouched on failure
 * @return 0, #MAP_PARSE_ERR, #MAP_NO_MODEL, or #MAP_INTERNAL_ERR for an unknown kind
 */
VYX_API int map__GetArg(int kind, void *value);

/**
 * Removes the operations of a DTF, or with #DDF_ANY_FORM of each form in turn.
 *
 * A callback may clear what is running: the operations stay in memory until the outermost dispatch
 * ends, and a chain of a cleared DTF hands its next output on by that output's own DTF.
 *
 * @return 0, or #MAP_INTERNAL_ERR if there is no form, or at the first with nothing enabled, or
 *         #MAP_MALLOC_ERR while a dispatch is under way, with that DTF still enabled
 */
VYX_API int map_ClearDTFMapping(int options, MapTableRec *table, DdfRecord *ddf, int tf);

/** @} */

/** @name Dispatch
 * A chain runs as nested calls: each output goes through all the rest of it before the callback
 * that made it resumes.
 * @{ */

/** Clears a context, except MapInfo::origin, and makes map_DispatchEntity() its dispatcher. */
VYX_API int map_InitMapInfo(int options, MapInfo *info);

/**
 * Runs the chain's next operation for an entity, or outside a chain the first of the entity's DTF.
 *
 * The destination is the operation's model; else the entity's own, if the mapping stays within one
 * DDF; else the first of the target DDF, or 0. A mapping without a source DDF inherits it.
 *
 * An entity that the next operation does not accept starts a chain of its own if the mapping that
 * made it has the target #DDF_ANY_TF.
 *
 * @return the callback's result, #MAP_INVALID_PTR for what is neither null nor live,
 *         #MAP_NO_MAPPING, #MAP_INCORRECT_TYPE, #MAP_LIST_ERR, or #MAP_INTERNAL_ERR beyond
 *         #MAP_MAX_DEPTH, which mappings that feed themselves reach
 */
VYX_API int map_DispatchEntity(db_ptr entity, MapInfo *info);

/**
 * Rewinds an entity list and calls MapInfo::dispatch for each of its entities.
 *
 * A failing entity does not stop the walk or change the result: look at the error stack. Entities
 * appended meanwhile are visited too, so mappings that keep adding to the list never end.
 *
 * @return 0 or the error of mda_CycleEntityList()
 */
VYX_API int map_DispatchList(int options, MdaEntityListSet *set, int index, MapInfo *info);

/**
 * For a condition callback: dispatches an entity to the alternative of that name.
 *
 * The search goes forward, from the alternative invoked last to the end of the DTF's operations, so
 * it also finds a mapping that follows the conditional.
 *
 * @return the result of the dispatch, #MAP_INVOKE_NONCONDITIONAL, #MAP_UNDEFINED, #MAP_INVALID_PTR,
 *         #MAP_INCORRECT_TYPE, or #MAP_LIST_ERR if the search finds nothing, as where the
 *         conditional's DTF has been cleared
 */
VYX_API int map_InvokeMapping(const char *name, db_ptr entity, MapInfo *info);

/**
 * For a mapping callback: commits an output or passes it on, and then deletes it, unless it has
 * become MapInfo::output.
 *
 * It is committed if the operation has #MAP_COMMIT and the dispatcher is map_DispatchEntity(). Any
 * other dispatcher gets every output, #MAP_COMMIT or not.
 *
 * Only the running dispatch's leftovers are deleted: entities created, by anyone and in any model,
 * since the map_DispatchEntity() that runs the callback began, and since neither committed nor
 * kept, with #MAP_KEEP_OUTPUT or as MapInfo::output, nor reached from one that was. What existed
 * before stays: the source entities, what earlier dispatches committed, and an output that is one
 * of them. Of the leftovers, the children that the deletion leaves without parents go too. In a
 * model without back pointers nothing seems shared, so all the leftovers that the output reaches
 * go. An output with a parent that would outlive it stays, and #MAP_HAS_PARENTS is recorded but not
 * returned. For an uncommitted output of a transient mapping, any parent that it has on entry
 * counts. A deletion that fails may leave children behind, and those in a cycle then refer to
 * entities that have gone.
 *
 * @param options  #MAP_KEEP_OUTPUT
 * @return with nothing done, #MAP_INVALID_PTR, #MAP_NO_PROCESS_CONDITIONAL, #MAP_NO_TARGET_DDF,
 *         #MAP_UNEXPECTED_DTF (#DDF_ANY_FORM is no wildcard here) or #MAP_NON_GENERAL_MAP; else the
 *         deletion's error; else the result of the commit or the dispatcher
 */
VYX_API int map_ProcessEntity(int options, db_ptr output, MapInfo *info);

/**
 * Copies an output, with all that it reaches, into MapInfo::model, or for a transient mapping takes
 * it as it is. The result becomes MapInfo::output and is appended to MapInfo::commit_list. Neither
 * it nor anything that it reaches is deleted by the dispatch. A copy that fails leaves none of its
 * entities in the model.
 *
 * @return 0; #MDA_INVALID_MODEL unless that model has the output's DDF, or another error of
 *         copying; or the list's error, with the entity committed all the same
 */
VYX_API int map_CommitEntity(int options, db_ptr output, MapInfo *info, db_ptr *committed);

/** @} */

/** @name Parameters
 * `value` is a variable of the parameter's type, untouched on failure. An unknown type gives
 * #MAP_INTERNAL_ERR.
 * @{ */

/**
 * Registers a parameter under a message code.
 *
 * @param default_addr  the client's variable, which must last until shut-down
 * @return 0 or #MAP_PARAM_ALREADY_DEFINED
 */
VYX_API int map__DefineParameter(int options, int id, int type, void *default_addr);

/**
 * Gives the last value of a parameter that an operation was enabled with.
 *
 * @param options  #MAP_USE_DEFAULT
 * @return 0, #MAP_PARAM_ABSENT, which is not recorded, or the result of map_GetParameterDefault()
 */
VYX_API int map_GetParameter(int options, const MapOperation *operation, int id, void *value);

/** Reads a parameter's default. Returns 0 or #MAP_UNDEFINED_PARAM. */
VYX_API int map_GetParameterDefault(int options, int id, void *value);

/** Changes a parameter's default. Returns 0 or #MAP_UNDEFINED_PARAM. */
VYX_API int map_SetParameterDefault(int options, int id, const void *value);

/**
 * Reads a value from a text, after any white space.
 *
 * A number ends where the text stops being one, and without any is 0; a `double` is read as
 * strtod() reads it, hexadecimal too, but with a decimal point in every locale. A message is its
 * full name, or its code as a decimal number or after "0x". A truth value is "true" or "false" in
 * any case, or starts with a digit and is an integer. Nothing may follow a name, a code or a word,
 * not even a blank.
 *
 * @return 0 or #MAP_PARSE_ERR
 */
VYX_API int map__GetStringParameter(int type, const char *text, void *value);

/** @} */

/** @name Mapping files
 * @{ */

/**
 * Carries out the statements of a mapping file, up to the first that fails.
 *
 *     APP_SCALE = 2.5;                      # a parameter's default
 *     "flatten" = "explode", "project";     # a list
 *     "flatten", MODEL, 'target', COMMIT;   # an enabling, with or without arguments
 *     RAVIRA_TMP = /my temporary files;     # with MAP_LOAD_ENV: see ugn_SetEnv()
 *     RAVIRA_TMP = "/tmp/build#2";          # quoted, as one that holds "#" must be
 *
 * A comment runs from "#" to the end of the line, or is a C block comment, which does not separate
 * words. Comments and ";" are recognised everywhere, also between quotes, except in a quoted
 * directory that holds "#", ";", the opening of a block comment or CR LF: there each character is
 * its own, and "" stands for a quote.
 * Any other quoted directory is taken as it stands, quotes included. Text after the last ";" is
 * ignored, unless it begins with a double quote.
 *
 * @param options  #MAP_LOAD_ENV
 * @return 0, #MAP_FILE_DOES_NOT_EXIST, #MAP_OPEN_ERR, #MAP_UNDEFINED_PARAM or the error of
 *         map__GetStringParameter() for a default, the error of ugn_SetEnv(), or for anything else
 *         #MAP_FILE_ERR, which is recorded after its cause
 */
VYX_API int map_LoadMapFile(int options, const char *file_name, MapTableRec *table);

/** map_LoadMapFile() with #MAP_LOAD_ENV. With a NULL table it does nothing. */
VYX_API int map_DbgLoadEnv(int options, const char *file_name, MapTableRec *table);

/** @} */

/** @name Debugging
 * All of it goes to #MAP__TRACE_FILE. A NULL table writes nothing. A parameter of an unknown type
 * ends a dump with #MAP_INTERNAL_ERR. In the file forms every double reads back exactly, and a
 * message whose name does not lead back to its code, such as 0, is written as the code.
 * @{ */

/**
 * Writes a table's definitions, its operations, and those again in the form of a mapping file.
 *
 * That form is only true to DTFs with a single operation, and calls model 3 'model3' whatever its
 * name. Several operations come out as one statement, which reads back as the definition of a list
 * named after the first; or, from a name that contains "improved" on, as one statement each.
 *
 * @param options  #MAP_DUMP_GENERIC, #MAP_DUMP_DEFINED, #MAP_DUMP_ENABLED, #MAP_DUMP_FILE
 */
VYX_API int map_DbgDumpTable(int options, MapTableRec *table);

/** Writes one definition, or a notice that there is none. Returns 0. */
VYX_API int map_DbgDumpMapping(int options, MapTableRec *table, const char *name);

/** Writes the parameters with their defaults. `options` may hold #MAP_DUMP_PARAMFILE. */
VYX_API int map_DbgDumpParameters(int options);

/** Writes the file forms of a table and the parameters, and RAVIRA_TMP, for map_DbgLoadEnv(). */
VYX_API int map_DbgDumpEnv(int options, MapTableRec *table);

/**
 * Sets the trace level: 0 for none, 1 for a line for each entity that the client dispatches, 2 for
 * every step. -1 changes nothing.
 *
 * @return 0
 */
VYX_API int map_DbgSetTracing(int level);

/** @} */

VYX_END_DECLS

#endif /* VYX_MAP_H */
