#include <vyx/mpm.h>

#include "mpm/internal.h"
#include "vyx/message_table.h"

namespace vyx::mpm {
namespace {

constexpr MessageTable kMessages({
    VYX_MESSAGE(MPM_INFO, " *** Information (%s) "),
    VYX_MESSAGE(MPM_STATUS, " *** Status (%s) "),
    VYX_MESSAGE(MPM_WARNING, " *** Warning (%s) "),
    VYX_MESSAGE(MPM_ERROR, " *** Error (%s) "),
    VYX_MESSAGE(MPM_FATAL, " *** Fatal (%s) "),
    VYX_MESSAGE(MPM__STARS, " ***\n"),
    VYX_MESSAGE(MPM__DEBUG, " @%s(%d) "),
    VYX_MESSAGE(MPM__INVALIDMESSAGE, " ..... INVALID MESSAGE .....\n"),
    VYX_MESSAGE(MPM__UNKNOWN, " UNKNOWN"),
    VYX_MESSAGE(MPM_OPENERROR, " Error opening file %s for write.\n"),
    VYX_MESSAGE(MPM_CLOSEERROR, " Error closing file.\n"),
    VYX_MESSAGE(MPM_DOFERROR, " DOF error %d\n"),
    VYX_MESSAGE(MPM__NOERR, " NOERR"),
});

}  // namespace

void installMessages() { kMessages.install(); }

}  // namespace vyx::mpm
