/**
 * @file
 * The whole of libvyx.
 *
 * These conventions hold in every header:
 *
 * - Call vyx_Initialize() first and vyx_Terminate() last, and drive the library from one thread at
 *   a time.
 * - An `int` result is 0 for success or a message code, `(module << 16) | number`. Unless its
 *   comment says otherwise, a failing function has also recorded that message on the error stack
 *   (see mpm.h). A function that returns a pointer fails with NULL and leaves the code in
 *   #mpm__LastError.
 * - The `options` word selects the defaults with 0. Where a comment names no bits, it is ignored.
 * - Pointer arguments must not be NULL unless the comment allows it.
 * - Memory that is handed to the caller comes from `malloc`; release it with vyx_Free() or `free`.
 * - File names and environment values are UTF-8. Other text passes through as bytes.
 * - Names with two underscores are the library's own workings. They are exported for clients that
 *   extend or inspect it.
 */
#ifndef VYX_VYX_H
#define VYX_VYX_H

#include <vyx/cfg.h>
#include <vyx/core.h>
#include <vyx/ddf.h>
#include <vyx/dof.h>
#include <vyx/dst.h>
#include <vyx/eam.h>
#include <vyx/evm.h>
#include <vyx/filetype.h>
#include <vyx/fmt.h>
#include <vyx/hdb.h>
#include <vyx/map.h>
#include <vyx/mda.h>
#include <vyx/mpm.h>
#include <vyx/mth.h>
#include <vyx/olm.h>
#include <vyx/oqm.h>
#include <vyx/osm.h>
#include <vyx/otm.h>
#include <vyx/ugn.h>
#include <vyx/unl.h>

#endif /* VYX_VYX_H */
