// Rounds of start-up and shut-down in one process, each ending with everything still open, and the
// module table asked about at each of its limits.

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/library_test.h"
#include "testkit/model_test.h"
#include "testkit/sample_schema.h"

namespace vyx::testkit {
namespace {

int exceptions_raised = 0;

int countException(uint32_t /*raised*/, uint32_t /*message*/) { return ++exceptions_raised; }

bool exists(const std::string &path) { return ugn_FileExist(0, path.c_str()) != 0; }

/// What one round leaves open for the shut-down to deal with.
struct Leftovers {
  std::string temporary;  ///< A file named by ugn_TempFile().
  DofFile *paged = nullptr;
  std::vector<std::string> temporaries;  ///< Every temporary name, that of the paged file too.
};

std::vector<std::string> temporaryNames() {
  int32_t count = 0;
  char **names = nullptr;
  EXPECT_EQ(ugn_GetTempFileName(0, &count, &names), 0);
  std::vector<std::string> copies(names, names + count);
  vyx_Free(0, names);
  return copies;
}

Leftovers leaveEverythingOpen(const TempDir &dir, DdfRecord *ddf, int round) {
  Leftovers left;
  EXPECT_EQ(mpm_OpenLog(0, dir.path("log").c_str()), 0);
  EXPECT_EQ(mpm_OpenTable(MPM_WRITETABLE, dir.path("table").c_str()), 0);
  mpm_SetException(MPM_ERROR, countException);
  EXPECT_EQ(ugn_SetEnv(0, "VYX_RESTART", "set"), 0);
  EXPECT_EQ(ugn_SetEnvAlias(0, "VYX_ALIAS", "VYX_RESTART"), 0);

  left.temporary = ugn_TempFile();
  writeFile(left.temporary, "temporary");
  EXPECT_EQ(dof_Open(DOF_TEMP, nullptr, 2, 512, &left.paged), 0);
  char page[512] = "swapped";
  EXPECT_EQ(dof_ReadWrite(DOF_WRITE, left.paged, sizeof page, 0, page), 0);

  // A swapping model whose entities lie in its cache, on its swap file and under a lock, and a
  // model only in memory.
  MdaModelParams params = modelParams(ddf);
  params.swap_pages = 2;
  params.swap_page_size = 512;
  const int32_t swapping = allocateModel(0, params);
  db_ptr chain = MDA_NULL_PTR;
  for (int i = 0; i < 3 * MDA_CACHE_SIZE; ++i) chain = createPoint(swapping, i, chain);
  createLabel(swapping, std::string(3000, static_cast<char>('a' + round)));
  void *image = nullptr;
  EXPECT_EQ(mda_LockEntity(0, chain, &image), 0);
  const int32_t memory = allocateModel(MDA_MEMORY_ONLY, params);
  createParent(memory, {createPoint(memory), createLabel(memory, "child")});

  // A configuration model, and a parameter of the mapping engine.
  int32_t configuration = 0;
  EXPECT_EQ(cfg_ParseFile(CFG_FROM_TEXT, ddf, "point: x=1.5;", nullptr, &configuration), 0);
  static int32_t parameter = 0;
  EXPECT_EQ(map__DefineParameter(0, DDF_NULL_MEMPTR, MAP_LONG, &parameter), 0);

  mpm__SetError(0, VYX_NOT_FOUND, MPM_ERROR, "left on the stack");
  mpm__IssueError(0, VYX_OPEN_ERROR, MPM_ERROR, "written to the log");
  left.temporaries = temporaryNames();
  EXPECT_GE(left.temporaries.size(), 3u);
  return left;
}

TEST(Restart, EachRoundEndsWhatItLeftOpenAndTheNextStartsAfresh) {
  ASSERT_EQ(vyx__IntializeIdx, 0);
  const TempDir dir;
  DdfRecord *kept = nullptr;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    exceptions_raised = 0;
    vyx_Initialize(0);
    vyx_Initialize(0);
    // Start-up forgets whatever the round before left.
    EXPECT_EQ(ddf__Current, nullptr);
    EXPECT_EQ(ddf__SavedTF, DDF_NO_TF);
    EXPECT_EQ(vyx__Table[99].prefix, nullptr);
    EXPECT_EQ(std::ranges::count(vyx__SysFile, nullptr), VYX_MAX_FILES);
    EXPECT_EQ(mpm__Stream, nullptr);
    EXPECT_EQ(mpm__Table, nullptr);
    char *value = nullptr;
    EXPECT_EQ(ugn_GetEnv(0, "VYX_ALIAS", &value), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(mpm__LastError, 0);

    // A DDF loaded in an earlier round still serves.
    if (!kept) kept = sample::ddf();
    vyx__Table[99] = vyx__Table[0];
    vyx__AllocateFile(stdout);
    const Leftovers left = leaveEverythingOpen(dir, kept, round);
    EXPECT_EQ(exceptions_raised, 2);

    vyx_Terminate(0);
    EXPECT_EQ(vyx__IntializeIdx, 1);
    EXPECT_TRUE(exists(left.temporary));
    EXPECT_NE(mpm__ErrorStack, nullptr);
    vyx_Terminate(0);
    EXPECT_EQ(vyx__IntializeIdx, 0);
    vyx_Terminate(0);
    EXPECT_EQ(vyx__IntializeIdx, 0);

    EXPECT_EQ(mpm__ErrorStack, nullptr);
    EXPECT_EQ(mpm__Stream, nullptr);
    EXPECT_EQ(mpm__Table, nullptr);
    EXPECT_FALSE(exists(left.temporary));
    EXPECT_THAT(readText(dir.path("log")), HasSubstr("written to the log"));
    EXPECT_GE(readFile(dir.path("table")).size(), 4u * VYX_MAX_MODULES);
    for (int model = 1; model <= MDA_MAX_MODELS; ++model) {
      EXPECT_EQ(mda_FreeModel(0, model), MDA_INVALID_MODEL) << model;
    }

    // After the end: a report only sets the last error, the table of modules stays as it was, and
    // the client's paged file is still the client's to close.
    EXPECT_EQ(mpm__SetError(0, DDF_OPEN_ERR, MPM_ERROR, "after"), DDF_OPEN_ERR);
    EXPECT_EQ(mpm__LastError, DDF_OPEN_ERR);
    int32_t code = 0;
    EXPECT_EQ(vyx_GetMsgDefine("DDF_OPEN_ERR", &code), 0);
    EXPECT_EQ(code, DDF_OPEN_ERR);
    EXPECT_STREQ(mpm_GetMsgName(DDF_OPEN_ERR), "DDF_OPEN_ERR");
    EXPECT_EQ(vyx__Table[99].count, vyx__Table[0].count);
    ddf__Current = kept;
    EXPECT_EQ(ddf_GetNameTF("POINT"), sample::Point::kTf);
    char page[8] = {};
    EXPECT_EQ(dof_ReadWrite(DOF_READ, left.paged, sizeof page, 0, page), 0);
    EXPECT_STREQ(page, "swapped");
    EXPECT_EQ(dof_Close(0, left.paged), 0);
    for (const std::string &name : left.temporaries) EXPECT_FALSE(exists(name)) << name;
    mpm__LastError = 0;
  }
  ddf__Current = nullptr;
}

constexpr int kClient = 200;
constexpr int kOtherClient = 201;

TEST(Restart, CallsBeforeTheFirstStartAndAfterTheLastEnd) {
  // What a process has before its first start-up, and after its last shut-down, alike.
  for (int round = 0; round < 2; ++round) {
    std::ranges::fill(vyx__Table, MpmMsgTable{});
    int32_t code = 5;
    EXPECT_EQ(vyx_GetMsgDefine("DDF_OPEN_ERR", &code), VYX_NO_MATCH);
    EXPECT_EQ(vyx_GetMsgDefine("DDFOPEN", &code), VYX_BAD_MSG_NAME);
    EXPECT_EQ(code, 5);
    int16_t module = 0;
    int16_t number = 0;
    EXPECT_EQ(mpm__ValidateMessage(0, DDF_OPEN_ERR, &module, &number), MPM__INVALIDMESSAGE);
    EXPECT_EQ(mpm__SetError(0, DDF_OPEN_ERR, MPM_ERROR, "x"), DDF_OPEN_ERR);
    EXPECT_EQ(vyx_Terminate(0), 0);
    EXPECT_EQ(vyx__IntializeIdx, 0);
    vyx_Initialize(0);
    vyx_Terminate(0);
  }
  mpm__LastError = 0;
}

using ModuleTable = LibraryTest;

TEST_F(ModuleTable, EveryCodeIsValidExactlyWithinItsModule) {
  for (int slot = 0; slot < VYX_MAX_MODULES; ++slot) {
    const int count = vyx__Table[slot].prefix ? vyx__Table[slot].count : 0;
    for (const int message : {-1, 0, 1, count, count + 1, 0x7FFF, 0x8000, 0xFFFF}) {
      const int code = slot << 16 | (message & 0xFFFF);
      int16_t module = -9;
      int16_t number = -9;
      const bool valid = message >= 1 && message <= count && message < 0x8000;
      EXPECT_EQ(mpm__ValidateMessage(0, code, &module, &number), valid ? 0 : MPM__INVALIDMESSAGE)
          << std::hex << code;
      EXPECT_EQ(module, slot);
      EXPECT_EQ(number, static_cast<int16_t>(message));
      if (valid) {
        int32_t found = 0;
        EXPECT_EQ(vyx_GetMsgDefine(mpm_GetMsgName(code), &found), 0);
        EXPECT_EQ(found, code);
      } else if (code != 0) {
        EXPECT_STREQ(mpm_GetMsgName(code), "UNKNOWN") << std::hex << code;
      }
    }
  }
  for (const int code : {-1, INT32_MIN, 0x1000000, 0x7FFFFFFF, -0x10000}) {
    int16_t module = 0;
    int16_t number = 0;
    EXPECT_EQ(mpm__ValidateMessage(0, code, &module, &number), MPM__INVALIDMESSAGE) << code;
    EXPECT_STREQ(mpm_GetMsgName(code), "UNKNOWN");
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(ModuleTable, NamesAreFoundWholeAndExactly) {
  // A client's module with a prefix of four letters, names from empty to longer than a cached
  // name can hold, and one name that another module has too.
  static const std::string kLong(62, 'L');
  static const std::string kLonger(63, 'L');
  static const char *const kTexts[] = {" a\n", " b\n", " c\n", " d\n", " e\n"};
  static const MpmMsgDef kDefs[] = {
      {"", 1, 0}, {"X", 1, 1}, {kLong.c_str(), 1, 2}, {kLonger.c_str(), 1, 3}, {"OPEN_ERR", 1, 4}};
  vyx__Table[kClient] = {kClient, 5, "ABCD", kTexts, kDefs};
  vyx__Table[kOtherClient] = {kOtherClient, 5, "DDF", kTexts, kDefs};
  const std::pair<std::string, int32_t> names[] = {
      {"ABCD_", kClient << 16 | 1},
      {"ABCD_X", kClient << 16 | 2},
      {"ABCD_" + kLong, kClient << 16 | 3},
      {"ABCD_" + kLonger, kClient << 16 | 4},
      {"ABCD_OPEN_ERR", kClient << 16 | 5},
      {"DDF_OPEN_ERR", DDF_OPEN_ERR},
      {"DDF_X", kOtherClient << 16 | 2},
      {"DDF_", kOtherClient << 16 | 1},
      {"DDF_OPEN_ERR ", VYX_NO_MATCH},
      {"DDF_OPEN_ER", VYX_NO_MATCH},
      {"DDF_open_err", VYX_NO_MATCH},
      {"ddf_OPEN_ERR", VYX_NO_MATCH},
      {"DDF__OPEN_ERR", VYX_NO_MATCH},
      {"ABC_X", VYX_NO_MATCH},
      {"ABCD_XX", VYX_NO_MATCH},
      {"ABCD_" + kLong + "L" + "L", VYX_NO_MATCH},
      {"VYX_EXC_MEMORY", VYX_EXC_MEMORY},
      {"MPM__STARS", 0x10006},
      {std::string("DDF_OPEN_ERR\0X", 14), DDF_OPEN_ERR},
      {"D\xC3\x9C"
       "F_X",
       VYX_NO_MATCH},
  };
  for (const auto &[name, expected] : names) {
    int32_t code = -3;
    EXPECT_EQ(vyx_GetMsgDefine(name.c_str(), &code), expected == VYX_NO_MATCH ? VYX_NO_MATCH : 0)
        << name;
    EXPECT_EQ(code, expected == VYX_NO_MATCH ? -3 : expected) << name;
  }
  EXPECT_THAT(takeErrors(), IsEmpty());

  // The underscore must be the fourth or the fifth character.
  for (size_t position = 0; position < 8; ++position) {
    std::string name(8, 'A');
    name[position] = '_';
    int32_t code = -3;
    const int result = vyx_GetMsgDefine(name.c_str(), &code);
    EXPECT_EQ(result, position == 3 || position == 4 ? VYX_NO_MATCH : VYX_BAD_MSG_NAME) << name;
  }
  EXPECT_EQ(std::ssize(takeErrors()), 6);

  // The names that fit are given whole, and each code keeps its first answer.
  EXPECT_STREQ(mpm_GetMsgName(kClient << 16 | 1), "ABCD_");
  EXPECT_EQ(mpm_GetMsgName(kClient << 16 | 3), "ABCD_" + kLong);
  EXPECT_EQ(std::string(mpm_GetMsgName(kClient << 16 | 4)).size(), 67u);
  EXPECT_STREQ(mpm_GetMsgName(kOtherClient << 16 | 5), "DDF_OPEN_ERR");
  EXPECT_EQ(mpm_GetMsgName(kClient << 16 | 2), mpm_GetMsgName(kClient << 16 | 2));
}

}  // namespace
}  // namespace vyx::testkit

namespace vyx::testkit {
namespace {

TEST_F(ModuleTable, StartUpRegistersEachModuleOfTheLibrary) {
  const struct {
    int module;
    const char *prefix;
    int count;
  } modules[] = {
      {0, "VYX", 13},  {1, "MPM", 13},  {2, "OLM", 5},   {3, "OTM", 9},  {4, "OSM", 3},
      {5, "OQM", 3},   {6, "EAM", 3},   {8, "DDF", 9},   {9, "MDA", 46}, {10, "UGN", 21},
      {11, "MTH", 13}, {12, "EVM", 3},  {13, "FMT", 26}, {16, "HDB", 1}, {17, "CFG", 64},
      {18, "DOF", 10}, {19, "MAP", 38},
  };
  std::vector<int> registered;
  for (const MpmMsgTable &table : vyx__Table) {
    if (table.prefix && table.count > 0) registered.push_back(table.module);
  }
  // The growable strings register at the first start-up of the process only.
  std::erase(registered, DST_NOMEMORY >> 16);
  ASSERT_EQ(registered.size(), std::size(modules));
  // A module may add messages after these, but never take one away.
  for (const auto &[module, prefix, count] : modules) {
    EXPECT_EQ(vyx__Table[module].module, module);
    EXPECT_STREQ(vyx__Table[module].prefix, prefix);
    EXPECT_GE(vyx__Table[module].count, count) << prefix;
  }
  for (const int module : {0, 4, 5, 8}) {
    EXPECT_EQ(vyx__Table[module].count, module == 8 ? 9 : module == 0 ? 13 : 3);
  }

  // The messages of the modules that are nothing but their messages, and of the core.
  const std::pair<int, const char *> texts[] = {
      {OSM_NOMEMORY, " Out of memory\n"},
      {OSM_NULLPOINTER, " NULL pointer\n"},
      {OSM_NOOBJECTS, " No objects in stack\n"},
      {OQM_NOMEMORY, " Out of memory\n"},
      {OQM_NULLPOINTER, " NULL pointer\n"},
      {OQM_NOOBJECTS, " No objects in que\n"},
      {VYX_EXC_NONE, " no exception"},
      {VYX_EXC_MAXERROR, " max error reached"},
      {VYX_BAD_MSG_NAME, " Invalid message name %s.\n"},
      {VYX_CLEANUP_ERR, " Cleanup error in %s at line %d.\n"},
      {VYX_BAD_EOL_DELIM,
       " The file contains end-of-line delimiters consisting of 3 or more characters.\n"},
      {VYX_UNKNOWN_FILETYPE, " File type could not be determined for the file '%s'.\n"},
      {DDF_NULL_MEMPTR, " Unexpected NULL memory pointer.\n"},
      {DDF_FIELD_NOT_FOUND, " Specified field was not found.\n"},
      {DDF_OPEN_ERR, " Error opening DDF file %s.\n"},
      {DDF_VERSION_ERR, " Binary DDF file %s has wrong version number.\n"},
      {DDF_NOT_UNION_TYPE, " Field type of union expected but not found.\n"},
  };
  for (const auto &[code, text] : texts) {
    const MpmMsgTable &table = vyx__Table[code >> 16];
    const MpmMsgDef &definition = table.defs[(code & 0xFFFF) - 1];
    EXPECT_STREQ(table.texts[definition.text_index], text) << mpm_GetMsgName(code);
    EXPECT_EQ(definition.exception, uint32_t{VYX_EXC_NONE}) << mpm_GetMsgName(code);
  }
}

}  // namespace
}  // namespace vyx::testkit
