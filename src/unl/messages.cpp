#include "unl/messages.h"

#include <vyx/unl.h>

#include "vyx/message_table.h"

namespace vyx::unl {
namespace {

constexpr MessageTable kMessages({
    VYX_MESSAGE(UNL_INVALID_INDEX_ERR,
                " The index %i or %i is too large or too small for the array.\n"),
    VYX_MESSAGE(UNL_MALLOC_ERR, " Error allocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(UNL_CONVERSION_ERR, " Unable to convert source string to target encoding.\n"),
});

}  // namespace

void installMessages() { kMessages.install(); }

}  // namespace vyx::unl
