/*
 * Pairs MTH_ codes with their message texts in a constant table, which mth_Initialize() installs.
 * The table is private to this code, so that call is the one way its texts get installed.
 */
#include <vyx/mth.h>

#include "vyx/message_table.h"

namespace {

// MTH_NOMEMORY is the one entry that passes a third argument, VYX_EXC_MEMORY. Being constexpr, the
// table needs no set-up at run time before install() uses it.
constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(MTH_COLINEARPLANEPNTS,
                " All the plane points are collinear - plane matrix can not be defined\n"),
    VYX_MESSAGE(MTH_NOMEMORY, " No more memory available\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(MTH_SAMEPOINT,
                " Point to add to list is the same as a point already in the list\n"),
    VYX_MESSAGE(MTH_PARALLELLINES, " Intersection lines are parallel\n"),
    VYX_MESSAGE(MTH_SINGULAREQS, " A singular system of equations occurred.\n"),
    VYX_MESSAGE(MTH_INVALID_RANGE, " The given range is either negative or zero\n"),
    VYX_MESSAGE(MTH_INVALID_OPT, " The option is not valid\n"),
    VYX_MESSAGE(MTH_MINMAX, " The minimum value is not smaller than the maximum value\n"),
    VYX_MESSAGE(MTH_SINGULAR_MATRIX, " The singular matrix found.\n"),
    VYX_MESSAGE(MTH_ORIGIN_POINT, " The point is at the origin or on an axis.\n"),
    VYX_MESSAGE(MTH_SELFINTERSECT_LOOP, " A self-intersecting loop found.\n"),
    VYX_MESSAGE(MTH_ORIGIN_CROSSING, " A curve crossing the origin.\n"),
    VYX_MESSAGE(MTH_DEGENERATE_LINE, "+The line (%<PFID>) is degenerate.\n"),
});

}  // namespace

// Returns 0 whatever happens in install().
int mth_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
