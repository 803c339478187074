#include <vyx/ugn.h>

#include "ugn/internal.h"
#include "vyx/message_table.h"

namespace vyx::ugn {
namespace {

constexpr MessageTable kMessages({
    VYX_MESSAGE(UGN_MALLOC_ERR, " Error allocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(UGN_ENV_VAR_TOO_LONG, " Environment variable name too long.\n"),
    VYX_MESSAGE(UGN_ENVALIAS_ERR, " Error while accessing environment alias table.\n"),
    VYX_MESSAGE(UGN_OPTS_REPEATED_OPTION, " Option \"%s\" was specified more than once.\n"),
    VYX_MESSAGE(UGN_OPTS_VALUE_MISSING, " Option \"%s\" requires a value to be specified.\n"),
    VYX_MESSAGE(UGN_OPTS_ILLEGAL_TYPE, " Type \"%s\" for option \"%s\" is not a known type.\n"),
    VYX_MESSAGE(UGN_OPTS_UNKNOWN_OPTION, " Unknown option \"%s\" found.\n"),
    VYX_MESSAGE(UGN_OPTS_INVALID_TF, " Invalid type/form \"%s\" specified for option \"%s\".\n"),
    VYX_MESSAGE(UGN_OPTS_INVALID_NAME,
                " Zero length name found in options structure at index %d.\n"),
    VYX_MESSAGE(UGN_OPTS_INVALID_TYPE,
                " Invalid type string found in options structure at index %d.\n"),
    VYX_MESSAGE(UGN_OPTS_INVALID_GROUP, " Invalid group found in options structure at index %d.\n"),
    VYX_MESSAGE(UGN_OPTS_CONFLICT,
                " Options \"-%s\" and \"-%s\" can not be specified at the same time.\n"),
    VYX_MESSAGE(UGN_OPTS_REQUIRED_IN_GROUP,
                " Required option \"-%s\" is inside an option group.\n"),
    VYX_MESSAGE(UGN_OPTS_REQUIRED_NOT_FOUND, " Required option \"-%s\" not specified.\n"),
    VYX_MESSAGE(UGN_MAXEXP_ERR,
                " The magnitude of a floating point number exceeded the maximum allowable "
                "exponent.  Maximum allowable exponent will be used.\n"),
    VYX_MESSAGE(UGN_MINEXP_ERR,
                " The magnitude of a floating point number was less than the minimum allowable "
                "exponent.  Minimum allowable exponent will be used.\n"),
    VYX_MESSAGE(UGN_BAD_FLOAT,
                " \"%lf\" is an invalid float. An invalid floating point number was found. "
                "Number will be processed as 0.0.\n"),
    VYX_MESSAGE(UGN_FILE_OPEN_ERROR,
                " Error encountered opening the specified file %s (errno = %d)."),
    VYX_MESSAGE(UGN_FILE_READ_ERROR,
                " Error encountered reading the specified file %s (errno = %d)."),
    VYX_MESSAGE(UGN_FILE_WRITE_ERROR,
                " Error encountered writing the specified file %s (errno = %d)."),
    VYX_MESSAGE(UGN_FILE_CLOSE_ERROR,
                " Error encountered closing the specified file %s (errno = %d)."),
});

}  // namespace

void installMessages() { kMessages.install(); }

}  // namespace vyx::ugn
