/*
 * Ties the list error codes to their message texts for olm_Initialize() to install; only the
 * out-of-memory entry also names an exception, VYX_EXC_MEMORY.
 */
#include <vyx/olm.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(OLM_NOMEMORY, " Out of memory\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(OLM_INVALIDSIZE, " Invalid size = %d\n"),
    VYX_MESSAGE(OLM_NULLPOINTER, " NULL pointer\n"),
    VYX_MESSAGE(OLM_INVALIDPOSITION, " Invalid position = %d\n"),
    VYX_MESSAGE(OLM_SIZENOTEQ, " Data size one (%d) does not equal data size two (%d)\n"),
});

}  // namespace

int olm_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
