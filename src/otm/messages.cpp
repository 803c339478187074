/*
 * Pairs the tree error codes with their message texts in a constant table, which otm_Initialize()
 * installs.
 */
#include <vyx/otm.h>

#include "vyx/message_table.h"

namespace {

// Values reported with a code must match its placeholders in number and order: OTM_SIZENOTEQ takes
// two sizes, OTM_NULLPOINTER none.
constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(OTM_NOMEMORY, " Out of memory\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(OTM_INVALIDSIZE, " Invalid size = %d\n"),
    VYX_MESSAGE(OTM_NULLPOINTER, " NULL pointer\n"),
    VYX_MESSAGE(OTM_LOGICERROR, " Object Tree Manager Logic Error\n"),
    VYX_MESSAGE(OTM_INVALIDCOMPARE, " Invalid return from compare function = %d\n"),
    VYX_MESSAGE(OTM_NOTFOUND, " Object not found\n"),
    VYX_MESSAGE(OTM_INVALIDOPTION, " Invalid option\n"),
    VYX_MESSAGE(OTM_SIZENOTEQ, " Data size one (%d) does not equal data size two (%d)\n"),
    VYX_MESSAGE(OTM_FUNCTIONNOTEQ, " Function pointer one does not equal function pointer two\n"),
});

}  // namespace

int otm_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
