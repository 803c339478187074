/**
 * @file
 * Module `oqm`: messages for clients that build a queue. The library has no queue operations.
 */
#ifndef VYX_OQM_H
#define VYX_OQM_H

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define OQM_NOMEMORY    0x50001 /**< Memory ran out. */
#define OQM_NULLPOINTER 0x50002 /**< An argument is NULL. */
#define OQM_NOOBJECTS   0x50003 /**< The queue is empty. */
/** @} */

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int oqm_Initialize(int options);

VYX_END_DECLS

#endif /* VYX_OQM_H */
