// Attribute stacks: object lists that own a descriptor through their client pointer.

#include <vyx/eam.h>

#include "mpm/report.h"
#include "olm/list.h"
#include "support/memory.h"

void *eam__Attr = nullptr;

namespace vyx::eam {
namespace {

constexpr int kRecordsPerBlock = 10;

EamAttrDesc &descriptorOf(const OlmListHdr *stack) {
  return *static_cast<EamAttrDesc *>(stack->client);
}

/// A malloc copy; null, with the failure recorded, if memory ran out.
void *copyOf(const void *record, size_t size) {
  void *copy = std::malloc(size);
  return copy ? std::memcpy(copy, record, size) : failNull(EAM_NOMEMORY);
}

void *push(OlmListHdr *stack, const void *record) {
  return olm_AddObject(0, stack, OLM_FIRST, record);
}

/// The flags that tell the callback which function calls it.
constexpr uint32_t kCallFlags = EAM_ADD2 | EAM_APPLIED;

/// Calls a function with a flag set in the stack's descriptor. A callback may make the same call
/// on its stack, so the flag goes back to what it was, which is set while an outer call runs.
void *callFlagged(uint32_t flag, EamAttrCallback function, uint32_t kind, OlmListHdr *stack,
                  uint64_t argument) {
  const uint32_t was_set = descriptorOf(stack).flags & flag;
  descriptorOf(stack).flags |= flag;
  void *record = function(kind, stack, argument);
  descriptorOf(stack).flags = (descriptorOf(stack).flags & ~flag) | was_set;
  return record;
}

}  // namespace
}  // namespace vyx::eam

using namespace vyx;
using namespace vyx::eam;

OlmListHdr *eam_AllocateAttrStack(int /*options*/, const EamAttrDesc *desc) {
  if (!desc) return failNull(EAM_NULLPOINTER);
  if (desc->size == 0) return failNull(EAM_INVALIDSIZE, 0);
  if (!desc->callback || !desc->default_attr) return failNull(EAM_NULLPOINTER);

  Owned<void> own_desc(copyOf(desc, sizeof *desc));
  if (!own_desc) return nullptr;
  olm::OwnedList stack(olm_CreateList(0, desc->size, kRecordsPerBlock, nullptr));
  if (!stack || !push(stack.get(), desc->default_attr)) return nullptr;
  stack->client = own_desc.release();
  return stack.release();
}

OlmListHdr *eam_CopyAttrStack(int /*options*/, OlmListHdr *stack) {
  if (!stack) return failNull(EAM_NULLPOINTER);
  olm::OwnedList copy(olm_CopyList(0, stack));
  if (!copy) return nullptr;
  copy->client = copyOf(stack->client, sizeof(EamAttrDesc));
  if (!copy->client) return nullptr;
  // A callback may copy its stack, but no call runs on the copy.
  descriptorOf(copy.get()).flags &= ~kCallFlags;
  return copy.release();
}

int eam_InitAttrStack(int /*options*/, OlmListHdr *stack, const void *new_default) {
  if (!stack) return fail(EAM_NULLPOINTER);
  const EamAttrDesc &desc = descriptorOf(stack);
  if (new_default) std::memmove(desc.default_attr, new_default, desc.size);
  olm_RemoveAll(0, stack);
  return push(stack, desc.default_attr) ? 0 : lastErrorOr(OLM_NOMEMORY);
}

int eam_FreeAttrStack(int /*options*/, OlmListHdr *stack) {
  if (stack) {
    std::free(stack->client);
    olm_DeleteList(0, stack);
  } else {
    fail(EAM_NULLPOINTER);
  }
  return 0;
}

void *eam_AddToAttrStack(uint32_t kind, OlmListHdr *stack, uint64_t argument) {
  if (!stack) return failNull(EAM_NULLPOINTER);
  const Owned<void> record(descriptorOf(stack).callback(kind, stack, argument));
  return record ? push(stack, record.get()) : nullptr;
}

void *eam_AddToAttrStack2(uint32_t kind, OlmListHdr *stack, uint64_t argument) {
  eam__Attr = stack ? callFlagged(EAM_ADD2, eam_AddToAttrStack, kind, stack, argument)
                    : failNull(EAM_NULLPOINTER);
  return eam__Attr;
}

void *eam_GetAppliedAttr(uint32_t kind, OlmListHdr *stack, uint64_t argument) {
  if (!stack) return failNull(EAM_NULLPOINTER);
  return callFlagged(EAM_APPLIED, descriptorOf(stack).callback, kind, stack, argument);
}

void *eam_CopyCurrentAttr(int /*options*/, OlmListHdr *stack) {
  const void *top = stack ? olm_GetObject(0, stack, OLM_FIRST) : nullptr;
  return top ? copyOf(top, descriptorOf(stack).size) : failNull(EAM_NULLPOINTER);
}

void *eam_CopyDefaultAttr(int /*options*/, OlmListHdr *stack) {
  if (!stack) return failNull(EAM_NULLPOINTER);
  return copyOf(descriptorOf(stack).default_attr, descriptorOf(stack).size);
}
