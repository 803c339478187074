/*
 * Builds the message table of the core module at compile time and copies its description into
 * vyx__Table on request. The slot keeps pointers into kMessages, whose static storage keeps them
 * valid.
 */
#include "vyx/messages.h"

#include "vyx/message_table.h"

namespace vyx {
namespace {

// The rows must follow the codes without a gap, or the table does not compile, because
// vyx_GetMsgDefine works out a code from the row's position. A new message goes where its code
// puts it.
constexpr MessageTable kMessages({
    VYX_MESSAGE(VYX_EXC_NONE, " no exception"),
    VYX_MESSAGE(VYX_EXC_MEMORY, " Memory error"),
    VYX_MESSAGE(VYX_EXC_FILEIO, " File I/O error"),
    VYX_MESSAGE(VYX_EXC_MAXERROR, " max error reached"),
    VYX_MESSAGE(VYX_BAD_MSG_NAME, " Invalid message name %s.\n"),
    VYX_MESSAGE(VYX_CLEANUP_ERR, " Cleanup error in %s at line %d.\n"),
    VYX_MESSAGE(VYX_READ_ERROR, " Error reading from the file '%s'.\n"),
    VYX_MESSAGE(VYX_BAD_FILENAME, " Invalid or null filename specified.\n"),
    VYX_MESSAGE(VYX_NOT_FOUND, " File '%s' does not exist.\n"),
    VYX_MESSAGE(VYX_OPEN_ERROR, " Error opening the file '%s'.\n"),
    VYX_MESSAGE(VYX_CLOSE_ERROR, " Error closing the file '%s'.\n"),
    VYX_MESSAGE(VYX_BAD_EOL_DELIM,
                " The file contains end-of-line delimiters consisting of 3 or more characters.\n"),
    VYX_MESSAGE(VYX_UNKNOWN_FILETYPE, " File type could not be determined for the file '%s'.\n"),
});

}  // namespace

void installCoreMessages() { kMessages.install(); }

}  // namespace vyx
