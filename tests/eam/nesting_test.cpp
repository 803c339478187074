// Callbacks that use their own stack: the calls within them tell the callback who calls as well.

#include <cstdlib>
#include <cstring>
#include <utility>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

constexpr uint32_t kClientFlag = 0x40;

/// What the callback of each depth saw of the flags, before and after its inner call.
struct Seen {
  uint32_t before = 0;
  uint32_t after = 0;
};

Seen seen[3];
OlmListHdr *copy_made = nullptr;

uint32_t flagsOf(const OlmListHdr *stack) {
  return static_cast<const EamAttrDesc *>(stack->client)->flags;
}

/// Kind 2 and 1 make the call of the argument's kind, one depth further in, on the same stack;
/// kind 3 copies the stack in the middle of the call, and kind 4 only looks.
void *nested(uint32_t kind, OlmListHdr *stack, uint64_t call) {
  const uint32_t depth = kind >= 3 ? 0 : 2 - kind;
  seen[depth].before = flagsOf(stack);
  if (kind == 3) copy_made = eam_CopyAttrStack(0, stack);
  if (kind == 1 || kind == 2) {
    void *inner = call == 0   ? eam_AddToAttrStack(kind - 1, stack, call)
                  : call == 1 ? eam_AddToAttrStack2(kind - 1, stack, call)
                              : eam_GetAppliedAttr(kind - 1, stack, call);
    if (call == 2) std::free(inner);
  }
  seen[depth].after = flagsOf(stack);
  return std::calloc(1, 8);
}

class NestedCalls : public LibraryTest {
 protected:
  ~NestedCalls() override { eam_FreeAttrStack(0, stack); }

  uint64_t fallback = 0;
  const EamAttrDesc desc = {kClientFlag, sizeof fallback, nested, &fallback};
  OlmListHdr *stack = eam_AllocateAttrStack(0, &desc);
};

TEST_F(NestedCalls, KeepTheFlagOfTheOuterCallUntilItEnds) {
  using Call = void *(*)(uint32_t, OlmListHdr *, uint64_t);
  const Call calls[] = {eam_AddToAttrStack, eam_AddToAttrStack2, eam_GetAppliedAttr};
  const uint32_t flags[] = {0, EAM_ADD2, EAM_APPLIED};
  for (uint64_t outer = 0; outer < 3; ++outer) {
    for (uint64_t inner = 0; inner < 3; ++inner) {
      SCOPED_TRACE(std::to_string(outer) + " " + std::to_string(inner));
      std::ranges::fill(seen, Seen{});
      void *result = calls[outer](2, stack, inner);
      if (outer == 2) std::free(result);
      const uint32_t outside = kClientFlag | flags[outer];
      const uint32_t within = outside | flags[inner];
      EXPECT_EQ(seen[0].before, outside);
      EXPECT_EQ(seen[0].after, outside);
      EXPECT_EQ(seen[1].before, within);
      EXPECT_EQ(seen[1].after, within);
      EXPECT_EQ(seen[2].before, within);
      EXPECT_EQ(flagsOf(stack), kClientFlag);
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(NestedCalls, GiveACopyMadeDuringACallNoFlagOfThatCall) {
  for (const auto call : {eam_AddToAttrStack2, eam_GetAppliedAttr}) {
    void *result = call(3, stack, 0);
    if (call == eam_GetAppliedAttr) std::free(result);
    ASSERT_NE(copy_made, nullptr);
    EXPECT_EQ(flagsOf(copy_made), kClientFlag);
    std::ranges::fill(seen, Seen{});
    EXPECT_NE(eam_AddToAttrStack(4, copy_made, 0), nullptr);
    EXPECT_EQ(seen[0].before, kClientFlag);
    eam_FreeAttrStack(0, std::exchange(copy_made, nullptr));
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
