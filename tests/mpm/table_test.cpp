#include <cstring>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

constexpr int kModule = 200;
constexpr int kCode = kModule << 16 | 1;
constexpr int32_t kIndexOffset = 1024;
constexpr int32_t kTextOffset = 4096;

void put(std::string &bytes, size_t position, int32_t value) {
  std::memcpy(&bytes[position], &value, sizeof value);
}

/// A table with a text for the module's text index 1.
std::string tableWith(const std::string &text) {
  std::string bytes(kIndexOffset, '\xFF');
  bytes.resize(kTextOffset);
  put(bytes, 4 * kModule, kIndexOffset);
  put(bytes, kIndexOffset + 8, kTextOffset);
  put(bytes, kIndexOffset + 12, static_cast<int32_t>(text.size()));
  return bytes + text;
}

template <typename... Args>
std::string message(int options, Args... args) {
  char *text = nullptr;
  mpm_GetMessage(options, kCode, &text, args...);
  return takeText(text);
}

void registerDirective(const char *name, MpmDirectiveCallback callback) {
  std::strcpy(mpm__Spec.name, name);
  static_cast<MpmSpecNode *>(otm_AddObject(0, mpm__SpecTree, &mpm__Spec))->callback = callback;
}

class TableFile : public LibraryTest {
 protected:
  TableFile() { vyx__Table[kModule] = {kModule, 1, "OWN", texts_, &definition_}; }
  ~TableFile() override { mpm_CloseTable(0); }

  void setBuiltIn(const char *text) { texts_[1] = text; }

  void open(const std::string &bytes, int options = 0) {
    mpm_CloseTable(0);
    writeFile(path, bytes);
    ASSERT_EQ(mpm_OpenTable(options, path.c_str()), 0);
  }

  std::string path = dir.path("texts.tbl");

 private:
  const char *texts_[2] = {" unused", " built in"};
  MpmMsgDef definition_ = {"TEXT", VYX_EXC_NONE, -1};
};

TEST_F(TableFile, IsCreatedEmptyAndKeepsWhatAClientWrites) {
  ASSERT_EQ(mpm_OpenTable(MPM_WRITETABLE, path.c_str()), 0);
  EXPECT_EQ(message(0), "built in");
  mpm__Index[kModule] = 77;
  ASSERT_EQ(mpm_OpenTable(MPM_WRITETABLE, path.c_str()), 0);
  EXPECT_EQ(readFile(path), std::string(1024, '\xFF') + std::string(1024, '\0'));

  char text[] = " replaced";
  int64_t index = 0;
  int64_t offset = 0;
  dof_AllocateBlock(mpm__Table, 16, &index);
  dof_AllocateBlock(mpm__Table, 9, &offset);
  int32_t entries[] = {0, 0, static_cast<int32_t>(offset), 9};
  dof_ReadWrite(DOF_WRITE, mpm__Table, sizeof entries, index, entries);
  dof_ReadWrite(DOF_WRITE, mpm__Table, 9, offset, text);
  mpm__Index[kModule] = static_cast<int32_t>(index);
  EXPECT_EQ(message(0), "replaced");

  EXPECT_EQ(mpm_CloseTable(MPM_WRITETABLE), 0);
  EXPECT_EQ(message(0), "built in");
  ASSERT_EQ(mpm_OpenTable(0, path.c_str()), 0);
  EXPECT_EQ(takeText(mpm__GetText(0, kModule, 1)), " replaced");
  EXPECT_EQ(message(MPM_ALTINDEX), "unused");

  vyx_Terminate(0);
  EXPECT_EQ(mpm__Table, nullptr);
  vyx_Initialize(0);
}

TEST_F(TableFile, SeesATextThatAClientAppendsToAPartialPage) {
  std::string bytes = tableWith(" replaced");
  bytes.resize(kTextOffset + 5);
  open(bytes, MPM_WRITETABLE);
  char rest[] = "aced";
  dof_ReadWrite(DOF_WRITE, mpm__Table, 4, kTextOffset + 5, rest);
  EXPECT_EQ(message(0), "replaced");
}

TEST_F(TableFile, IgnoresEntriesThatLeaveTheFileAndNeverChangesIt) {
  const struct {
    int32_t position, value;
  } faults[] = {{4 * kModule, -8},           {4 * kModule, INT32_MAX},
                {4 * kModule, kTextOffset},  {kIndexOffset + 8, -1},
                {kIndexOffset + 8, 1 << 20}, {kIndexOffset + 8, 2000},
                {kIndexOffset + 12, 0},      {kIndexOffset + 12, -5},
                {kIndexOffset + 12, 10},     {kIndexOffset + 12, INT32_MAX}};
  for (const int options : {0, MPM_WRITETABLE}) {
    for (const auto &[position, value] : faults) {
      std::string bytes = tableWith(" replaced");
      put(bytes, position, value);
      open(bytes, options);
      EXPECT_EQ(message(0), "built in") << position << ": " << value;
      EXPECT_THAT(takeErrors(), IsEmpty());
      mpm_CloseTable(0);
      EXPECT_TRUE(readFile(path) == bytes);
    }
  }
}

TEST_F(TableFile, PrintsWhyItDoesNotOpen) {
  const auto expect_failure = [&](int options, int cause) {
    EXPECT_THAT(stderrOf([&] { EXPECT_EQ(mpm_OpenTable(options, path.c_str()), MPM_DOFERROR); }),
                HasSubstr("DOF error " + std::to_string(cause)));
    EXPECT_EQ(mpm__Table, nullptr);
    EXPECT_THAT(takeErrors(), IsEmpty());
  };
  expect_failure(0, DOF_OPEN_ERR);
  for (const char *too_short : {"", "abc"}) {
    writeFile(path, too_short);
    expect_failure(0, DOF_WRITE_ERR);
    expect_failure(MPM_WRITETABLE, DOF_READ_ERR);
    EXPECT_EQ(readFile(path), too_short);
  }
}

TEST_F(TableFile, ReportsAFailedReadWithoutReadingAgain) {
  static std::vector<uint32_t> raised;
  raised.clear();
  mpm_SetException(VYX_EXC_MEMORY, [](uint32_t, uint32_t code) {
    raised.push_back(code);
    return 0;
  });
  open(tableWith(" replaced"));
  mpm__Index[DOF_READ_ERR >> 16] = mpm__Index[MPM_ERROR >> 16] = 2048;
  writeFile(path, "");

  EXPECT_EQ(message(0), "built in");
  EXPECT_THAT(takeErrors(), ElementsAre(DOF_READ_ERR));
  EXPECT_THAT(raised, ElementsAre(0));
}

TEST_F(TableFile, FormatsAReplacementOnlyWithTheArgumentsThatWerePassed) {
  const char *const kOriginal = "7 abc 2.5";
  const struct {
    const char *replacement, *result;
  } cases[] = {
      {" %03x|%5s|%.2f%%", "007|  abc|2.50%"},
      {" only %c%y", "only \7%y"},
      {"+%3$g %2$s %1$d %1$s", "2.5 abc 7 7"},
      {" %*s", "    abc"},
      {" %s", kOriginal},
      {" %lld", kOriginal},
      {" %n", kOriginal},
      {" %d %s %Lf", kOriginal},
      {" %d %s %f %d", kOriginal},
      {" %d %*s", kOriginal},
      {"+%2$s", kOriginal},
      {"+%<string>", kOriginal},
      {"+%<DTF>", kOriginal},
      {"+%*<CurDate>%d", kOriginal},
  };
  setBuiltIn(" %d %s %g");
  for (const auto &[replacement, result] : cases) {
    open(tableWith(replacement));
    EXPECT_EQ(message(0, 7, "abc", 2.5), result) << replacement;
    EXPECT_EQ(message(MPM_RAWTEXT), replacement + 1);
  }
}

TEST_F(TableFile, ReadsNoMoreOfATextThanTheBuiltInDoes) {
  const struct {
    const char *built_in, *replacement, *result;
  } cases[] = {{" %.*s", " <%.*s>", "<ab>"},    {" %.*s", " %d%s", "ab"},
               {" %.*s", " %d%.3s", "ab"},      {" %d%.2s", " %d<%.1s>", "2<a>"},
               {" %d%.2s", " %d<%.3s>", "2ab"}, {" %d%.2s", " <%.*s>", "2ab"}};
  for (const auto &[built_in, replacement, result] : cases) {
    setBuiltIn(built_in);
    open(tableWith(replacement));
    EXPECT_EQ(message(0, 2, "abcd"), result) << replacement;
  }
}

TEST_F(TableFile, KeepsNamedDirectivesInTheirPlacesAndFromRecursing) {
  registerDirective("Own", [](int, MpmDirective *directive, va_list *args) {
    directive->result = strdup(va_arg(*args, const char *));
    return 0;
  });
  registerDirective("CurDate", [](int, MpmDirective *directive, va_list *) {
    return mpm_GetMessage(0, kCode, &directive->result, "inner", 2);
  });
  const struct {
    const char *replacement, *result;
  } cases[] = {{"+%2$d=%1$<Own>", "1=a"},
               {"+%s=%d", "a 1"},
               {"+%<Own>%<Own>", "a 1"},
               {"+(%<CurDate>) %<Own>", "(inner 2) a"}};
  setBuiltIn("+%<Own> %d");
  for (const auto &[replacement, result] : cases) {
    open(tableWith(replacement));
    EXPECT_EQ(message(0, "a", 1), result) << replacement;
  }
}

}  // namespace
}  // namespace vyx::testkit
