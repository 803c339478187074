/**
 * @file
 * Module `mda`: the entity database.
 *
 * A *model* holds entities laid out by one DDF. A #db_ptr names an entity for its whole life, while
 * its *image*, a C structure that begins with an MdaEntityHdr, has an address only while the entity
 * is locked. An unlocked entity waits in a small cache and then goes to the model's swap file,
 * together with the strings and arrays that were allocated for it through mda_Malloc() and its kin.
 *
 * Any model number or #db_ptr is safe to pass. One that names nothing gives #MDA_INVALID_MODEL or
 * #MDA_INVALID_PTR, or the empty answer of a function that has no status. Every function that
 * allocates may also fail with #MDA_MALLOC_ERR or #MDA_REALLOC_ERR, and every function that locks
 * or unlocks with an error of the swap file. A failed write loses nothing: the entity stays in
 * memory.
 */
#ifndef VYX_MDA_H
#define VYX_MDA_H

#include <vyx/mda/base.h>
#include <vyx/mda/debug.h>
#include <vyx/mda/entity.h>
#include <vyx/mda/file.h>
#include <vyx/mda/memory.h>
#include <vyx/mda/model.h>
#include <vyx/mda/references.h>
#include <vyx/mda/tables.h>
#include <vyx/mda/traverse.h>

#endif /* VYX_MDA_H */
