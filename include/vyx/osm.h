/**
 * @file
 * Module `osm`: messages for clients that build a stack. The library has no stack operations.
 */
#ifndef VYX_OSM_H
#define VYX_OSM_H

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define OSM_NOMEMORY    0x40001 /**< Memory ran out. */
#define OSM_NULLPOINTER 0x40002 /**< An argument is NULL. */
#define OSM_NOOBJECTS   0x40003 /**< The stack is empty. */
/** @} */

/** Registers the module's messages; part of vyx_Initialize(). Returns 0. */
VYX_API int osm_Initialize(int options);

VYX_END_DECLS

#endif /* VYX_OSM_H */
