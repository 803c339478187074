/*
 * Tests a stack of attribute records on which a client callback computes each pushed record from
 * the one on top. The descriptor gives the record size, the callback, the default record at the
 * bottom and the client's flags, to which the calls add a bit that tells the callback who is
 * calling. The fixed cases cover pushing, flags, resetting, copying and faulty arguments. The last
 * test drives random operations against a vector of records, top first, and also checks that
 * stored records keep their addresses.
 */
#include <cstdlib>
#include <random>
#include <utility>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// A bit of the client's own, which must be visible in the callback and still be set after the
// calls.
constexpr uint32_t kClientFlag = 0x100;
// Does not fit in 32 bits, so an argument that is cut on its way to the callback shows in the
// depth.
constexpr uint64_t kWide = uint64_t{1} << 40;

// The depth adds up from record to record, so a wrong top or a lost push changes the later ones
// too.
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

// A null record becomes an all-zero Attr, which cannot be mistaken for one from nest, as that
// never stores colour 0.
Attr take(void *record) {
  const Attr attr = record ? *static_cast<Attr *>(record) : Attr{};
  vyx_Free(0, record);
  return attr;
}

std::vector<uint32_t> colours(OlmListHdr *stack) {
  std::vector<uint32_t> found;
  // Starts the walk at the top again; the colours come out from the newest to the default.
  stack->cycle = 0;
  while (void *attr = olm_CycleList(0, stack)) found.push_back(static_cast<Attr *>(attr)->colour);
  return found;
}

// The order of the members matters: the descriptor points at fallback, and the stack is built from
// the descriptor.
class AttrStack : public LibraryTest {
 protected:
  ~AttrStack() override { eam_FreeAttrStack(0, stack); }

  Attr fallback = {7, 0, 1};
  const EamAttrDesc desc = {kClientFlag, sizeof(Attr), nest, &fallback};
  OlmListHdr *stack = eam_AllocateAttrStack(0, &desc);
};

TEST_F(AttrStack, PushesWhatTheCallbackComputesFromTheTop) {
  EXPECT_EQ(take(eam_CopyCurrentAttr(0, stack)), fallback);

  // The default has depth 1, so this record gets 2^40 + 1. The 29 pushes after it add 1 each and
  // end at 2^40 + 30; with the default that makes 31 records.
  const auto *first = static_cast<Attr *>(eam_AddToAttrStack(1, stack, kWide));
  for (uint32_t colour = 2; colour <= 30; ++colour) eam_AddToAttrStack(colour, stack, 1);

  EXPECT_EQ(stack->count, 31);
  // Read through the pointer from the first push, which must still hold after all the later ones.
  EXPECT_EQ(*first, (Attr{1, kClientFlag, kWide + 1}));
  EXPECT_EQ(take(eam_CopyCurrentAttr(0, stack)), (Attr{30, kClientFlag, kWide + 30}));
  EXPECT_EQ(take(eam_CopyDefaultAttr(0, stack)), fallback);
}

TEST_F(AttrStack, FlagsTellTheCallbackWhoCallsAndNeverLinger) {
  void *top = eam_AddToAttrStack2(1, stack, 0);
  EXPECT_EQ(eam__Attr, top);
  EXPECT_EQ(static_cast<Attr *>(top)->flags_seen, kClientFlag | EAM_ADD2);
  // The depth is 1 from the top plus 4. The record goes to the caller and is not pushed, as the
  // list of colours below shows.
  EXPECT_EQ(take(eam_GetAppliedAttr(2, stack, 4)), (Attr{2, kClientFlag | EAM_APPLIED, 5}));

  // When the callback gives nothing, these two calls leave eam__Attr alone, while
  // eam_AddToAttrStack2 sets it to null.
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
  // Replacing the default also writes it to the client's own record, which the descriptor points
  // at.
  EXPECT_EQ(fallback, (Attr{9, kClientFlag, 3}));
}

TEST_F(AttrStack, CopyOutlivesItsSource) {
  eam_AddToAttrStack(1, stack, 0);
  // The copy is made before the old stack is freed, and the fixture then owns the copy. The push
  // that follows shows that the copy still reaches its descriptor and callback.
  eam_FreeAttrStack(0, std::exchange(stack, eam_CopyAttrStack(0, stack)));
  eam_AddToAttrStack2(2, stack, 0);
  EXPECT_THAT(colours(stack), ElementsAre(2, 1, 7));
}

TEST_F(AttrStack, RejectsAFaultyDescriptor) {
  // The first case has null pointers as well, so the size must be checked first. In the last, the
  // low 32 bits of the size are a valid 16, so it would pass if it were cut to 32 bits.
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
  // Nine calls, nine errors: freeing a null stack is reported too, although it returns 0.
  EXPECT_EQ(takeErrors(), std::vector<int>(9, EAM_NULLPOINTER));
}

// Kept outside the records, which may be as small as one byte.
uint32_t flags_seen = 0;

/// A record of any size computed from the top's bytes and the argument; kind 0 gives none.
void *mix(uint32_t kind, OlmListHdr *stack, uint64_t argument) {
  const auto &desc = *static_cast<const EamAttrDesc *>(stack->client);
  // Noted before the early return, so the flags can be checked for calls that give no record.
  flags_seen = desc.flags;
  if (kind == 0) return nullptr;
  const auto *top = static_cast<const unsigned char *>(olm_GetObject(0, stack, OLM_FIRST));
  auto *record = static_cast<unsigned char *>(std::malloc(desc.size));
  for (size_t i = 0; i < desc.size; ++i) {
    // The sum is kept modulo 256: a top byte of 10 with argument 5 at index 2 gives 37. Since the
    // index takes part, bytes in the wrong place are noticed.
    record[i] = static_cast<unsigned char>((top ? top[i] : 0) * 3 + argument + i);
  }
  return record;
}

// The same arithmetic as in mix, with the top taken from the model; the two have to change
// together.
std::string mixed(const std::string &top, uint64_t argument) {
  std::string record(top.size(), '\0');
  for (size_t i = 0; i < top.size(); ++i) {
    record[i] = static_cast<char>(static_cast<unsigned char>(top[i]) * 3 + argument + i);
  }
  return record;
}

// The marker has 6 characters and no record here has that size, so it cannot equal real contents.
std::string taken(void *record, size_t size) {
  std::string bytes = record ? std::string(static_cast<char *>(record), size) : "<null>";
  vyx_Free(0, record);
  return bytes;
}

// Pushes, pops, resets, copies and reads in random order on records of several sizes, against a
// vector of records, top first; every record keeps its address while it is on the stack.
TEST_F(AttrStack, AgreesWithAReferenceInEveryOperation) {
  for (const size_t size : {1, 5, 16, 33}) {
    SCOPED_TRACE(size);
    std::mt19937 random(static_cast<unsigned>(size));
    std::string fallback_bytes(size, '\0');
    for (char &byte : fallback_bytes) byte = static_cast<char>(random());
    const EamAttrDesc mixing = {kClientFlag, size, mix, fallback_bytes.data()};
    OlmListHdr *attrs = eam_AllocateAttrStack(0, &mixing);
    ASSERT_NE(attrs, nullptr);
    std::vector<std::pair<void *, std::string>> model = {{nullptr, fallback_bytes}};
    model[0].first = olm_GetObject(0, attrs, OLM_FIRST);
    // Stops at any failure, because the model and the stack may differ from then on and later
    // mismatches would say nothing new.
    for (int step = 0; step < 2'000 && !HasFailure(); ++step) {
      const uint32_t kind = random() % 4;
      const uint64_t argument = random();
      // A callback that finds no top computes from zeros.
      const std::string top = model.empty() ? std::string(size, '\0') : model.front().second;
      switch (random() % 8) {
        case 0:
        case 1: {
          const bool second = random() % 2;
          void *pushed = (second ? eam_AddToAttrStack2 : eam_AddToAttrStack)(kind, attrs, argument);
          EXPECT_EQ(flags_seen, kClientFlag | (second ? EAM_ADD2 : 0));
          if (second) {
            EXPECT_EQ(eam__Attr, pushed);
          }
          if (kind != 0) model.insert(model.begin(), {pushed, mixed(top, argument)});
          ASSERT_EQ(pushed == nullptr, kind == 0);
          break;
        }
        case 2: {
          // The model is not changed here, so the comparison after the switch shows that nothing
          // was pushed.
          EXPECT_EQ(taken(eam_GetAppliedAttr(kind, attrs, argument), size),
                    kind == 0 ? "<null>" : mixed(top, argument));
          EXPECT_EQ(flags_seen, kClientFlag | EAM_APPLIED);
          break;
        }
        case 3:
          if (!model.empty()) {
            // This may remove the default as well and leave the stack empty, a state the other
            // operations must cope with.
            ASSERT_EQ(olm_RemoveObject(0, attrs, OLM_FIRST), 0);
            model.erase(model.begin());
          }
          break;
        case 4: {
          std::string replacement(size, '\0');
          for (char &byte : replacement) byte = static_cast<char>(random());
          const bool replace = kind == 0;
          // Without a replacement, the reset brings back the current default, even onto a stack
          // that was empty.
          ASSERT_EQ(eam_InitAttrStack(0, attrs, replace ? replacement.data() : nullptr), 0);
          if (replace) fallback_bytes = replacement;
          // The reset may store the default at a new address, so the model reads it from the list.
          model = {{olm_GetObject(0, attrs, OLM_FIRST), fallback_bytes}};
          break;
        }
        case 5: {
          OlmListHdr *copy = eam_CopyAttrStack(0, attrs);
          ASSERT_NE(copy, nullptr);
          eam_FreeAttrStack(0, std::exchange(attrs, copy));
          copy->cycle = 0;
          // A copy has records of its own, so the model takes over the new addresses from the top
          // down and keeps its bytes.
          for (auto &[stored, bytes] : model) stored = olm_CycleList(0, copy);
          break;
        }
        default:
          EXPECT_EQ(taken(eam_CopyCurrentAttr(0, attrs), size),
                    model.empty() ? "<null>" : model.front().second);
          // The default is available even when the stack has been emptied.
          EXPECT_EQ(taken(eam_CopyDefaultAttr(0, attrs), size), fallback_bytes);
          // Copying the top of an empty stack reports an error, which has to be dropped here for
          // the final check to find none.
          mpm_ClearStack(0);
      }
      ASSERT_EQ(attrs->count, std::ssize(model));
      attrs->cycle = 0;
      for (const auto &[stored, bytes] : model) {
        // The address is compared before the bytes, so a record that was moved is noticed even if
        // its contents are right.
        ASSERT_EQ(olm_CycleList(0, attrs), stored);
        ASSERT_EQ(std::string(static_cast<char *>(stored), size), bytes);
      }
      ASSERT_EQ(flagsOf(attrs), kClientFlag);
    }
    eam_FreeAttrStack(0, attrs);
    EXPECT_THAT(takeErrors(), IsEmpty());
  }
}

}  // namespace
}  // namespace vyx::testkit
