// Configuration files and command lines.

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using Configuration = Sweep;

constexpr int32_t kMain = DDF_MAKE_TF(1, 0);

/// Longer than any text that the library keeps without allocating.
const std::string kTitle(200, 't');

// Loaded once and shared by all rounds. The tests call this before beginFaults, so that loading
// the schema is not itself disturbed.
DdfRecord *optionsDdf() {
  static DdfRecord *const loaded =
      SchemaBuilder("options")
          .entity("main", kMain,
                  {
                      intField("width").described("w"),
                      vstringField("title").described("t"),
                      countField("n"),
                      doubleField("scale").array("n"),
                      intField("layers").unsized(),
                      structField("pens", {intField("colour"), vstringField("name")}).unsized(),
                  })
          .load();
  return loaded;
}

// The title, the 200 zeros in the second scale and the twenty layers make text, number and array
// all long. Only the width varies between calls.
std::string optionsText(int width) {
  return "main:\n width = " + std::to_string(width) + ";\n title = \"" + kTitle + "\";\n" +
         " scale = 1.0, 2." + std::string(200, '0') + "d3;\n" +
         " layers = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20;\n" +
         " pens = {1, \"red\"}, {2, \"green\"};\n";
}

// Gives "none" if the entity is not found or cannot be locked. The values are taken while the lock
// is held and returned as a string of their own.
std::string valuesIn(int model) {
  db_ptr entity = MDA_NULL_PTR;
  void *image = nullptr;
  if (cfg_GetConfigEntity(model, kMain, &entity) || mda_LockEntity(0, entity, &image))
    return "none";
  const Content content = contentOf(image);
  mda_UnlockEntity(0, entity);
  return content.values;
}

/// Parses without faults.
std::string valuesOf(int options, const std::string &source) {
  // Faults are not switched on again for the caller. The source is a path when options is 0, and
  // the configuration itself with CFG_FROM_TEXT.
  endFaults();
  int32_t model = 0;
  EXPECT_EQ(cfg_ParseFile(options, optionsDdf(), source.c_str(), nullptr, &model), 0);
  return valuesIn(model);
}

TEST_F(Configuration, Reading) {
  sweep([path = dir.write("options", optionsText(5))] {
    DdfRecord *const ddf = optionsDdf();
    beginFaults();
    int32_t model = 0;
    // The extra text overrides the file's width of 5, so the result must equal a plain parse with
    // width 6.
    if (succeeds(cfg_ParseFile(0, ddf, path.c_str(), "width = 6;", &model))) {
      EXPECT_EQ(valuesIn(model), valuesOf(CFG_FROM_TEXT, optionsText(6)));
      EXPECT_THAT(valuesIn(model), HasSubstr("green"));
    }
    cfg_FreeModel(0, model);
    EXPECT_FALSE(mda__Model[model].in_use);
  });
}

TEST_F(Configuration, Writing) {
  sweep([path = dir.path("options")] {
    const std::string values = valuesOf(CFG_FROM_TEXT, optionsText(5));
    const std::string old_file = optionsText(6);
    writeFile(path, old_file);
    beginFaults();
    // The model written is the one that valuesOf has just parsed, with width 5. If writing fails,
    // the old file with width 6 must remain whole, with nothing beside it, before the second
    // attempt.
    if (!succeeds(cfg_FormatFile(0, mda__CurModelNum, path.c_str()))) {
      expectAloneWith(path, old_file);
      INSIST(cfg_FormatFile(0, mda__CurModelNum, path.c_str()));
    }
    EXPECT_EQ(valuesOf(0, path), values);
  });
}

TEST_F(Configuration, CommandLines) {
  sweep([] {
    DdfRecord *const ddf = optionsDdf();
    // The letters are those given by described in the schema. The last word belongs to no option
    // and must come back in rest.
    std::string words[] = {"program", "-w", "7", "-t", kTitle, kTitle + ".in"};
    std::vector<char *> arguments;
    for (std::string &word : words) arguments.push_back(word.data());
    const auto isWhole = testing::AllOf(HasSubstr("7"), HasSubstr('"' + kTitle + '"'));

    beginFaults();
    char *text = nullptr, *rest = nullptr;
    INSIST(cfg_ProcessCommandLine(0, arguments.size(), arguments.data(), ddf, &text, &rest));
    EXPECT_THAT(takeText(text), isWhole);
    EXPECT_THAT(takeText(rest), HasSubstr(kTitle + ".in"));
    if (succeeds(cfg_PreProcessCmdLineArg(0, arguments.size(), arguments.data(), ddf, &text))) {
      EXPECT_THAT(takeText(text), isWhole);
    }
    EXPECT_EQ(ddf__Current, nullptr);
  });
}

}  // namespace
}  // namespace vyx::testkit
