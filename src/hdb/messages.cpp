/*
 * Builds the heap debugger's message table as a constant and installs it on request.
 */
#include "hdb/messages.h"

#include <vyx/hdb.h>

#include "vyx/message_table.h"

namespace vyx::hdb {
namespace {

constexpr MessageTable kMessages({VYX_MESSAGE(HDB__DUMMY, " ")});

}  // namespace

void installMessages() { kMessages.install(); }

}  // namespace vyx::hdb
