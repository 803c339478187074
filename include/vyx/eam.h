/**
 * @file
 * Module `eam`: stacks of attribute records, such as the colour and layer in force while a nested
 * structure is translated.
 *
 * A stack is an object list whose first object is the top and whose OlmListHdr::client points to
 * its EamAttrDesc. A copy of the default record lies at the bottom, and a callback computes each
 * record above it. To pop, remove #OLM_FIRST with olm_RemoveObject(). A NULL stack gives
 * #EAM_NULLPOINTER.
 */
#ifndef VYX_EAM_H
#define VYX_EAM_H

#include <stdint.h>

#include <vyx/export.h>
#include <vyx/olm.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define EAM_NULLPOINTER 0x60001 /**< A stack, callback or record is missing. */
#define EAM_NOMEMORY    0x60002 /**< Memory ran out. */
#define EAM_INVALIDSIZE 0x60003 /**< The attribute size is 0. */
/** @} */

/** @name Bits of EamAttrDesc::flags
 * They tell the callback which function is calling it. A callback that makes such a call on its
 * own stack finds the flag of the outer call still set once the inner one returns.
 * @{ */
#define EAM_ADD2    0x1 /**< Set while eam_AddToAttrStack2() runs. */
#define EAM_APPLIED 0x2 /**< Set while eam_GetAppliedAttr() runs. */
/** @} */

/**
 * Computes an attribute record, typically from the top of the stack. What `kind` and `argument`
 * mean is the client's own matter.
 *
 * @return a block from `malloc`, which the callback gives up; NULL for no record
 */
typedef void *(*EamAttrCallback)(uint32_t kind, OlmListHdr *stack, uint64_t argument);

/** What a stack holds and how it grows. */
typedef struct EamAttrDesc {
  uint32_t flags;           /**< #EAM_ADD2 and #EAM_APPLIED; other bits are left alone. */
  uint64_t size;            /**< Bytes in one record; below 2 GiB. */
  EamAttrCallback callback; /**< Computes each new record. */
  void *default_attr;       /**< Stays the client's, and must live as long as the stack. */
} EamAttrDesc;

/** The result of the last eam_AddToAttrStack2(). */
VYX_API extern void *eam__Attr;

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int eam_Initialize(int options);

/**
 * Makes a stack for eam_FreeAttrStack(), with copies of the descriptor and the default record.
 *
 * @return NULL with #EAM_INVALIDSIZE, #EAM_NULLPOINTER, #EAM_NOMEMORY or the list's error
 */
VYX_API OlmListHdr *eam_AllocateAttrStack(int options, const EamAttrDesc *desc);

/**
 * Returns a new stack with the same records, callback and default record, or NULL. Its descriptor
 * has neither #EAM_ADD2 nor #EAM_APPLIED, also when a callback makes the copy.
 */
VYX_API OlmListHdr *eam_CopyAttrStack(int options, OlmListHdr *stack);

/**
 * Leaves only the default record on a stack.
 *
 * @param new_default  unless NULL, first copied over the client's EamAttrDesc::default_attr
 */
VYX_API int eam_InitAttrStack(int options, OlmListHdr *stack, const void *new_default);

/** Frees a stack, but not its default record. Returns 0, even after recording #EAM_NULLPOINTER. */
VYX_API int eam_FreeAttrStack(int options, OlmListHdr *stack);

/**
 * Pushes the record that the callback computes.
 *
 * @return the new top, valid until it is removed; NULL on failure, and without a message when the
 *         callback gave no record
 */
VYX_API void *eam_AddToAttrStack(uint32_t kind, OlmListHdr *stack, uint64_t argument);

/** eam_AddToAttrStack() under #EAM_ADD2. The result is also left in #eam__Attr. */
VYX_API void *eam_AddToAttrStack2(uint32_t kind, OlmListHdr *stack, uint64_t argument);

/** Calls the callback under #EAM_APPLIED and pushes nothing. The caller frees the result. */
VYX_API void *eam_GetAppliedAttr(uint32_t kind, OlmListHdr *stack, uint64_t argument);

/**
 * Returns a copy of the top record, which the caller frees.
 *
 * @return NULL with #EAM_NOMEMORY, or with #EAM_NULLPOINTER if every record has been removed
 */
VYX_API void *eam_CopyCurrentAttr(int options, OlmListHdr *stack);

/** Returns a copy of the default record, which the caller frees, or NULL with #EAM_NOMEMORY. */
VYX_API void *eam_CopyDefaultAttr(int options, OlmListHdr *stack);

VYX_END_DECLS

#endif /* VYX_EAM_H */
