/*
 * Checks that map text is read into a table, the parameter defaults and the environment, and that
 * the dumps write text which reads back to the same state. Many tests make a round trip: they set
 * a state, capture its dump, spoil or clear that state, load the text and compare. The clearing
 * matters, because loading adds operations to those already enabled. Statements that set the
 * environment are accepted when MAP_LOAD_ENV is given or the text goes through map_DbgLoadEnv.
 */
#include <cmath>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

using namespace std::string_literals;

class MapFile : public MapTest {
 protected:
  // "a" gives the line that "b" takes, so the two can form a list.
  MapFile() {
    define("a", kPoint, kLine);
    define("b", kLine, kEdge, increment, MAP_GENERAL | MAP_TRANSIENT);
  }

  std::string dump(int options) {
    return traceOf([&] { EXPECT_EQ(map_DbgDumpTable(options, table), 0); });
  }
};

std::string tempDirectory() {
  char *value = nullptr;
  ugn_GetEnv(0, "RAVIRA_TMP", &value);
  // The placeholder keeps a null result apart from an empty directory.
  return value ? value : "<none>";
}

std::string address(const void *pointer) {
  char text[32];
  // Formatted by mpm_Sprintf, since the C library leaves the look of %p to each system.
  mpm_Sprintf(text, "%p", pointer);
  return text;
}

TEST_F(MapFile, ReadsEveryFormOfStatement) {
  ASSERT_EQ(load("# a comment; \"a\";\r\n"
                 "APP_/*/ joined; **/COUNT\r\n = 12 ;APP_SCALE=2.5e-3;\r\n"
                 "APP_LEVEL = MPM_INFO;\tAPP_EXACT = True;\n"
                 "\"a/b\" ignored = 'a', \"b\";\n"
                 "\"a/b\", COMMIT,\r\n PARAM APP_COUNT 3# MODEL\r\n;\"b\";\n"
                 "APP_COUNT = 99 /* open; "),
            0);
  EXPECT_EQ(std::tuple(count, scale, level, exact), std::tuple(12, 2.5e-3, MPM_INFO, 1));
  // The list header, "a" and "b"; the "a" within the first comment would have added a fourth.
  ASSERT_EQ(operations(kPoint).size(), 3u);
  EXPECT_EQ(operations(kPoint)[2].options, MAP_COMMIT);
  EXPECT_EQ(operations(kPoint)[2].params[0].value.integer, 3);
  EXPECT_EQ(operations(kLine).size(), 1u);
}

TEST_F(MapFile, StopsAtTheFirstFailure) {
  const std::string huge(100'000, 'x');
  const std::pair<std::string, std::vector<int>> cases[] = {
      {";", {MAP_FILE_ERR}},
      {"'a';", {MAP_FILE_ERR}},
      {"\"a;", {MAP_FILE_ERR}},
      {"\"a\0b\";"s, {MAP_FILE_ERR}},
      {"\"" + huge + "\";", {MAP_UNDEFINED, MAP_FILE_ERR}},
      {"\"a\" = \"b\";", {MAP_ALREADY_DEFINED, MAP_FILE_ERR}},
      {"APP_COUNT;", {MAP_FILE_ERR}},
      {"APP_COUNT 1;", {MAP_FILE_ERR}},
      {"APP_" + huge + " = 1;", {MAP_FILE_ERR}},
      {"APP_SPARE = 1;", {MAP_UNDEFINED_PARAM}},
      {"APP_EXACT = true ;", {MAP_PARSE_ERR}},
      {"RAVIRA_TMP = /tmp;", {VYX_BAD_MSG_NAME, MAP_FILE_ERR}},
  };
  // The statement stands between two assignments, so a count of 1 shows that what came before it
  // took effect and what came after was not read. The load returns the last error reported, which
  // can follow a more precise one.
  for (const auto &[statement, errors] : cases) {
    count = 0;
    EXPECT_EQ(load("APP_COUNT = 1;" + statement + "APP_COUNT = 2;"), errors.back());
    EXPECT_EQ(takeErrors(), errors) << statement.substr(0, 40);
    EXPECT_EQ(count, 1);
  }

  EXPECT_EQ(load("\"a\""), MAP_FILE_ERR);
  EXPECT_EQ(load("/*\n*/ #\n\"a\",\r\nMODEL\n;\n"), MAP_FILE_ERR);
  EXPECT_THAT(takeErrorText(), HasSubstr("before line 5 of mapping file"));
  EXPECT_EQ(map_LoadMapFile(0, dir.path("none").c_str(), table), MAP_FILE_DOES_NOT_EXIST);
  EXPECT_EQ(map_LoadMapFile(0, dir.path().c_str(), table), MAP_OPEN_ERR);
}

TEST_F(MapFile, AByteOrderMarkOpensAFileAsEditorsWriteIt) {
  const std::string mark = "\xEF\xBB\xBF";
  ASSERT_EQ(load(mark + "APP_COUNT = 3;\"a\";"), 0) << takeErrorText();
  EXPECT_EQ(count, 3);
  EXPECT_EQ(operations(kPoint).size(), 1u);
  // Elsewhere it is no white space, and a mark cut short is no mark.
  EXPECT_EQ(load("\"a\";" + mark + "\"a\";"), MAP_FILE_ERR);
  EXPECT_EQ(load("\xEF\xBB\"a\";"), MAP_FILE_ERR);
  // A mark with nothing after it is an empty file, which is no error.
  EXPECT_EQ(load(mark), 0);
}

TEST_F(MapFile, DumpsDefinitionsAndOperations) {
  map_DefineGenericMappings(MAP_GENERIC_IGNORE, table, mesh);
  ASSERT_EQ(defineList("list", "'a' 'b'"), 0);
  ASSERT_EQ(defineConditional("choice", kPoint, "'list'"), 0);
  ASSERT_EQ(enable("choice", "COMMIT MODEL 'target'"), 0);
  ASSERT_EQ(enable("b", "PARAM APP_SCALE 1e-9 PARAM APP_EXACT 2 PARAM APP_LEVEL MPM_INFO"), 0);

  // A bar shows where a line ends in blanks, and "@" stands for the callback's address.
  std::string expected = R"(
**** Defined mappings:

"a"
  DTF: cad:1:0
  Flags:  CHAINABLE  GENERAL  |
  Function: 0x@

"b"
  DTF: cad:2:0
  Flags:  CHAINABLE  GENERAL  TRANSIENT  |
  Function: 0x@

"choice"
  DTF: cad:1:0
  Flags:  CHAINABLE  CONDITIONAL  |
  Mapping Lists/Conditionals:
       "choice"
       "list"
       "a"
       "b"

"list"
  DTF: cad:1:0
  Flags:  CHAINABLE  |
  Mapping Lists/Conditionals:
       "list"
       "a"
       "b"

**** Enabled mappings:

DTF: cad:1:0
  "choice" <CONDITIONAL HEADER>
      Next operation: -1
      Target model:  Use default
      Options:  |
  "list" <MAPPING LIST HEADER>
      Next operation: 3
      Target model:  Use default
      Options:  |
  "a"
      Next operation: 4
      Target model:  Use default
      Options:  |
  "b" <FINAL MAPPING OPERATION>
      Next operation: 0
      Target model:  2
      Options:  COMMIT  |

DTF: cad:2:0
  "b" <FINAL MAPPING OPERATION>
      Next operation: 0
      Target model:  Use default
      Options:  |
      Parameters:
          APP_SCALE = 0.000000
          APP_EXACT = true
          APP_LEVEL = MPM_INFO

/* Ascii Mapping File*/
 "choice"="list","a","b",COMMIT;
 "b", MAP_PARAM, APP_SCALE, 1e-09, MAP_PARAM, APP_EXACT, TRUE, MAP_PARAM, APP_LEVEL, MPM_INFO;
)";
  std::erase(expected, '|');
  // The search restarts from the front each time and ends because an address contains no '@'.
  for (size_t at = 0; (at = expected.find('@')) != expected.npos;) {
    expected.replace(at, 1, address(reinterpret_cast<void *>(increment)));
  }
  EXPECT_EQ(dump(0), expected);
  // The full dump above leaves out the generic mappings, which are listed when MAP_DUMP_GENERIC
  // asks for them.
  EXPECT_THAT(dump(MAP_DUMP_DEFINED | MAP_DUMP_GENERIC), HasSubstr("\n\"node ignore\"\n"));
  EXPECT_EQ(dump(MAP_DUMP_DEFINED | MAP_DUMP_FILE), "");
  // A name with a percent sign must come out as it is and not act as a format.
  EXPECT_EQ(traceOf([&] { map_DbgDumpMapping(0, table, "%s"); }), "Could not locate mapping %s");
  EXPECT_THAT(traceOf([] { map_DbgDumpParameters(0); }),
              testing::StartsWith("\n**** Defined parameters:\n\nAPP_COUNT = 7   (default_addr = " +
                                  address(&count) + ")\nAPP_SCALE = 1.5   ("));
}

TEST_F(MapFile, AModelOrAnImprovedNameSplitsTheStatement) {
  define("much improved", kArc, kEdge);
  define("plain", kArc, kEdge);
  ASSERT_EQ(load(R"("a", MODEL 'source'; "a"; "plain"; "much improved"; "plain"; "plain";)"), 0);
  EXPECT_EQ(dump(MAP_DUMP_FILE), R"(
/* Ascii Mapping File*/
 "a", MODEL, 'model1';
 "a";
 "plain"="much improved";
 "plain";
 "plain";
)");
}

TEST_F(MapFile, TheEnvironmentSurvivesADumpAndALoad) {
  // A dump writes a model as "model" with its number, as source comes out as 'model1' in the test
  // above. This third model bears just that name, so the written text finds it again.
  makeModel("model3", mesh);
  ASSERT_EQ(load("RAVIRA_TMP\t=\n /my files/a=b \n; APP_SCALE = 0.12345678;"
                 "\"b\", MODEL 'model3' COMMIT PARAM APP_SCALE 0.25;",
                 MAP_LOAD_ENV),
            0);
  const auto dumpEnv = [&] { EXPECT_EQ(map_DbgDumpEnv(0, table), 0); };
  const std::string text = traceOf(dumpEnv);
  EXPECT_EQ(text, R"(
/* Ascii Mapping File*/
 "b", MODEL, 'model3',COMMIT, MAP_PARAM, APP_SCALE, 0.250000;

/* Defined parameters */

APP_COUNT = 7;
APP_SCALE = 0.12345678;
APP_LEVEL = MPM_ERROR;
APP_EXACT = false;


/* RAVira Environment */

RAVIRA_TMP = /my files/a=b;
)");

  // Spoils defaults, environment and operations, so that the equal dump at the end has to come
  // from the load.
  count = level = exact = 1;
  ugn_SetEnv(0, "RAVIRA_TMP", "elsewhere");
  map_ClearDTFMapping(0, table, cad, kLine);
  ASSERT_EQ(map_DbgLoadEnv(0, dir.write("env.map", text).c_str(), table), 0);
  EXPECT_EQ(tempDirectory(), "/my files/a=b");
  EXPECT_EQ(traceOf(dumpEnv), text);
}

TEST_F(MapFile, EveryDoubleReadsBackExactly) {
  std::mt19937_64 random(1);
  for (int i = 0; i < 100; ++i) {
    // The product spans nearly the whole range of a double: at i = 0 it is below 2^-1036, where
    // doubles are subnormal, and at i = 99 it is below 2^944, short of the overflow at 2^1024.
    const double value = std::ldexp(-static_cast<double>(random()), i * 20 - 1100);
    // The assignment within the call makes the value the default of APP_SCALE as well, so one dump
    // tests both ways of writing it.
    ASSERT_EQ(map_EnableMapping(0, table, "b", MAP_PARAM, kScale, scale = value, MAP_END), 0);
    const std::string text = traceOf([&] { map_DbgDumpEnv(0, table); });
    scale = 0;
    map_ClearDTFMapping(0, table, cad, kLine);
    ASSERT_EQ(load(text, MAP_LOAD_ENV), 0);
    EXPECT_EQ(scale, value);
    EXPECT_EQ(operations(kLine).at(0).params[0].value.real, value);
    map_ClearDTFMapping(0, table, cad, kLine);
  }
}

TEST_F(MapFile, AFailedEnablingLeavesNothingToWrite) {
  ASSERT_EQ(enable("a", "malformed"), MAP_PARSE_ERR);
  ASSERT_EQ(enable("b"), 0);
  takeErrors();
  const std::string text = dump(MAP_DUMP_FILE | MAP_DUMP_ENABLED);
  // Together with MAP_DUMP_ENABLED the file option writes nothing, even for "b"; on its own it
  // writes "b" and leaves out the entry without operations.
  EXPECT_EQ(text, "");
  EXPECT_EQ(dump(MAP_DUMP_ENABLED).find("cad:1:0"), std::string::npos);
  EXPECT_EQ(dump(MAP_DUMP_FILE), "\n/* Ascii Mapping File*/\n \"b\";\n");

  const std::string file = dump(MAP_DUMP_FILE);
  map_ClearDTFMapping(0, table, cad, kLine);
  ASSERT_EQ(load(file), 0);
  EXPECT_EQ(operations(kLine).size(), 1u);
}

TEST_F(MapFile, EveryDirectoryReadsBack) {
  // Those that read back as they are are written as they are: the rest between quotes.
  const std::pair<const char *, const char *> cases[] = {
      {"/tmp/build#2", "\"/tmp/build#2\""},
      {"a;b", "\"a;b\""},
      {"x/*y*/z", "\"x/*y*/z\""},
      {" \"#\" ", "\" \"\"#\"\" \""},
      {"line\r\nend", "\"line\r\nend\""},
      {"C:\\out\\", "C:\\out\\"},
      {"\"quoted\"", "\"quoted\""},
      {"\"open", "\"open"},
      {"a\"\"b", "a\"\"b"},
      {"/my files/a=b", "/my files/a=b"},
      {"=x\n\"y\"*/", "=x\n\"y\"*/"},
      {"\xC3\xA9t\xC3\xA9 #1", "\"\xC3\xA9t\xC3\xA9 #1\""},
      {"", ""},
  };
  const auto dumpEnv = [&](const std::string &path) {
    std::remove(path.c_str());
    MAP__TRACE_FILE = ugn_Fopen(path.c_str(), "w");
    EXPECT_EQ(map_DbgDumpEnv(0, table), 0);
    // The trace goes back to stdout before the file is closed, so it does not point to a closed
    // stream.
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
    return readFile(path);
  };
  for (const auto &[directory, written] : cases) {
    ugn_SetEnv(0, "RAVIRA_TMP", directory);
    const std::string first = dumpEnv(dir.path("first.map"));
    // Line ends aside, which a text stream writes as the system has them.
    std::string expected = "RAVIRA_TMP = "s + written + ";\n";
    std::string shown = readText(dir.path("first.map"));
    std::erase(expected, '\r');
    std::erase(shown, '\r');
    EXPECT_THAT(shown, testing::EndsWith(expected)) << directory;

    ugn_SetEnv(0, "RAVIRA_TMP", "elsewhere");
    ASSERT_EQ(map_DbgLoadEnv(0, dir.path("first.map").c_str(), table), 0) << directory;
    EXPECT_EQ(tempDirectory(), directory);
    EXPECT_EQ(dumpEnv(dir.path("second.map")), first);
  }
  ASSERT_EQ(load("RAVIRA_TMP = \"a;b\"; APP_COUNT = 3;", MAP_LOAD_ENV), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(MapFile, ADirectoryInQuotesIsTakenAsPlainTextUnlessItNeedsThem) {
  // Quotes are removed where the text between them needs them, as with "#"; around C:\tmp they
  // stay part of the directory. In the third case the quote does not close before another one
  // opens, so the value ends at the first semicolon and "b" is a statement of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"RAVIRA_TMP = \"C:\\tmp\" # where\n;", "\"C:\\tmp\""},
      {"RAVIRA_TMP = \"a\" b;", "\"a\" b"},
      {"RAVIRA_TMP = \"a;\n\"b\";", "\"a"},
      {"RAVIRA_TMP=\"x\"\"y\" ;", "\"x\"\"y\""},
      {"RAVIRA_TMP = \"#\"\t\n;", "#"},
  };
  for (const auto &[file, directory] : cases) {
    EXPECT_EQ(load(file, MAP_LOAD_ENV), 0) << file;
    EXPECT_EQ(tempDirectory(), directory) << file;
  }
  EXPECT_EQ(load("RAVIRA_TMP = \"a\nb#c\n\";\n\"b\", MODEL;", MAP_LOAD_ENV), MAP_FILE_ERR);
  EXPECT_EQ(tempDirectory(), "a\nb#c\n");
  EXPECT_THAT(takeErrorText(), HasSubstr("before line 4 of mapping file"));
}

TEST_F(MapFile, AMessageWithoutANameOfItsOwnIsWrittenAsItsCode) {
  for (const int32_t code : {0, 0x7F0009, kSpare, 0x400009, -1, MPM_INFO}) {
    level = code;
    const std::string text = traceOf([] { map_DbgDumpParameters(MAP_DUMP_PARAMFILE); });
    ASSERT_EQ(map_EnableMapping(0, table, "b", MAP_PARAM, kLevel, code, MAP_END), 0);
    const std::string statement = dump(MAP_DUMP_FILE);
    // A value outside the list, so that the code must come back from the text.
    level = 12345;
    map_ClearDTFMapping(0, table, cad, kLine);
    ASSERT_EQ(load(text + statement), 0) << text;
    EXPECT_EQ(level, code);
    ASSERT_EQ(operations(kLine).size(), 1u);
    EXPECT_EQ(operations(kLine)[0].params[0].value.integer, code);
    map_ClearDTFMapping(0, table, cad, kLine);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
