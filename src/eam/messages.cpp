/*
 * Installs the EAM message table on every call; the %d takes the size that eam_AllocateAttrStack()
 * rejects.
 */
#include <vyx/eam.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(EAM_NULLPOINTER, " NULL pointer\n"),
    VYX_MESSAGE(EAM_NOMEMORY, " Out of memory\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(EAM_INVALIDSIZE, " Invalid size = %d\n"),
});

}  // namespace

int eam_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
