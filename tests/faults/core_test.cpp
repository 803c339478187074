// The runtime core and the small modules above it.

#include <cstring>
#include <numeric>

#include "testkit/sample_schema.h"
#include "tests/faults/sweep.h"

namespace vyx::testkit {
namespace {

using Core = Sweep;

/// Longer than any text that the library keeps without allocating.
const std::string kLongText(300, 'x');

std::vector<int32_t> numbers(int first, int count) {
  std::vector<int32_t> result(count);
  std::iota(result.begin(), result.end(), first);
  return result;
}

// Takes over an array that the library allocated, so the caller must not use it afterwards.
std::vector<int32_t> takeNumbers(void *array, int32_t count) {
  const std::vector result(static_cast<int32_t *>(array), static_cast<int32_t *>(array) + count);
  vyx_Free(0, array);
  return result;
}

// Start-up cannot report a failure, so whatever follows one only has to be safe.
TEST_F(Core, StartUpAndShutDown) {
  // The body calls ugn_TempFile while faults are active and never removes a file.
  may_leave_temporary_files = true;
  sweep([] {
    MdaModelParams params;
    mda_GetModelDefaults(0, &params);
    params.ddf = sample::ddf();
    // The defaults and the schema are fetched while the library still runs; then it is shut down,
    // so that the start below happens under faults.
    vyx_Terminate(0);

    beginFaults();
    vyx_Initialize(0);
    mpm_SetException(MPM_ERROR, nullptr);
    ugn_SetEnv(0, "NAME", "value");
    ugn_TempFile();
    int32_t model = 0;
    mda_AllocateModel(0, &params, &model);
    mpm__SetError(0, VYX_NOT_FOUND, MPM_ERROR, "file");
    mpm__IssueError(MPM_DUMP_ALL, VYX_OPEN_ERROR, MPM_ERROR, "file");
    char text[100];
    mpm_Sprintf(text, "%<ElapsedCPU> %d", 1);
    mpm_Sprintf(text, "%<PTR> %s", db_ptr{1}, "is no text");
    vyx_Terminate(0);
    endFaults();

    // However far the disturbed start came, a second one without faults must work fully, including
    // the reporting of an error for a model that was never allocated.
    vyx_Initialize(0);
    EXPECT_EQ(mda_AllocateModel(0, &params, &model), 0);
    EXPECT_EQ(mda_FreeModel(0, model + 1), MDA_INVALID_MODEL);
    EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_MODEL));
  });
}

// The handler is passed as a plain function and can capture nothing, so its count lives here. It
// is set to 0 before each part that looks at it.
int memory_exceptions = 0;

int countException(uint32_t /*raised*/, uint32_t /*message*/) { return ++memory_exceptions; }

TEST_F(Core, MessagesAreWholeOrRaiseAnException) {
  constexpr int kRecords = 12;
  // The upper half selects entry 200 of vyx__Table and the lower half its message 1, the same pair
  // that mpm__GetText is given below.
  constexpr int kExtended = 200 << 16 | 1;
  // The arguments are used in reverse order, and the number is padded to 200 places: 7 becomes 199
  // spaces and a 7. The leading plus is not part of the expected text; with it, mpm_GetMessage
  // adds to the text it is handed.
  static constexpr const char *kTexts[] = {"+%2$s and %1$200d"};
  static constexpr MpmMsgDef kDefinition = {"EXTENDED", VYX_EXC_NONE, 0};
  const std::string formatted = kLongText + " and " + std::string(199, ' ') + "7";

  sweep([&] {
    vyx__Table[200] = {200, 1, "OWN", kTexts, &kDefinition};
    memory_exceptions = 0;
    beginFaults();
    INSIST(mpm_SetException(VYX_EXC_MEMORY, countException));
    mpm_ClearError(0);

    for (int i = 0; i < kRecords; ++i) {
      mpm__SetError(MPM_TOKENS, VYX_NOT_FOUND, MPM_ERROR, MPM_TK_PREFIX, strdup("first: "),
                    MPM_TK_END, kLongText.c_str());
      EXPECT_EQ(mpm__LastError, VYX_NOT_FOUND);
    }
    // A record may be lost only if an exception was raised for it; those that were kept must be
    // complete.
    EXPECT_TRUE(mpm__ErrorStack->count == kRecords || memory_exceptions > 0);
    while (auto *record = static_cast<MpmErrorRecord *>(olm_CycleList(0, mpm__ErrorStack))) {
      EXPECT_THAT(record->text, testing::AllOf(HasSubstr("VYX_NOT_FOUND"), HasSubstr(kLongText)));
    }
    mpm_DumpStack(MPM_DUMP_ALL);

    memory_exceptions = 0;
    char *text = strdup(">");
    mpm_GetMessage(0, kExtended, &text, 7, kLongText.c_str());
    // On failure the caller's text stays as it was, with no half of a message added.
    EXPECT_EQ(takeText(text), memory_exceptions ? ">" : ">" + formatted);

    memory_exceptions = 0;
    // The formatted text has 300 + 5 + 200 = 505 characters, so it fits with its terminator.
    char buffer[600];
    mpm_Sprintf(buffer, kTexts[0] + 1, 7, kLongText.c_str());
    EXPECT_EQ(buffer, memory_exceptions ? "" : formatted);

    memory_exceptions = 0;
    text = mpm__GetText(0, 200, 1);
    // If memory runs out, the caller still gets a text to free, which reads "<null>".
    EXPECT_EQ(takeText(text), memory_exceptions ? "<null>" : kTexts[0]);
  });
}

TEST_F(Core, Lists) {
  sweep([] {
    beginFaults();
    OlmListHdr *list = nullptr, *copy = nullptr, *both = nullptr;
    INSIST(list = olm_CreateList(0, sizeof(int32_t), 3, nullptr));
    for (const int32_t number : numbers(0, 8)) INSIST(olm_AddObject(0, list, OLM_LAST, &number));
    INSIST(copy = olm_CopyList(0, list));
    INSIST(olm_AddArray(0, copy, OLM_LAST, 6, numbers(6, 6).data()));
    // The list holds 0 to 7 and the copy 0 to 7 followed by 6 to 11. The union must drop the
    // repeated numbers and leave 0 to 11 in order.
    INSIST(both = olm_MergeList(0, list, copy, OTM_UNION, ugn_IntCompare));

    int32_t count = 0;
    void *array = nullptr;
    INSIST(array = olm_GetArray(0, both, &count));
    EXPECT_EQ(takeNumbers(array, count), numbers(0, 12));
    for (OlmListHdr *each : {list, copy, both}) olm_DeleteList(0, each);
  });
}

TEST_F(Core, Trees) {
  sweep([] {
    beginFaults();
    OtmTreeHdr *tree = nullptr, *copy = nullptr, *added = nullptr, *common = nullptr;
    INSIST(tree = otm_CreateTree(0, sizeof(int32_t), ugn_IntCompare, 0));
    INSIST(otm_AddArray(0, tree, 8, numbers(0, 8).data()));
    INSIST(copy = otm_CopyTree(0, tree));
    for (const int32_t number : numbers(8, 4)) INSIST(otm_AddObject(0, copy, &number));
    // The tree holds 0 to 7 and the copy 0 to 11, so they differ in 8 to 11. Intersecting that
    // with the copy must leave it unchanged.
    INSIST(added = otm_MergeTree(0, tree, copy, OTM_DIFFERENCE));
    INSIST(common = otm_MergeTree(0, added, copy, OTM_INTERSECTION));

    int32_t count = 0;
    void *array = nullptr;
    INSIST(array = otm_GetArray(0, common, &count));
    EXPECT_EQ(takeNumbers(array, count), numbers(8, 4));
    for (OtmTreeHdr *each : {tree, copy, added, common}) otm_DeleteTree(0, each);
  });
}

TEST_F(Core, Strings) {
  sweep([] {
    beginFaults();
    DstString string = {};
    char *text = nullptr;
    INSIST(dst_GetCString(&string, &text));
    // Adding single characters lets the string grow in small steps; the long text then needs a
    // large one. The final length is 128 + 1 + 300 = 429.
    for (int i = 0; i < 128; ++i) INSIST(dst_AppendC(&string, 'a'));
    INSIST(dst_PrependC(&string, '>'));
    INSIST(dst_AppendS(&string, kLongText.c_str()));
    INSIST(dst_Compact(&string, &text));
    EXPECT_EQ(takeText(text), ">" + std::string(128, 'a') + kLongText);
    dst_Free(&string);
  });
}

TEST_F(Core, Environment) {
  // Set in the process's real environment, unlike NAME, which only the library knows.
  setenv("VYX_INHERITED", "inherited", true);
  sweep([] {
    beginFaults();
    INSIST(ugn_SetEnv(0, "NAME", "own"));
    char *value = nullptr;
    INSIST(ugn_GetEnv(0, "NAME", &value));
    EXPECT_STREQ(value, "own");

    // A lookup has no status of its own, so the stack must tell of a value that was missed.
    INSIST(ugn_SetEnvAlias(0, "NAME", "VYX_INHERITED"));
    // Removes earlier errors, so that mpm__LastError below speaks of this lookup alone.
    mpm_ClearStack(0);
    ugn_GetEnv(0, "NAME", &value);
    if (succeeds(mpm__LastError)) {
      EXPECT_STREQ(value, "inherited");
    }
  });
}

TEST_F(Core, CommandLinesAndArrays) {
  int32_t values[70];
  std::vector<std::string> names;
  for (const int32_t number : numbers(0, std::size(values)))
    names.push_back(std::to_string(number));
  std::vector<UgnOption> table;
  // The table keeps pointers into names, so names must be complete by now and must not grow later.
  // The size before the push is the index of the next name.
  for (int32_t &value : values) table.push_back({names[table.size()].c_str(), "i", "", &value, ""});
  table.push_back({});

  sweep([&] {
    beginFaults();
    char program[] = "program", option[] = "-69", value[] = "5";
    char *arguments[] = {program, option, value};
    int32_t count = std::size(arguments);
    // Cleared in each round, so that the 5 must come from this round's parse. Option 69 is the
    // last of seventy, just before the empty entry that ends the table.
    values[69] = 0;
    INSIST(ugn_ParseCommandLine(0, table.data(), &count, arguments));
    EXPECT_EQ(values[69], 5);

    int32_t capacity = 0;
    void *array = nullptr;
    for (const int32_t used : numbers(0, 10)) {
      // Secures room for the element at used and updates capacity and array together. Growth must
      // keep the numbers already stored, which the comparison after the loop checks.
      INSIST(ugn_GetMemory(0, used, 1, 4, sizeof used, &capacity, &array));
      static_cast<int32_t *>(array)[used] = used;
    }
    EXPECT_EQ(takeNumbers(array, 10), numbers(0, 10));
  });
}

TEST_F(Core, Encodings) {
  sweep([] {
    beginFaults();
    INSIST(unl_Initialize(0));
    EXPECT_EQ(unl_JisToUnicode(UNL_JIS208, 0x2422), 0x3042);
    // The character set is returned in the upper half and the JIS code in the lower; the shift
    // binds more tightly than the bitwise or.
    EXPECT_EQ(unl_UnicodeToJis(0, 0x3042), uint32_t{0x2422 | UNL_SET_JIS208 << 16});
    unl_Terminate(0);

    uint16_t *units = nullptr;
    char *text = nullptr;
    // The three characters take one, three and four bytes in UTF-8, and the last needs a surrogate
    // pair in UTF-16.
    INSIST(unl_StrUTF8ToUTF16(0, "a\u3042\U0001F600", &units));
    INSIST(unl_StrUTF16ToUTF8(0, units, &text));
    EXPECT_EQ(takeText(text), "a\u3042\U0001F600");
    vyx_Free(0, units);
  });
}

// Returns a newly allocated value, the current top plus the step, and leaves the stack itself
// untouched.
void *addToTop(uint32_t /*kind*/, OlmListHdr *stack, uint64_t step) {
  auto *sum = static_cast<uint64_t *>(std::malloc(sizeof step));
  *sum = *static_cast<uint64_t *>(olm_GetObject(0, stack, OLM_FIRST)) + step;
  return sum;
}

TEST_F(Core, AttributeStacks) {
  sweep([] {
    uint64_t bottom = 100;
    const EamAttrDesc description = {0, sizeof bottom, addToTop, &bottom};
    beginFaults();
    OlmListHdr *stack = nullptr, *copy = nullptr;
    INSIST(stack = eam_AllocateAttrStack(0, &description));
    // Starting at 100, 25 additions of 2 give the 150 expected on top of the copy.
    for (int i = 0; i < 25; ++i) INSIST(eam_AddToAttrStack2(0, stack, 2));
    INSIST(copy = eam_CopyAttrStack(0, stack));

    void *top = nullptr;
    INSIST(top = eam_CopyCurrentAttr(0, copy));
    EXPECT_EQ(*static_cast<uint64_t *>(top), 150u);
    vyx_Free(0, top);
    for (OlmListHdr *each : {stack, copy}) eam_FreeAttrStack(0, each);
  });
}

TEST_F(Core, CheckTables) {
  sweep([] {
    EvmCheck checks[] = {{1, 0, 0, 0, EVM_VALUE_TEXT, 0, EVM_DEFAULT_AUX},
                         {2, 0, 0, 0, EVM_VALUE_TEXT, 1, EVM_DEFAULT_AUX}};
    int32_t ints[2] = {};
    double doubles[2] = {};
    char first[] = "first", second[] = "second";
    char *texts[] = {first, second};
    // Its arrays live on the stack, so this table must never go to evm_DeleteTable; only the copy
    // does.
    const EvmCheckTable table = {2, checks, ints, doubles, texts, 0, 0};
    // Allocated before faults begin and left unset, so evm_CopyTable has to fill it without
    // relying on what was there.
    auto *copy = static_cast<EvmCheckTable *>(std::malloc(sizeof table));

    beginFaults();
    INSIST(evm_CopyTable(0, &table, copy));
    EXPECT_STREQ(copy->texts[1], "second");
    // Swaps only the source's pointers. The merge must then bring the exchanged texts into the
    // copy, entry by entry.
    std::swap(texts[0], texts[1]);
    INSIST(evm_MergeTable(0, copy, &table));
    EXPECT_STREQ(copy->texts[0], "second");
    EXPECT_STREQ(copy->texts[1], "first");
    evm_DeleteTable(0, copy);
  });
}

}  // namespace
}  // namespace vyx::testkit
