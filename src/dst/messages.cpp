/*
 * Installs the DST message table once: the static flag turns true on the first dst_Initialize(),
 * so later calls skip it.
 */
#include <utility>

#include <vyx/dst.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(DST_NOMEMORY, " No more memory available\n", VYX_EXC_MEMORY),
});

}  // namespace

int dst_Initialize(int /*options*/) {
  static bool registered = false;
  if (!std::exchange(registered, true)) kMessages.install();
  return 0;
}
