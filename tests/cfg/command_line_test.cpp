/*
 * Checks two ways of turning command line words into configuration text. One returns plain
 * statements and takes the options it used out of the argument array; the other returns statements
 * under entity names, with the left-over words joined in a second string. The fixture wraps each
 * call and keeps the array, so a test can look at the result and at what remains of the words. The
 * later tests parse the produced text and compare its reports and values with those of a file that
 * holds the same statements.
 */
#include <random>

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

using Arguments = std::vector<const char *>;

class CommandLine : public ConfigTest {
 protected:
  // A description supplies the switch, so width answers to -w. The preprocessor has no switch for
  // plain, which has no description, while the other call takes it by name as -plain. Members of a
  // structure get switches too, as ink does with -i.
  CommandLine() {
    declare({intField("width").described("w"), vstringField("title").described("t"),
             intField("plain"), fstringField("code", 4).described("c"),
             structField("pen", {intField("size"), vstringField("ink").described("i")})
                 .described("p")});
  }

  /// The result and the text, which is "<null>" if there is none.
  std::pair<int, std::string> preprocess(Arguments given) {
    // The vector carries no null after its last word, so only the count tells the library where
    // the words end.
    arguments = std::move(given);
    // The text starts at a non-null address, so "<null>" in a result proves that the call itself
    // cleared it.
    char unset = 0;
    char *text = &unset;
    const int status = cfg_PreProcessCmdLineArg(0, count(), array(), ddf, &text);
    return {status, takeText(text)};
  }

  /// The text and the rest.
  std::pair<std::string, std::string> process(Arguments given) {
    arguments = std::move(given);
    char *text = nullptr;
    char *rest = nullptr;
    EXPECT_EQ(cfg_ProcessCommandLine(0, count(), array(), ddf, &text, &rest), 0);
    return {takeText(text), takeText(rest)};
  }

  // Held in the fixture because the preprocessor rearranges these pointers in place and the tests
  // look at them after the call.
  Arguments arguments;

 private:
  int count() const { return static_cast<int>(arguments.size()); }
  // Most words are string literals, so the library may exchange the pointers but must not write to
  // the characters.
  char **array() { return const_cast<char **>(arguments.data()); }
};

using testing::Pair;

TEST_F(CommandLine, PreprocessorWritesOptionsInFieldOrderAndRemovesThem) {
  EXPECT_THAT(preprocess({"prog", "-c", "k", "-t", "a b", "-w", "5", "in"}),
              Pair(0, "width=5;title=\"a b\";code=\"k\";"));
  // The remaining word moves up behind the program name, and a null marks the new end.
  EXPECT_STREQ(arguments[1], "in");
  EXPECT_EQ(arguments[2], nullptr);
  EXPECT_EQ(ddf__Current, nullptr);

  // A long value has to arrive whole, so the text cannot be built in a small buffer of fixed size.
  const std::string large(10000, 'x');
  EXPECT_THAT(preprocess({"prog", "-t", large.c_str()}), Pair(0, "title=\"" + large + "\";"));
  // Words without any option give an empty text; a program name alone gives none.
  EXPECT_THAT(preprocess({"prog", "in"}), Pair(0, ""));
  EXPECT_THAT(preprocess({"prog"}), Pair(0, "<null>"));
}

TEST_F(CommandLine, PreprocessorGivesNoTextForHelpOrAFault) {
  const std::string usage = stderrOf([&] {
    // Help discards the statement that -w 5 had already earned.
    EXPECT_THAT(preprocess({"prog", "-w", "5", "-h"}), Pair(CFG_PRINT_USAGE, "<null>"));
  });
  EXPECT_THAT(usage, HasSubstr("prog [-w] [-t] [-c] [-p] [-i] [-h]"));
  EXPECT_THAT(usage, HasSubstr("-w   width"));
  EXPECT_THAT(usage, HasSubstr("-h   Print Usage"));

  EXPECT_THAT(preprocess({"prog", "-w", "5", "-plain", "1"}), Pair(CFG_UNKNOWN_OPTION, "<null>"));
  EXPECT_THAT(printed(), HasSubstr("SYNTAX ERROR: -plain is an unknown command line argument."));

  // With two entities the preprocessor refuses even a request for help, and still leaves no DDF
  // current.
  ddf = SchemaBuilder().entity("a", 1, {}).entity("b", 2, {}).load();
  EXPECT_THAT(preprocess({"prog", "-h"}), Pair(CFG_NOT_SUPPORTED, "<null>"));
  EXPECT_THAT(takeErrors(), ElementsAre(CFG_NOT_SUPPORTED));
  EXPECT_EQ(ddf__Current, nullptr);
}

TEST_F(CommandLine, PreprocessorTakesNegativeNumbersForNumericSwitches) {
  ddf = SchemaBuilder()
            .entity("main", kMainTf,
                    {intField("width").described("w"), doubleField("scale").described("s"),
                     countField("n").described("n"), vstringField("title").described("t")})
            .load();
  EXPECT_THAT(preprocess({"prog", "-w", "-5", "-s", "-.5", "-n", "-1", "-t", "x", "in", "-3"}),
              Pair(0, "width=-5;scale=-.5;n=-1;title=\"x\";"));
  EXPECT_STREQ(arguments[1], "in");
  EXPECT_STREQ(arguments[2], "-3");
  EXPECT_EQ(arguments[3], nullptr);

  // A text does not begin with "-", nor a number with "-" and a letter.
  const Arguments refused[] = {{"prog", "-t", "-5"}, {"prog", "-w", "-x"}, {"prog", "-w", "-"}};
  for (const Arguments &each : refused) {
    forgetReports();
    EXPECT_THAT(preprocess(each), Pair(CFG_UNKNOWN_OPTION, "<null>"));
    EXPECT_THAT(printed(), HasSubstr(std::string(each[1]) + " is an unknown"));
  }

  // The signs are back wherever the parse stopped.
  const char *const negative = "-7";
  // The switch -t cannot take "-w" as its text, so the parse fails before it reaches the last
  // word. The comparison is of addresses, not characters: the very pointer that was passed in must
  // be in its slot again.
  EXPECT_THAT(preprocess({"prog", "-t", "-w", "-w", negative}), Pair(CFG_UNKNOWN_OPTION, "<null>"));
  EXPECT_EQ(arguments[4], negative);
  EXPECT_THAT(preprocess({"prog", "-w", "-5", "-x", "-s", negative}),
              Pair(CFG_UNKNOWN_OPTION, "<null>"));
  EXPECT_EQ(arguments[5], negative);
  // Options end at the first plain word, so -w and its number stay in the array and yield no
  // statement.
  EXPECT_THAT(preprocess({"prog", "in", "-w", negative}), Pair(0, ""));
  EXPECT_EQ(arguments[3], negative);
}

TEST_F(CommandLine, PreprocessorGivesNoSwitchToADescriptionThatTheParserTakesForABracket) {
  // The option parser reads an entry whose name begins with "[" or "]" as a bracket of a group of
  // options that exclude each other. Such a switch could never be given, and would change the
  // meaning of the others or spoil the whole table.
  for (const char *bracket : {"[t", "]t", "[", "]"}) {
    SCOPED_TRACE(bracket);
    declare({intField("width").described("w"), vstringField("title").described(bracket),
             intField("depth").described("d")});
    // The switch declared after the bracket must still work, which shows that the rest of the
    // table is intact.
    EXPECT_THAT(preprocess({"prog", "-w", "5", "-d", "3", "in"}), Pair(0, "width=5;depth=3;"));
    EXPECT_STREQ(arguments[1], "in");
    const std::string usage = stderrOf([&] {
      EXPECT_THAT(preprocess({"prog", "-d", "3", "-h"}), Pair(CFG_PRINT_USAGE, "<null>"));
    });
    EXPECT_THAT(usage, HasSubstr("prog [-w] [-d] [-h]"));
    EXPECT_THAT(usage, Not(HasSubstr("title")));
    forgetReports();
    const std::string given = std::string("-") + bracket;
    EXPECT_THAT(preprocess({"prog", "-w", "5", given.c_str(), "x"}),
                Pair(CFG_UNKNOWN_OPTION, "<null>"));
    EXPECT_THAT(printed(), HasSubstr(given + " is an unknown"));
  }
}

TEST_F(CommandLine, RefusesANullDdf) {
  const char *given[] = {"prog", "-w", "5", "in"};
  char unset[] = "unset";
  // Both results start non-null, so the checks below show that the refusal clears them.
  char *text = unset;
  char *rest = unset;
  EXPECT_EQ(cfg_ProcessCommandLine(0, 4, const_cast<char **>(given), nullptr, &text, &rest),
            CFG_INVALID_DDF);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(rest, nullptr);
  EXPECT_THAT(takeErrors(), ElementsAre(CFG_INVALID_DDF));
  EXPECT_EQ(ddf__Current, nullptr);
}

TEST_F(CommandLine, SortsSwitchesIntoSectionsAndJoinsTheRest) {
  ddf = SchemaBuilder()
            .entity("zeta", 1, {intField("mode"), intField("width").described("w")})
            .entity("alpha", 2, {intField("mode"), vstringField("title")})
            .load();
  // The field mode belongs to both entities but is written once, under zeta. The field width
  // answers to -w, so -width is dropped and its "b" joins the rest; the lone "-" vanishes as well.
  // None of this is reported.
  EXPECT_THAT(process({"prog", "a", "-w", "-5", "-title", "t", "-width", "b", "-mode", "2", "-"}),
              Pair("alpha:title=\"t\";zeta:width=-5;mode=2;", "a b"));
  EXPECT_THAT(process({"prog", nullptr, "-w"}), Pair("<null>", "<null>"));
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(CommandLine, RefusesAValueThatCouldLeaveItsStatement) {
  // A text may contain semicolons, as the last test shows, so it is the length that gets this one
  // refused.
  const std::string too_long = std::string(CFG_STRING_SIZE, 'x') + ";width=9;";
  const std::pair<const char *, const char *> cases[] = {
      {"-w", "1;plain=9"},
      {"-w", "1 x:"},
      {"-w", "1#"},
      {"-w", "1/*"},
      {"-w", "\""},
      {"-p", "{\"a\\\"}"},
      {"-p", "{\"\n\"}"},
      {"-t", "\";plain=9;x=\""},
      {"-t", "a\"b"},
      {"-t", "a\nb"},
      {"-t", "a\rb"},
      {"-t", "dir\\"},
      {"-c", "\""},
      {"-i", ";plain=9;"},
      {"-t", too_long.c_str()},
  };
  for (const auto &[name, value] : cases) {
    SCOPED_TRACE(value);
    forgetReports();
    EXPECT_THAT(preprocess({"prog", name, value}), Pair(CFG_UNKNOWN_OPTION, "<null>"));
    EXPECT_THAT(process({"prog", name, value}), Pair("<null>", "<null>"));
    // Where the preprocessor gives up, this call drops only the refused switch with its value and
    // goes on to the next one.
    EXPECT_THAT(process({"prog", name, value, "-plain", "1"}), Pair("main:plain=1;", "<null>"));
    // One report from each of the three calls above.
    EXPECT_EQ(reports(), std::vector(3, CFG_UNKNOWN_OPTION));
  }
}

TEST_F(CommandLine, GivesTheValuesOfTheSameStatementsInAFile) {
  ddf = SchemaBuilder()
            .entity("main", kMainTf,
                    {intField("width").described("w").byDefault(3),
                     doubleField("scale").described("s"), vstringField("title").described("t"),
                     countField("n").described("n"), intField("a").array("n").described("a")})
            .load();
  const std::vector<std::string> numbers = {
      "5",   "-5",   "+7",        "-0",      "2147483647", "-2147483648", "1.5", "-.5",
      "-5.", "-2.5", "-1.0e-300", "-1.5,-2", "-x",         "-",           "1;",  "1 2"};
  const std::vector<std::string> texts = {"a",  "",      "a b",         "C:\\dir\\", "x;y", "#",
                                          "/*", "\\\"q", "caf\xC3\xA9", "{1}",       "-5",  "\xFF"};
  // The count sizes the array, so it stays small.
  const std::vector<std::string> counts = {"2", "-1", "+1", "1.5", "-1.5,-2", "-x", "1;", "1 2"};
  // The order matches the field names in the loop below; index 2 is the title, the only one quoted
  // in the file, and index 3 the count.
  const char *const switches[] = {"-w", "-s", "-t", "-n", "-a"};
  // The fixed seed repeats the same rounds in each run.
  std::mt19937 random(5);
  int compared = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> words = {"prog"};
    std::string file;
    for (int option = 0; option < 5; ++option) {
      if (random() % 2) continue;
      const auto &values = option == 2 ? texts : option == 3 ? counts : numbers;
      const std::string &value = values[random() % values.size()];
      words.insert(words.end(), {switches[option], value});
      const char *const fields[] = {"width", "scale", "title", "n", "a"};
      const std::string quote = option == 2 ? "\"" : "";
      file.append(fields[option]).append("=").append(quote).append(value).append(quote + ";");
    }
    if (random() % 2) words.emplace_back("in.igs");
    Arguments given;
    // The pointers are taken only when words is complete, since growing the vector can move its
    // strings and leave earlier pointers dangling.
    for (const std::string &word : words) given.push_back(word.c_str());
    SCOPED_TRACE(file);

    const auto [status, text] = preprocess(given);
    // Each helper takes its own copy of the array, so what the preprocessor removed is still there
    // for this call.
    const auto [sections, rest] = process(given);
    if (status != 0) {
      // A value that could leave its statement, or one that begins with "-" and is no number.
      EXPECT_EQ(status, CFG_UNKNOWN_OPTION);
      continue;
    }
    ++compared;
    ASSERT_EQ(parseText(file), 0);
    const std::vector<int> file_reports = reports();
    const std::string file_values = values();
    // Both texts are parsed as command line input beside an empty file, and must match the file in
    // reports as well as values.
    for (std::string command_line : {text, sections}) {
      // No switch was chosen in this round, which equals a file without statements.
      if (command_line == "<null>") command_line.clear();
      ASSERT_EQ(parseText("", command_line.c_str()), 0);
      EXPECT_EQ(reports(), file_reports) << command_line;
      EXPECT_EQ(values(), file_values) << command_line;
    }
  }
  // Refused rounds compare nothing, so this keeps the test from passing on refusals alone.
  EXPECT_GT(compared, 50);
}

TEST_F(CommandLine, CarriesWhateverStaysWithinItsStatement) {
  const auto [text, rest] =
      process({"prog", "-t", "C:\\a;#/*\\\"", "-p", "{2,\"#1\"}", "-w", "", "-plain", "1"});
  // The file sets width to 3, but the empty value from the command line overrides it and reads as
  // 0.
  ASSERT_EQ(parseText("main: width=3;", text.c_str()), 0);
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_EQ(values(), "width=0;title=\"C:\\a;#/*\\\"\";plain=1;code=;pen={2,\"#1\"};");
}

}  // namespace
}  // namespace vyx::testkit
