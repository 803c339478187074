#include <cstring>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using TruncatedTable = LibraryTest;

constexpr int kModule = 200;
constexpr int32_t kIndex = 1030;  // On no boundary of entries or pages.

void put(std::string &bytes, size_t position, size_t value) {
  const auto word = static_cast<int32_t>(value);
  std::memcpy(&bytes[position], &word, sizeof word);
}

/// Each message of the module, formatted, one after the other.
std::string messages() {
  char *text = nullptr;
  mpm_GetMessage(0, kModule << 16 | 1, &text, 5);
  mpm_GetMessage(0, kModule << 16 | 2, &text, "x");
  mpm_GetMessage(0, kModule << 16 | 3, &text);
  mpm_GetMessage(0, kModule << 16 | 4, &text, 6);
  return takeText(text);
}

/// A table cut short anywhere is refused, or gives each message the text that it holds whole, and
/// the built-in one otherwise; it is never changed, and nothing is recorded.
TEST_F(TruncatedTable, GivesEachTextThatItHoldsWholeAndTheBuiltInOtherwise) {
  static constexpr const char *kBuiltIn[] = {" one %d", " two %s", " three", " four %d"};
  static constexpr MpmMsgDef kDefs[] = {{"ONE", VYX_EXC_NONE, 0},
                                        {"TWO", VYX_EXC_NONE, 1},
                                        {"THREE", VYX_EXC_NONE, 2},
                                        {"FOUR", VYX_EXC_NONE, 3}};
  vyx__Table[kModule] = {kModule, 4, "OWN", kBuiltIn, kDefs};
  const struct {
    const char *text;  // Null for one that shares the first text.
    const char *built_in, *replaced;
  } cases[] = {{" ONE %d", "one 5", "ONE 5"},
               {" TWO %s", "two x", "TWO x"},
               {" THREE", "three", "THREE"},
               {nullptr, "four 6", "ONE 6"}};

  std::string bytes(1024, '\xFF');
  put(bytes, 4 * kModule, kIndex);
  bytes.resize(kIndex + 8 * std::size(cases));
  size_t ends[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string text = cases[i].text ? cases[i].text : cases[0].text;
    ends[i] = cases[i].text ? bytes.size() + text.size() : ends[0];
    put(bytes, kIndex + 8 * i, ends[i] - text.size());
    put(bytes, kIndex + 8 * i + 4, text.size());
    if (cases[i].text) bytes += text;
  }

  const std::string path = dir.path("texts.tbl");
  for (size_t size = 0; size <= bytes.size(); ++size) {
    for (const int options : {0, MPM_WRITETABLE}) {
      if (options && size % 7 && size != bytes.size()) continue;  // The same reading, slower.
      const std::string cut = bytes.substr(0, size);
      writeFile(path, cut);
      stderrOf([&] { mpm_OpenTable(options, path.c_str()); });
      ASSERT_EQ(mpm__Table != nullptr, size >= 1024) << size;
      std::string expected;
      for (size_t i = 0; i < std::size(cases); ++i) {
        expected += size >= ends[i] ? cases[i].replaced : cases[i].built_in;
      }
      EXPECT_EQ(messages(), expected) << "cut after " << size << " bytes, options " << options;
      EXPECT_EQ(mpm_CloseTable(0), 0);
      EXPECT_TRUE(readFile(path) == cut) << size;
      EXPECT_THAT(takeErrors(), IsEmpty());
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
