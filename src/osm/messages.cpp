/*
 * Pairs the stack error codes with their message texts in a constant table, which osm_Initialize()
 * installs.
 */
#include <vyx/osm.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(OSM_NOMEMORY, " Out of memory\n"),
    VYX_MESSAGE(OSM_NULLPOINTER, " NULL pointer\n"),
    VYX_MESSAGE(OSM_NOOBJECTS, " No objects in stack\n"),
});

}  // namespace

int osm_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
