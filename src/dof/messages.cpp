/*
 * Installs the table that turns DOF error codes into text and defines two globals. A %s in a text
 * stands for the path that DofFile::fail() passes with the code.
 */
#include <vyx/dof.h>

#include "vyx/message_table.h"

int32_t dof__FileNum = 0;
int32_t dof__flist_sizes[2] = {0, 1};

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(DOF_MALLOC_ERR, " Error allocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(DOF_REALLOC_ERR, " Error reallocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(DOF_OPEN_ERR, " Error opening file %s.\n", VYX_EXC_FILEIO),
    VYX_MESSAGE(DOF_READ_ERR, " Error reading from file %s.\n", VYX_EXC_FILEIO),
    VYX_MESSAGE(DOF_WRITE_ERR, " Error writing to file %s.\n", VYX_EXC_FILEIO),
    VYX_MESSAGE(DOF_CLOSE_ERR, " Error closing file %s.\n", VYX_EXC_FILEIO),
    VYX_MESSAGE(DOF_SEEK_ERR, " Error seeking in file %s.\n", VYX_EXC_FILEIO),
    VYX_MESSAGE(DOF_BAD_SIZE, " Bad block size requested in file %s.\n"),
    VYX_MESSAGE(DOF_BAD_OFFSET, " Bad offset specified into file %s.\n"),
    VYX_MESSAGE(DOF_BAD_SLOT, " Bad slot is passed in.\n"),
});

}  // namespace

// Every call, not just the first, installs the table again and sets the number back to zero.
int dof_Initialize(int /*options*/) {
  kMessages.install();
  dof__FileNum = 0;
  return 0;
}
