/**
 * @file
 * Module `evm`: the settings of a translator's validation checks.
 *
 * A check is named by the message code that it reports. The client builds a table of checks and
 * sorts it once with evm_InitializeTable(); what a type, a fix and a severity mean is its own
 * matter. A code that a table does not hold gives #EVM_CHECK_NOT_FOUND, which is printed at once as
 * a warning (see mpm__IssueError()) instead of being recorded.
 */
#ifndef VYX_EVM_H
#define VYX_EVM_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define EVM_INVALID_PTR     0xC0001 /**< For clients: a database pointer is invalid. */
#define EVM_NULL_MEMPTR     0xC0002 /**< For clients: a memory pointer is NULL. */
#define EVM_CHECK_NOT_FOUND 0xC0003 /**< The table has no check of that code. */
/** @} */

/** @name Kinds of value
 * @{ */
#define EVM_VALUE_NONE   0 /**< The check has no value. */
#define EVM_VALUE_INT    1 /**< An `int32_t` in EvmCheckTable::ints. */
#define EVM_VALUE_DOUBLE 2 /**< A `double` in EvmCheckTable::doubles. */
#define EVM_VALUE_TEXT   3 /**< A `char *` in EvmCheckTable::texts. */
/** @} */

/** The EvmCheck::aux_index of a check that uses EvmCheckTable::default_aux. */
#define EVM_DEFAULT_AUX (-1)

/** One check. Its values lie in the table's pools, so sorting leaves its indexes valid. */
typedef struct EvmCheck {
  int32_t code;        /**< The message code of the check, by which it is found. */
  uint8_t type;        /**< The client's own. */
  uint8_t fix;         /**< The client's own. */
  uint8_t severity;    /**< The client's own. */
  uint8_t kind;        /**< #EVM_VALUE_NONE or the pool that holds the value. */
  int16_t value_index; /**< Into the pool of its kind. */
  int16_t aux_index;   /**< Into EvmCheckTable::doubles, or #EVM_DEFAULT_AUX. */
} EvmCheck;

/** A table. For evm_DeleteTable(), the record, its arrays and its texts come from `malloc`. */
typedef struct EvmCheckTable {
  int32_t count;      /**< Elements in each of the four arrays. */
  EvmCheck *checks;   /**< In ascending order of code, once sorted. */
  int32_t *ints;      /**< The pool of integer values. */
  double *doubles;    /**< The pool of double values and auxiliary values. */
  char **texts;       /**< The pool of texts, each of which may be NULL; NULL if there are none. */
  int32_t client;     /**< The caller's own; copied with the table. */
  double default_aux; /**< The auxiliary value of every check without its own. */
} EvmCheckTable;

/** The value of a check, as its kind selects. */
typedef union EvmValue {
  int32_t integer; /**< For #EVM_VALUE_INT. */
  double real;     /**< For #EVM_VALUE_DOUBLE. */
  char *text;      /**< For #EVM_VALUE_TEXT; stays the table's. */
} EvmValue;

/** The settings of a check, as evm_GetCheck() gives them. */
typedef struct EvmCheckInfo {
  int32_t code;     /**< See EvmCheck::code. */
  uint8_t type;     /**< See EvmCheck::type. */
  uint8_t fix;      /**< See EvmCheck::fix. */
  uint8_t severity; /**< See EvmCheck::severity. */
  EvmValue value;   /**< Left as it was if the check has no value. */
  double aux;       /**< The check's auxiliary value, or the table's default. */
} EvmCheckInfo;

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int evm_Initialize(int options);

/** Sorts the checks by code, which every lookup relies on. Returns 0. */
VYX_API int evm_InitializeTable(int options, EvmCheckTable *table);

/** Returns the check of a code, or NULL without a message. */
VYX_API EvmCheck *evm__FindCheck(const EvmCheckTable *table, int code);

/** Reads the settings of a check. Returns 0 or #EVM_CHECK_NOT_FOUND. */
VYX_API int evm_GetCheck(const EvmCheckTable *table, int code, EvmCheckInfo *info);

/** Stores the low 8 bits of `value` as a check's type. Returns 0 or #EVM_CHECK_NOT_FOUND. */
VYX_API int evm_SetType(EvmCheckTable *table, int code, int value);

/** Stores the low 8 bits of `value` as a check's fix. Returns 0 or #EVM_CHECK_NOT_FOUND. */
VYX_API int evm_SetFix(EvmCheckTable *table, int code, int value);

/** Stores the low 8 bits of `value` as a check's severity. Returns 0 or #EVM_CHECK_NOT_FOUND. */
VYX_API int evm_SetSeverity(EvmCheckTable *table, int code, int value);

/**
 * Sets the value of a check, if it has one.
 *
 * The table takes a text over without copying it, and the text that it held becomes the caller's.
 *
 * @param value  the address of an `int32_t`, a `double` or a `char *`, as the check's kind asks
 * @return 0 or #EVM_CHECK_NOT_FOUND
 */
VYX_API int evm_SetDefault(EvmCheckTable *table, int code, const void *value);

/**
 * Copies the settings of each source check, in order, to the target's check of the same code.
 *
 * The value is copied if both checks are of one kind; the target frees a text that it replaces and
 * owns the copy. The auxiliary value is copied if both auxiliary indexes are above 0.
 *
 * @return 0, #EVM_CHECK_NOT_FOUND or #VYX_EXC_MEMORY; the checks before the failure stay merged
 */
VYX_API int evm_MergeTable(int options, EvmCheckTable *target, const EvmCheckTable *source);

/**
 * Fills the caller's record with a copy that shares no memory with the source.
 *
 * @param[out] target  an empty table on failure
 * @return 0 or #VYX_EXC_MEMORY
 */
VYX_API int evm_CopyTable(int options, const EvmCheckTable *source, EvmCheckTable *target);

/** Frees the texts, the arrays and the record itself. Returns 0. */
VYX_API int evm_DeleteTable(int options, EvmCheckTable *table);

VYX_END_DECLS

#endif /* VYX_EVM_H */
