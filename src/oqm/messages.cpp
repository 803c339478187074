/*
 * Pairs the queue error codes with their message texts in a constant table, which oqm_Initialize()
 * installs.
 */
#include <vyx/oqm.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(OQM_NOMEMORY, " Out of memory\n"),
    VYX_MESSAGE(OQM_NULLPOINTER, " NULL pointer\n"),
    VYX_MESSAGE(OQM_NOOBJECTS, " No objects in que\n"),
});

}  // namespace

int oqm_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
