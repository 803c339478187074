#include <cstdlib>
#include <utility>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

constexpr uint32_t kClientFlag = 0x100;
constexpr uint64_t kWide = uint64_t{1} << 40;

struct Attr {
  uint32_t colour;
  uint32_t flags_seen;
  uint64_t depth;

  bool operator==(const Attr &) const = default;
};

uint32_t flagsOf(const OlmListHdr *stack) {
  return static_cast<const EamAttrDesc *>(stack->client)->flags;
}

/// Takes the colour and adds to the top's depth. Colour 0 gives no record.
void *nest(uint32_t colour, OlmListHdr *stack, uint64_t depth) {
  if (colour == 0) return nullptr;
  const auto *top = static_cast<const Attr *>(olm_GetObject(0, stack, OLM_FIRST));
  auto *attr = static_cast<Attr *>(std::malloc(sizeof(Attr)));
  *attr = {colour, flagsOf(stack), top->depth + depth};
  return attr;
}

Attr take(void *record) {
  const Attr attr = record ? *static_cast<Attr *>(record) : Attr{};
  vyx_Free(0, record);
  return attr;
}

std::vector<uint32_t> colours(OlmListHdr *stack) {
  std::vector<uint32_t> found;
  stack->cycle = 0;
  while (void *attr = olm_CycleList(0, stack)) found.push_back(static_cast<Attr *>(attr)->colour);
  return found;
}

class AttrStack : public LibraryTest {
 protected:
  ~AttrStack() override { eam_FreeAttrStack(0, stack); }

  Attr fallback = {7, 0, 1};
  const EamAttrDesc desc = {kClientFlag, sizeof(Attr), nest, &fallback};
  OlmListHdr *stack = eam_AllocateAttrStack(0, &desc);
};

TEST_F(AttrStack, PushesWhatTheCallbackComputesFromTheTop) {
  EXPECT_EQ(take(eam_CopyCurrentAttr(0, stack)), fallback);

  const auto *first = static_cast<Attr *>(eam_AddToAttrStack(1, stack, kWide));
  for (uint32_t colour = 2; colour <= 30; ++colour) eam_AddToAttrStack(colour, stack, 1);

  EXPECT_EQ(stack->count, 31);
  EXPECT_EQ(*first, (Attr{1, kClientFlag, kWide + 1}));
  EXPECT_EQ(take(eam_CopyCurrentAttr(0, stack)), (Attr{30, kClientFlag, kWide + 30}));
  EXPECT_EQ(take(eam_CopyDefaultAttr(0, stack)), fallback);
}

TEST_F(AttrStack, FlagsTellTheCallbackWhoCallsAndNeverLinger) {
  void *top = eam_AddToAttrStack2(1, stack, 0);
  EXPECT_EQ(eam__Attr, top);
  EXPECT_EQ(static_cast<Attr *>(top)->flags_seen, kClientFlag | EAM_ADD2);
  EXPECT_EQ(take(eam_GetAppliedAttr(2, stack, 4)), (Attr{2, kClientFlag | EAM_APPLIED, 5}));

  EXPECT_EQ(eam_AddToAttrStack(0, stack, 0), nullptr);
  EXPECT_EQ(eam_GetAppliedAttr(0, stack, 0), nullptr);
  EXPECT_EQ(eam__Attr, top);
  EXPECT_EQ(eam_AddToAttrStack2(0, stack, 0), nullptr);
  EXPECT_EQ(eam__Attr, nullptr);

  EXPECT_EQ(flagsOf(stack), kClientFlag);
  EXPECT_THAT(colours(stack), ElementsAre(1, 7));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(AttrStack, ResetLeavesTheDefaultAndMayReplaceIt) {
  eam_AddToAttrStack(1, stack, 0);
  EXPECT_EQ(eam_InitAttrStack(0, stack, nullptr), 0);
  EXPECT_THAT(colours(stack), ElementsAre(7));

  // The new default may be a record that the reset removes.
  EXPECT_EQ(eam_InitAttrStack(0, stack, eam_AddToAttrStack(9, stack, 2)), 0);
  EXPECT_THAT(colours(stack), ElementsAre(9));
  EXPECT_EQ(fallback, (Attr{9, kClientFlag, 3}));
}

TEST_F(AttrStack, CopyOutlivesItsSource) {
  eam_AddToAttrStack(1, stack, 0);
  eam_FreeAttrStack(0, std::exchange(stack, eam_CopyAttrStack(0, stack)));
  eam_AddToAttrStack2(2, stack, 0);
  EXPECT_THAT(colours(stack), ElementsAre(2, 1, 7));
}

TEST_F(AttrStack, RejectsAFaultyDescriptor) {
  const struct {
    EamAttrDesc desc;
    const char *text;
  } cases[] = {
      {{0, 0, nullptr, nullptr}, "(EAM_INVALIDSIZE) ***\nInvalid size = 0"},
      {{0, sizeof(Attr), nullptr, &fallback}, "(EAM_NULLPOINTER)"},
      {{0, sizeof(Attr), nest, nullptr}, "(EAM_NULLPOINTER)"},
      {{0, kWide + sizeof(Attr), nest, &fallback}, "(OLM_INVALIDSIZE)"},
  };
  for (const auto &[faulty, text] : cases) {
    EXPECT_EQ(eam_AllocateAttrStack(0, &faulty), nullptr);
    EXPECT_THAT(takeErrorText(), HasSubstr(text));
  }
}

TEST_F(AttrStack, ReportsAMissingStackOrTop) {
  for (const auto call : {eam_AddToAttrStack, eam_AddToAttrStack2, eam_GetAppliedAttr}) {
    EXPECT_EQ(call(1, nullptr, 0), nullptr);
  }
  EXPECT_EQ(eam_CopyCurrentAttr(0, nullptr), nullptr);
  EXPECT_EQ(eam_CopyDefaultAttr(0, nullptr), nullptr);
  EXPECT_EQ(eam_CopyAttrStack(0, nullptr), nullptr);
  EXPECT_EQ(eam_InitAttrStack(0, nullptr, nullptr), EAM_NULLPOINTER);
  EXPECT_EQ(eam_FreeAttrStack(0, nullptr), 0);
  olm_RemoveAll(0, stack);
  EXPECT_EQ(eam_CopyCurrentAttr(0, stack), nullptr);
  EXPECT_EQ(takeErrors(), std::vector<int>(9, EAM_NULLPOINTER));
}

}  // namespace
}  // namespace vyx::testkit
