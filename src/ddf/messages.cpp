#include <vyx/ddf.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(DDF_NULL_MEMPTR, " Unexpected NULL memory pointer.\n"),
    VYX_MESSAGE(DDF_INVALID_ARG, " Invalid argument.\n"),
    VYX_MESSAGE(DDF_FIELD_NOT_FOUND, " Specified field was not found.\n"),
    VYX_MESSAGE(DDF_MALLOC_ERR, " Error allocating memory.\n"),
    VYX_MESSAGE(DDF_OPEN_ERR, " Error opening DDF file %s.\n"),
    VYX_MESSAGE(DDF_READ_ERR, " Error reading DDF file %s.\n"),
    VYX_MESSAGE(DDF_VERSION_ERR, " Binary DDF file %s has wrong version number.\n"),
    VYX_MESSAGE(DDF_ID_ERR, " File %s is not a binary DDF.\n"),
    VYX_MESSAGE(DDF_NOT_UNION_TYPE, " Field type of union expected but not found.\n"),
});

}  // namespace

int ddf_Initialize(int /*options*/) {
  kMessages.install();
  ddf__Current = nullptr;
  ddf__NoMatchLvl = -1;
  ddf__SavedTF = DDF_NO_TF;
  ddf__SavedTFI = 0;
  return 0;
}

int ddf_Terminate(int /*options*/) { return 0; }
