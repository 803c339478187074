/*
 * Drives the configuration module from end to end: texts, files and command lines go in through
 * the fixture's parse helpers, and the tests look at the entities, the reports and the written
 * text that come out. The structs below are laid over raw entity images, so the schema built in
 * the test class and these structs have to change together. Several tests also check who owns a
 * model by mixing models that the parser made with models allocated directly from the database.
 * Those tests read the database's model table and depend on the order of allocation and freeing.
 */
#include <cmath>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

// Type 2 with subtype 3, which messages show as "(2:3)".
constexpr int32_t kOtherTf = DDF_MAKE_TF(2, 3);
constexpr int32_t kEmptyTf = DDF_MAKE_TF(3, 0);

// Overlays the image of a "main" entity, so the members must keep the order and types of the
// fields declared in the constructor of Models.
struct Main {
  MdaEntityHdr header;
  int32_t a;
  double b[2];
  char *c;
  struct {
    int32_t x, y;
  } s;
};

// The image holds the count and a pointer; the array's elements lie outside the struct, and `n`
// says how many there are.
struct Other {
  MdaEntityHdr header;
  MDA_COUNT n;
  double *tolerances;
};

class Models : public ConfigTest {
 protected:
  Models() {
    ddf = SchemaBuilder()
              .entity("main", kMainTf,
                      {intField("a"), doubleField("b").array(2), vstringField("c"),
                       structField("s", {intField("x"), intField("y")})})
              .entity("other", kOtherTf,
                      {countField("n"), doubleField("tolerances").array("n").described("tol")})
              .entity("empty", kEmptyTf, {})
              .load();
  }

  /// A model that swaps, of entities "main" whose field `a` counts from 0.
  int32_t ordinaryModel(int entities) const {
    MdaModelParams params;
    mda_GetModelDefaults(0, &params);
    params.ddf = ddf;
    int32_t number = 0;
    EXPECT_EQ(mda_AllocateModel(0, &params, &number), 0);
    for (int i = 0; i < entities; ++i) {
      void *image = nullptr;
      db_ptr made = MDA_NULL_PTR;
      EXPECT_EQ(mda_AllocateEntity2(0, number, kMainTf, &image, &made), 0);
      // Set while the entity is still locked; the unlock then marks it as modified, so the value
      // is kept if the entity is swapped out.
      static_cast<Main *>(image)->a = i;
      mda_UnlockEntity(MDA_MODIFIED, made);
    }
    return number;
  }
};

TEST_F(Models, TakeAFileAndACommandLineAndSurviveWritingAndReading) {
  // "-tol" finds its field by the description "tol", while "-c" and "-a" use field names.
  // "part.in" follows a complete option and value, so it comes back as the rest.
  const char *arguments[] = {"prog", "-tol", "1.0e-300,0.1", "part.in", "-c", "x; y", "-a", "5"};
  char *overrides = nullptr;
  char *rest = nullptr;
  ASSERT_EQ(cfg_ProcessCommandLine(0, 8, const_cast<char **>(arguments), ddf, &overrides, &rest),
            0);
  EXPECT_EQ(takeText(rest), "part.in");
  ASSERT_EQ(
      parseFile("# Settings\nEmpty:\nMain:\n A = 1; b = 1., 2.0e20;\n c = \"old\"; s = {1, 2};\n",
                takeText(overrides).c_str()),
      0);
  EXPECT_EQ(mda__CurModelNum, model);
  EXPECT_EQ(ddf__Current, ddf);

  // The first round sees the file merged with the command line, where a=1 has become 5 and the two
  // tolerances have set n to 2. The second round sees the written text read back without any
  // command line, so the overrides must have reached the file.
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(reports(), IsEmpty());
    const auto &main = entity<Main>();
    EXPECT_EQ(main.a, 5);
    EXPECT_THAT(main.b, ElementsAre(1, 2e20));
    EXPECT_STREQ(main.c, "x; y");
    EXPECT_EQ(std::pair(main.s.x, main.s.y), std::pair(1, 2));
    const auto &other = entity<Other>(kOtherTf);
    EXPECT_THAT(std::vector(other.tolerances, other.tolerances + other.n),
                ElementsAre(1e-300, 0.1));

    ASSERT_EQ(written(),
              "main:\n"
              "   a=5;\n"
              "   b=1.000000000000000,2.000000000000000e+20;\n"
              "   c=\"x; y\";\n"
              "   s={1,2};\n"
              "\n"
              "other:\n"
              "   n=2;\n"
              "   tolerances=1.000000000000000e-300,0.1000000000000000;\n"
              "\n"
              "empty:\n");
    ASSERT_EQ(parseFile(readFile(dir.path("out.cfg"))), 0);
  }
}

TEST_F(Models, PutAHeadlessCommandLineIntoTheLastSection) {
  // The file's last section is "main", so both statements go there and the later one wins: a goes
  // from 1 to 2 to 3.
  ASSERT_EQ(parseText("other: n=1; main: a=1;", "a=2; a=3;"), 0);
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_EQ(entity<Main>().a, 3);
  EXPECT_EQ(parseText("main:", "a=2"), CFG_PARSE_ERROR);
}

TEST_F(Models, TakeAHeadlessFileOfTheOnlyTypeWithTheCommandLineOfThatType) {
  struct Only {
    MdaEntityHdr header;
    int32_t a, size;
  };
  declare({intField("a"), intField("size").described("s")});
  const char *arguments[] = {"prog", "-s", "9"};
  char *command_line = nullptr;
  char *rest = nullptr;
  ASSERT_EQ(cfg_ProcessCommandLine(0, 3, const_cast<char **>(arguments), ddf, &command_line, &rest),
            0);
  const std::string overrides = takeText(command_line);
  // The option was given by its description "s", but the override names the field and carries the
  // section header.
  ASSERT_EQ(overrides, "main:size=9;");

  const struct {
    const char *file, *command_line;
    int a, size;
    std::vector<int> reports;
  } cases[] = {
      {"a=1;\n", overrides.c_str(), 1, 9, {}},
      {"a=1; size=2;", overrides.c_str(), 1, 9, {}},
      {"a=1; size=2;", "a=3; main: size=4; main: a=5;", 5, 4, {}},
      {"", overrides.c_str(), 0, 9, {}},
      {"a=1;", "other: a=2; main: size=3;", 1, 3, {CFG_INVALID_SECTION}},
      {"a=1;", "aaa: a=2; main: size=3; aaa: a=4; main: a=5;", 5, 3, {CFG_INVALID_SECTION}},
  };
  for (const auto &[file, overriding, a, size, codes] : cases) {
    SCOPED_TRACE(std::string(file) + " with " + overriding);
    ASSERT_EQ(parseFile(file, overriding), 0);
    // Statements under an unknown header are dropped and do not fall through to "main". In the
    // last case "aaa" appears twice but is reported once.
    EXPECT_EQ(reports(), codes);
    EXPECT_EQ(std::pair(entity<Only>().a, entity<Only>().size), std::pair(a, size));
  }
  // A file that starts without a header cannot open a section later, unlike the command lines
  // above.
  EXPECT_EQ(parseFile("a=1; main: size=2;"), CFG_PARSE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(CFG_SECTION_MISSING, CFG_PARSE_ERROR));

  // With several types the file's values belong to none.
  ddf = SchemaBuilder().entity("main", kMainTf, {intField("a")}).entity("x", 5, {}).load();
  ASSERT_EQ(parseFile("a=1;", "main: a=2;"), 0);
  EXPECT_THAT(reports(), ElementsAre(CFG_INVALID_DEFAULT));
}

TEST_F(Models, HoldAnEntityOnlyForASectionThatNamesAType) {
  ASSERT_EQ(parseFile("zeta: a=1;\nmain:\nalpha:\n"), 0);
  EXPECT_THAT(printed(), testing::ContainsRegex("#3: .* name: 'alpha'\n.*\n\n.*#1: .* 'zeta'"));
  EXPECT_EQ(mda__Model[model].live_count, 1);

  forgetReports();
  // Starts as something other than null, so that the check below proves the failed lookup cleared
  // it.
  db_ptr found = 1;
  EXPECT_EQ(cfg_GetConfigEntity(model, kOtherTf, &found), CFG_ENT_NOT_FOUND);
  EXPECT_EQ(found, MDA_NULL_PTR);
  EXPECT_EQ(printed(), "Configuration entity other (2:3) not found.\n\n");
  EXPECT_EQ(cfg_GetConfigEntity(model, DDF_MAKE_TF(77, 0), &found), CFG_ENT_NOT_FOUND);
  EXPECT_EQ(cfg_GetConfigEntity(MDA_MAX_MODELS + 1, kMainTf, &found), CFG_INVALID_MODEL);
  // A model allocated straight from the database lacks the configuration module's data, which
  // gives a different error from a bad number.
  EXPECT_EQ(cfg_GetConfigEntity(ordinaryModel(0), kMainTf, &found), CFG__MOD_UDATA_ERROR);

  const auto expectNoEntities = [&](const char *text, int code) {
    EXPECT_EQ(parseText(text), 0);
    EXPECT_THAT(reports(), ElementsAre(code));
    EXPECT_EQ(mda__Model[model].live_count, 0);
  };
  expectNoEntities("a=1;", CFG_INVALID_DEFAULT);
  declare({intField("a")});
  expectNoEntities("other: a=1;", CFG_ENT_WO_SECTION);
  ddf = SchemaBuilder().load();
  expectNoEntities("", CFG_NO_ENTITIES);
}

TEST_F(Models, OutliveAFailedParseUntilTheyAreFreed) {
  EXPECT_EQ(cfg_ParseFile(0, nullptr, "any", nullptr, &model), CFG_INVALID_DDF);
  EXPECT_EQ(cfg_ParseFile(0, ddf, "", nullptr, &model), CFG_INVALID_NAME);
  EXPECT_EQ(cfg_ParseFile(0, ddf, dir.path("absent").c_str(), nullptr, &model), CFG_OPEN_ERROR);
  // The failed parses still left models behind. The member now names only number 2, so model 1
  // stays in use until cfg_Terminate.
  ASSERT_EQ(model, 2);
  const int32_t foreign = ordinaryModel(0);

  // Returns 0 but must not free a model that the configuration module did not make; the last check
  // of the test confirms it.
  EXPECT_EQ(cfg_FreeModel(0, foreign), 0);
  EXPECT_EQ(cfg_FreeModel(0, 2), 0);
  EXPECT_TRUE(mda__Model[1].in_use);
  EXPECT_FALSE(mda__Model[2].in_use);
  EXPECT_EQ(cfg_Terminate(0), 0);
  EXPECT_FALSE(mda__Model[1].in_use);
  EXPECT_TRUE(mda__Model[foreign].in_use);
}

TEST_F(Models, RefuseANullTextAsANullFileName) {
  for (const int options : {0, CFG_FROM_TEXT}) {
    forgetReports();
    EXPECT_EQ(cfg_ParseFile(options, ddf, nullptr, nullptr, &model), CFG_INVALID_NAME);
    EXPECT_THAT(reports(), ElementsAre(CFG_INVALID_NAME));
    EXPECT_EQ(mda__Model[model].live_count, 0);
  }
}

TEST_F(Models, AreMissedAtShutDownIfTheDatabaseFreedThem) {
  int32_t second = 0;
  ASSERT_EQ(parseText("main:"), 0);
  // Called directly because parseText would first free the model made above.
  ASSERT_EQ(cfg_ParseFile(CFG_FROM_TEXT, ddf, "main:", nullptr, &second), 0);
  // Frees the model behind the configuration module's back. Shutdown then reports the missing
  // model and must still go on to free the second one.
  mda_FreeModel(0, model);
  cfg_Terminate(0);
  EXPECT_THAT(reports(), ElementsAre(CFG_INVALID_MODEL));
  EXPECT_FALSE(mda__Model[second].in_use);
}

TEST_F(Models, LeaveAModelOfAnotherKindThatTookTheNumberOfOneThatTheDatabaseFreed) {
  ASSERT_EQ(parseText("main:"), 0);
  mda_FreeModel(0, model);
  const int32_t ordinary = ordinaryModel(1);
  // The test means something only if the database hands the freed number out again.
  ASSERT_EQ(ordinary, model);
  EXPECT_EQ(cfg_FreeModel(0, model), 0);
  EXPECT_THAT(reports(), ElementsAre(CFG__MOD_UDATA_ERROR));
  EXPECT_TRUE(mda__Model[ordinary].in_use);
  EXPECT_EQ(mda__Model[ordinary].live_count, 1);
  // The number now belongs to an ordinary model, so the fixture must not keep it as its own.
  model = 0;
}

#ifndef _WIN32
TEST_F(Models, ReadAFileThatCanBeReadOnlyOnce) {
  if (!std::filesystem::exists("/dev/fd")) GTEST_SKIP() << "no /dev/fd";
  struct Only {
    MdaEntityHdr header;
    int32_t a;
  };
  // The default differs from the 5 in the text, so a lost statement would show up as 7.
  declare({intField("a").byDefault(7)});
  int ends[2] = {};
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "# settings\r\nmain:\r\na=5;\r\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Without this the reader would never see the end of the file and would wait for more. The short
  // text already sits in the pipe's buffer.
  close(ends[1]);
  EXPECT_EQ(parseNamedFile("/dev/fd/" + std::to_string(ends[0])), 0);
  close(ends[0]);
  EXPECT_THAT(reports(), IsEmpty()) << printed();
  EXPECT_EQ(entity<Only>().a, 5);
  // The line end was worked out from the CR LF in the data: its first character and its length.
  // This has to succeed without reading the pipe a second time.
  EXPECT_EQ(std::pair(cfg__LineTerm, cfg__DelimSize), std::pair('\r', 2));
}
#endif

TEST_F(Models, AreWrittenEvenIfTheirEntitiesAreSwappedOut) {
  // Three times as many entities as the cache holds, so writing has to bring some back in.
  model = ordinaryModel(3 * MDA_CACHE_SIZE);
  // Makes another model current, so the check after writing shows that the writer restores it.
  const int32_t current = ordinaryModel(0);
  const std::string text = written();
  EXPECT_EQ(mda__CurModelNum, current);
  for (int i = 0; i < 3 * MDA_CACHE_SIZE; ++i) {
    EXPECT_THAT(text, HasSubstr("main:\n   a=" + std::to_string(i) + ";\n"));
    // The entities start at slot 1 of the first directory page. A lock count above zero would mean
    // that the writer left an entity locked.
    EXPECT_EQ(mda__Model[model].dir_pages[0][i + 1].status & MDA_STATUS_LOCK_COUNT, 0u);
  }
}

TEST_F(Models, ReportAFileThatCouldNotBeWritten) {
  const std::string path = dir.path("out.cfg");
  // This test has not made a model yet, so neither number is valid, and the refusal must come
  // before a file is created.
  for (const int unused : {0, 1})
    EXPECT_EQ(cfg_FormatFile(0, unused, path.c_str()), MDA_INVALID_MODEL);
  EXPECT_FALSE(ugn_FileExist(0, path.c_str()));

  ASSERT_EQ(parseText("main:"), 0);
  for (const char *no_name : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(cfg_FormatFile(0, model, no_name), CFG_OPEN_ERROR);
  }
  EXPECT_EQ(cfg_FormatFile(0, model, dir.path("absent/out.cfg").c_str()), CFG_OPEN_ERROR);
  // This device opens normally but fails on writing as if the disk were full, which reaches the
  // error path after a successful open.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(cfg_FormatFile(0, model, "/dev/full"), UGN_FILE_WRITE_ERROR);
    EXPECT_THAT(takeErrors(), ElementsAre(UGN_FILE_WRITE_ERROR));

    // The failure is forgotten before the next model's values are checked.
    ASSERT_EQ(parseText("main: other: tolerances = 1.0;"), 0);
    // The text gave the array one element, so index 0 exists. NaN has no form in configuration
    // text, and the refusal must name this field rather than repeat the earlier write error.
    entity<Other>(kOtherTf).tolerances[0] = NAN;
    EXPECT_THAT(refusal(), HasSubstr("'tolerances'"));
  }
  // No failure above may leave the writer's stream set.
  EXPECT_EQ(cfg__FILE, nullptr);
}

}  // namespace
}  // namespace vyx::testkit
