#include <vyx/evm.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(EVM_INVALID_PTR, " Invalid database pointer.\n"),
    VYX_MESSAGE(EVM_NULL_MEMPTR, " Unexpected NULL memory pointer.\n"),
    VYX_MESSAGE(EVM_CHECK_NOT_FOUND, " Check %s not found in validation table.\n"),
});

}  // namespace

int evm_Initialize(int /*options*/) {
  kMessages.install();
  return 0;
}
