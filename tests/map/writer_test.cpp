// What the mapping-file writer writes for names and codes that its plainest form cannot carry.

#include "fixture.h"

namespace vyx::testkit {
namespace {

class Writer : public MapTest {
 protected:
  Writer() {
    // A second module whose table names one message twice and one with a blank.
    static const char *const texts[] = {" "};
    static const MpmMsgDef defs[] = {{"TWICE", 1, 0}, {"TWICE", 1, 0}, {"TWO WORDS", 1, 0}};
    vyx__Table[kOther] = {kOther, 3, "OTH", texts, defs};
  }

  /// Writes the environment of the table to a file and gives its path.
  std::string dumpEnv(const char *name) {
    const std::string path = dir.path(name);
    std::remove(path.c_str());
    MAP__TRACE_FILE = ugn_Fopen(path.c_str(), "w");
    EXPECT_EQ(map_DbgDumpEnv(0, table), 0);
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
    return path;
  }

  static constexpr int kOther = 0x41;
};

TEST_F(Writer, AParameterWhoseNameLeadsElsewhereIsWrittenAsItsCode) {
  // Codes without a message, of a module without a table, of a second message of one name, of a
  // name that the reader would cut at its blank, and of a name that leads back.
  const int32_t codes[] = {0x400009, 0x7F0001, kOther << 16 | 2, kOther << 16 | 3,
                           kOther << 16 | 1};
  int32_t defaults[std::size(codes)] = {};
  for (size_t i = 0; i < std::size(codes); ++i) {
    ASSERT_EQ(map__DefineParameter(0, codes[i], MAP_LONG, &defaults[i]), 0);
  }
  define("a", kPoint, kLine);
  ASSERT_EQ(
      map_EnableMapping(0, table, "a", MAP_PARAM, codes[0], 10, MAP_PARAM, codes[1], 11, MAP_PARAM,
                        codes[2], 12, MAP_PARAM, codes[3], 13, MAP_PARAM, codes[4], 14, MAP_END),
      0);
  for (size_t i = 0; i < std::size(codes); ++i) defaults[i] = static_cast<int32_t>(20 + i);
  ugn_SetEnv(0, "RAVIRA_TMP", "/written");
  const std::string written = readFile(dumpEnv("first.map"));

  map_ClearDTFMapping(0, table, cad, kPoint);
  std::fill(std::begin(defaults), std::end(defaults), 0);
  ugn_SetEnv(0, "RAVIRA_TMP", "elsewhere");
  ASSERT_EQ(map_DbgLoadEnv(0, dir.path("first.map").c_str(), table), 0)
      << written << takeErrorText();
  EXPECT_THAT(defaults, ElementsAre(20, 21, 22, 23, 24));
  ASSERT_EQ(operations(kPoint).size(), 1u);
  const MapOperation operation = operations(kPoint)[0];
  ASSERT_EQ(operation.param_count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(operation.params[i].id, codes[i]);
    EXPECT_EQ(operation.params[i].value.integer, 10 + i);
  }
  char *directory = nullptr;
  ugn_GetEnv(0, "RAVIRA_TMP", &directory);
  EXPECT_STREQ(directory, "/written");
  EXPECT_EQ(readFile(dumpEnv("second.map")), written);
}

TEST_F(Writer, ANameThatHoldsACommentsOpeningOrALineEndReadsBack) {
  const char *const names[] = {"a/*b", "/*",          "//*/",     "x/",
                               "*/",   "line\r\nend", "\r\n\r\n", "\r/\n"};
  for (const char *name : names) {
    define(name, kPoint, kLine);
    ASSERT_EQ(map_EnableMapping(0, table, name, MAP_COMMIT, MAP_END), 0);
    ugn_SetEnv(0, "RAVIRA_TMP", "/written");
    const std::string written = readFile(dumpEnv("first.map"));
    map_ClearDTFMapping(0, table, cad, kPoint);
    ugn_SetEnv(0, "RAVIRA_TMP", "elsewhere");
    ASSERT_EQ(map_DbgLoadEnv(0, dir.path("first.map").c_str(), table), 0) << takeErrorText();
    ASSERT_EQ(operations(kPoint).size(), 1u) << name;
    EXPECT_STREQ(operations(kPoint)[0].definition->name, name);
    EXPECT_EQ(operations(kPoint)[0].options, MAP_COMMIT);
    EXPECT_EQ(readFile(dumpEnv("second.map")), written);
    map_ClearDTFMapping(0, table, cad, kPoint);
  }
}

}  // namespace
}  // namespace vyx::testkit
