/*
 * Checks how configuration text is scanned and parsed: value lists, syntax errors and recovery,
 * line counting, comments, token limits and the conversion of doubles. Most tests hand a whole
 * text to the fixture and compare the reported codes, the printed message and the values left in
 * the entity with what the text should give. Two helpers work one level lower: they point the
 * scanner's global buffer pointers at a string and call the grammar or the tokenizer directly. The
 * randomized tests seed their generators with constants, so a failure repeats with the same text.
 */
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

using testing::StartsWith;

// Overlays the entity memory that entity<Main>() returns, so the members after the header must
// keep the order and types of the fields declared in the fixture's constructor.
struct Main {
  MdaEntityHdr header;
  int32_t a, b;
  char *t;
};

class Syntax : public ConfigTest {
 protected:
  // The defaults differ from the values that the statements assign. A result of a=7 or b=8
  // therefore shows that nothing was stored.
  Syntax() { declare({intField("a").byDefault(7), intField("b").byDefault(8), vstringField("t")}); }

  /// The nodes that the grammar makes of a value list, and their number as structure elements.
  static std::pair<std::string, int> nodesOf(const std::string &list) {
    // The scanner's globals point into this string, so it has to stay alive until the parse and
    // the clean-up below are done.
    const std::string text = "x=" + list + ";";
    cfg__Buffer = cfg__BufferPtr = cfg__RecordStart = text.c_str();
    cfg__Parsing = CFG_PASS_FILE;
    EXPECT_EQ(cfg__ParseBuffer(0), 0);
    OlmListHdr *values = static_cast<CfgParam *>(otm_GetObject(0, cfg__CurParams, "x"))->values;
    // Starts at a count that no case expects, so a call that left it alone would be noticed.
    int32_t elements = -1;
    cfg__CountNumStructs(values, &elements);
    std::string nodes;
    while (const auto *node = static_cast<CfgValue *>(olm_CycleList(0, values))) {
      switch (node->kind) {
        case CFG_VAL_OPEN: nodes += '{'; break;
        case CFG_VAL_CLOSE: nodes += '}'; break;
        case CFG_VAL_EMPTY: nodes += '_'; break;
        // Integers are written without a separator, so the lists must use single digits: 12 and 1,
        // 2 would both give "12".
        default: nodes += std::to_string(node->value.integer);
      }
    }
    cfg__CleanConfig(0);
    return {nodes, elements};
  }

  /// The value of a text that is one double token; NaN if the conversion fails.
  static double doubleOf(const std::string &text) {
    cfg__BufferPtr = cfg__RecordStart = text.c_str();
    int32_t kind = 0;
    EXPECT_EQ(cfg__MatchToken(0, &kind), 0);
    EXPECT_EQ(kind, CFG_TK_DOUBLE) << text;
    double value = 0;
    // NaN compares unequal to every number, so a failed conversion also fails an EXPECT_EQ on the
    // result. Tests of refused texts ask for isnan instead.
    return cfg__ExtractToken(kind, &value) == 0 ? value : NAN;
  }
};

// Only what stands outside braces is counted, a group as one element and a missing value as one
// too: {1},,{2} has 3. A list that ends in an empty group gets one more empty node that is not
// counted: {} gives {_}_ with 1 element, while {,}, gives {__}_ with 2, the second being the value
// missing after the last comma.
TEST_F(Syntax, MakesNodesOfAValueListAndCountsItsTopLevelElements) {
  const struct {
    const char *list, *nodes;
    int elements;
  } cases[] = {
      {"", "_", 1},
      {"1, 2", "12", 2},
      {"1, ", "1_", 2},
      {"1,,3", "1_3", 3},
      {"{1,2},{3}", "{12}{3}", 2},
      {"{1,}", "{1_}", 1},
      {"{1,,3}", "{1_3}", 1},
      {"{}", "{_}_", 1},
      {"{},{}", "{_}{_}_", 2},
      {"{},{1},", "{_}{1}_", 3},
      {"{,},", "{__}_", 2},
      {"{1},,{2}", "{1}_{2}", 3},
      {", 1, {2}", "_1{2}", 3},
      {"{", "{_", 1},
  };
  for (const auto &[list, nodes, elements] : cases) {
    EXPECT_EQ(nodesOf(list), std::pair(std::string(nodes), elements)) << list;
  }
  // Even the unclosed brace of the last case passes here without a report; the next test shows it
  // refused as CFG_CB_EXP when it is assigned to a.
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Syntax, ResumesAfterAFaultyStatementAndKeepsItsValuesSoFar) {
  // One character longer than the longest name that TakesTokensUpToTheirLimits accepts; the string
  // below exceeds its limit by one in the same way.
  const std::string long_name(CFG_NAME_SIZE, 'n');
  const std::string long_string(CFG_STRING_SIZE, 's');
  const struct {
    std::string statement;
    int code;
    // Counted from 0 in characters of the statement, a tab being one: in "\ta =\t1 2;" the 2 is at
    // column 7.
    size_t column;
    // What a holds afterwards: 7 if no value was stored, 1 if the value before the fault was kept,
    // 0 where braces were given to this plain field.
    int a;
  } cases[] = {
      {"5 = 1;", CFG_IDEN_EXP, 0, 7},
      {"_a = 1;", CFG_IDEN_EXP, 0, 7},
      {long_name + " = 1;", CFG_IDEN_EXP, 0, 7},
      {"a 1;", CFG_CEQ_EXP, 2, 7},
      {"a 1:", CFG_CEQ_EXP, 2, 7},
      {"a = 1 2;", CFG_COP_EXP, 6, 1},
      {"\ta =\t1 2;", CFG_COP_EXP, 7, 1},
      {"a = 1 };", CFG_CB_INVAL, 6, 1},
      {"a = 1, {2};", CFG_OB_INVAL, 7, 1},
      {"a = {1} {2};", CFG_COP_EXP, 8, 0},
      {"a = {1}, 2;", CFG_OB_EXP, 9, 0},
      {"a = {{1}};", CFG_CB_EXP, 5, 0},
      {"a = {1;", CFG_CB_EXP, 6, 0},
      {"a = word;", CFG_PVAL_EXP, 4, 7},
      {"a = 1E5;", CFG_PVAL_EXP, 4, 7},
      {"a = 1.2.3;", CFG_PVAL_EXP, 4, 7},
      {"a = 1.0e;", CFG_PVAL_EXP, 4, 7},
      {"a = 1.e1e1;", CFG_PVAL_EXP, 4, 7},
      {"a = - 1;", CFG_PVAL_EXP, 4, 7},
      {"a = \xC3\xA9;", CFG_PVAL_EXP, 4, 7},
      {"a = 2147483648;", CFG_RANGE_ERROR, 4, 7},
      {"a = -2147483649;", CFG_RANGE_ERROR, 4, 7},
      {"a = 18446744073709551617;", CFG_RANGE_ERROR, 4, 7},
      {"a = 1.0e309;", CFG_RANGE_ERROR, 4, 7},
      {"t = \"" + long_string + "\";", CFG_RANGE_ERROR, 4, 7},
  };
  for (const auto &[statement, code, column, a] : cases) {
    SCOPED_TRACE(statement);
    ASSERT_EQ(parseFile("main: # one\n/* two\n*/\n" + statement + "\nb = 2;\n"), 0);
    // At most 271 characters of the line are quoted, which shortens only long statements. The
    // blank before the padding makes up for the opening quote, so the caret stands under the
    // faulty character.
    EXPECT_THAT(printed(), StartsWith("Syntax Error: Line #4 <file>\n`" + statement.substr(0, 271) +
                                      "`\n " + std::string(column, ' ') + "^\n"));
    EXPECT_EQ(reports().at(0), code);
    EXPECT_EQ(values(), "a=" + std::to_string(a) + ";b=2;t=;");
  }
}

TEST_F(Syntax, GivesUpWhereItCannotResume) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    int code;
    const char *report;
  } cases[] = {
      {"t=\"x\";\n# a /* b\n", CFG_NESTED_COMMENT, "#2 <file>\n`# a /* b`\n     ^\n"},
      {"/* a\n b # c */\n", CFG_NESTED_COMMENT, "#2 <file>\n` b # c */`\n    ^\n"},
      {"\nt = \"a\nb\";\n", CFG_NEWLINE_STRING, "#2 <file>\n`t = \"a`\n     ^\n"},
      {"# \xFF\n", CFG_UNEXPECTED_EOF, "Line #1:"},
      {"/*/\n\n", CFG_UNEXPECTED_EOF, "Line #3:"},
      {"\nt = \"x\", \"open\\\"", CFG_UNEXPECTED_EOF, "Line #2:"},
      {"a = 1\n", CFG_UNEXPECTED_EOF, "Line #2:"},
      {"a = 1;\nmain:\n", CFG_SECTION_MISSING, "The first section"},
      {"main:\n\nMAIN:\n", CFG_NOT_UNIQUE, "Line #3: Non-Unique section name: 'main'"},
      {"a = 1;\n\0b = 2;\n"s, CFG_UNEXPECTED_EOF, "Line #2:"},
      {"a = 1;\n\n# \0\nb = 2;"s, CFG_UNEXPECTED_EOF, "Line #3:"},
      {"a = 1;\0 \0\n\0;"s, CFG_UNEXPECTED_EOF, "Line #1:"},
  };
  for (const auto &[text, code, report] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseFile(text), CFG_PARSE_ERROR);
    EXPECT_THAT(reports(), ElementsAre(code, CFG_PARSE_ERROR));
    EXPECT_THAT(printed(), HasSubstr(report));
    // A parse that is given up must leave no live entity behind.
    EXPECT_EQ(mda__Model[model].live_count, 0);
  }
  EXPECT_EQ(parseFile("a b\n\n"), CFG_PARSE_ERROR);
  EXPECT_THAT(printed(), HasSubstr("Line #3:  Unexpected EOF"));
}

TEST_F(Syntax, CountsTheLinesThatARecoverySkips) {
  ASSERT_EQ(parseFile("a = x\n\n;A = 1;\nb\n=\n2;\na = 3;"), 0);
  EXPECT_THAT(reports(), ElementsAre(CFG_PVAL_EXP, CFG_PARAM_REDEC));
  EXPECT_THAT(printed(), HasSubstr("Line #7: Parameter redeclared within context of file: 'a'"));
  EXPECT_EQ(values(), "a=3;b=2;t=;");
}

TEST_F(Syntax, ShowsABlankInAnExponentWithoutAMessage) {
  ASSERT_EQ(parseText("a = 1;", "b = 1.0e+ 5;"), 0);
  // The caret is at column 4, where the number starts, and no sentence follows it, unlike the
  // "Identifier expected." of other faults. The field b keeps its default.
  EXPECT_EQ(printed(), "Syntax Error: Line #1 <cmd-line>\n`b = 1.0e+ 5;`\n     ^\n");
  EXPECT_EQ(values(), "a=1;b=8;t=;");
}

TEST_F(Syntax, TakesTokensUpToTheirLimits) {
  const std::string name(CFG_NAME_SIZE - 1, 'n');
  // The six characters in front and the filling add up to CFG_STRING_SIZE - 1. Inside quotes, the
  // comment signs and the semicolon are plain text, and the backslash before the quote stays in
  // the stored value.
  const std::string string = "\\\"#;/*" + std::string(CFG_STRING_SIZE - 7, 's');
  ASSERT_EQ(parseText(name + "=1; a=-2147483648; b=+02147483647; t=\"" + string + "\";"), 0);
  // The longest name is accepted as a token and is merely unknown to the schema, which does not
  // stop the statements after it.
  EXPECT_THAT(reports(), ElementsAre(CFG_UNDEFINED_SYMBOL));
  EXPECT_EQ(entity<Main>().a, INT32_MIN);
  EXPECT_EQ(entity<Main>().b, 2147483647);
  EXPECT_EQ(entity<Main>().t, string);
}

TEST_F(Syntax, ShowsTheLineAndColumnOfEveryFault) {
  // Replaces the fixture's schema, so that the pieces can also reach arrays, structures and a
  // second string.
  declare({intField("a"), doubleField("b").array(2), vstringField("t"),
           structField("s", {intField("x"), vstringField("y")}).unsized()});
  const char *const pieces[] = {"a = 1;",
                                "b = 1.5, 2.0;",
                                "t = \"x;y\";",
                                "s = {1,\"a\"},,{2};",
                                "# c",
                                "/* c */",
                                "/* c\n */",
                                "\t",
                                "a 1;",
                                "a = 1 2;",
                                "q = word;",
                                "5 = 1;",
                                "a = {{1}};",
                                "b = 1E5;",
                                "a = 2147483648;",
                                "t = ;",
                                ";",
                                "main:",
                                "s = {1};, ",
                                "a = - 1;",
                                "a = 1.0e+ 5;",
                                "s = {1}, 2;",
                                "a = 1 };",
                                "x:"};
  std::mt19937 random(7);
  int records = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string end = std::vector<std::string>{"\n", "\r\n", "\r"}[round % 3];
    std::string text;
    for (int i = 1 + static_cast<int>(random() % 8); i > 0; --i) {
      for (const char c : std::string_view(pieces[random() % std::size(pieces)])) {
        c == '\n' ? text.append(end) : text.append(1, c);
      }
      // Pieces joined by a blank share a line, which puts faults at columns other than those of
      // the piece alone.
      text.append(random() % 2 ? end : " ");
    }
    std::vector<std::string> lines;
    for (size_t start = 0, found = 0; found != text.npos; start = found + end.size()) {
      // Splits the text independently of the scanner. The last round finds no line end, and substr
      // then takes the rest, which may be empty.
      found = text.find(end, start);
      lines.push_back(text.substr(start, found - start));
    }
    // As a file would set them.
    cfg__LineTerm = end[0];
    cfg__DelimSize = static_cast<int32_t>(end.size());
    parseText(text);

    // "Syntax Error: Line #N <file>\n`LINE`\n CARET^\n", the caret one blank further in.
    const std::string &shown = printed();
    for (size_t at = 0; (at = shown.find("Syntax Error: Line #", at)) != shown.npos; ++records) {
      SCOPED_TRACE(text + "\n" + shown);
      at += std::strlen("Syntax Error: Line #");
      const size_t line = std::stoul(shown.substr(at));
      const size_t open = shown.find("`", at) + 1;
      const size_t close = shown.find("`\n", open);
      // Skips the closing quote, the line end and the extra blank. For "a 1;" two more blanks
      // precede the caret, which gives column 2.
      const size_t column = shown.find('^', close) - (close + 3);
      ASSERT_LE(line, lines.size());
      const std::string &expected = lines[line - 1];
      // Eight pieces with their blanks stay well below the 271 characters that a message quotes,
      // so the line must appear whole.
      ASSERT_EQ(shown.substr(open, close - open), expected);
      ASSERT_LT(column, expected.size());
      // The caret has to stand on the token at fault, not on white space before it.
      EXPECT_NE(expected[column], ' ');
      EXPECT_NE(expected[column], '\t');
    }
  }
  // Without this the test would also pass if no message were printed or recognized.
  EXPECT_GT(records, 1000);
}

TEST_F(Syntax, ReadsEveryKindOfLineEndAfterAnyFirstLine) {
  const std::string first_lines[] = {"", "\xEF\xBB\xBF", "# caf\xC3\xA9", "\f",
                                     std::string(5000, ' ')};
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (const std::string &first : first_lines) {
      ASSERT_EQ(parseFile(first + end + end + "a=1; #" + end + "\xC3\xA9;" + end + "b=2;"), 0);
      EXPECT_EQ(printed(),
                "Syntax Error: Line #4 <file>\n`\xC3\xA9;`\n ^\nIdentifier expected.\n\n");
      EXPECT_EQ(values(), "a=1;b=2;t=;");
    }
  }
}

TEST_F(Syntax, EndsALineCommentAtTheEndOfTheText) {
  using namespace std::string_literals;
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    // NULs that only pad a file end it too.
    for (const std::string &last :
         {"# no line end"s, "#"s, "b=2; # /"s, "b=2;\0\0"s, "# c\0 \n\0"s}) {
      SCOPED_TRACE(end + last);
      ASSERT_EQ(parseFile("main:" + end + "a=1;" + end + last), 0);
      EXPECT_THAT(reports(), IsEmpty());
      // Only a is compared, because some of the endings assign b and others leave its default.
      EXPECT_EQ(entity<Main>().a, 1);
    }
  }
  ASSERT_EQ(parseText("a=1;", "b=2; # no line end"), 0);
  EXPECT_EQ(values(), "a=1;b=2;t=;");
}

TEST_F(Syntax, LosesNothingToLineEndsOfAnotherKind) {
  ASSERT_EQ(parseText("# none known\na=1;\nx=0; # to the end"), 0);
  EXPECT_THAT(printed(), StartsWith("Line #1:  Undefined symbol: 'x'"));
  EXPECT_EQ(entity<Main>().a, 1);

  ASSERT_EQ(parseFile("\r# comment\na=1;\r", "# comment\nb=2;"), 0);
  EXPECT_EQ(values(), "a=1;b=2;t=;");

  ASSERT_EQ(parseFile("\r\n# comment\nx=0;\ra=1;\r"), 0);
  EXPECT_THAT(printed(), StartsWith("Line #3:  Undefined symbol: 'x'"));
  EXPECT_EQ(entity<Main>().a, 1);
}

TEST_F(Syntax, ConvertsADoubleToTheNearest) {
  // With these zeros, 0.(400 zeros)25e401 is 0.25e-400 * 1e401 = 2.5. Neither the fraction nor the
  // exponent fits a double alone, so they must be combined before the range is judged.
  const std::string zeros(400, '0');
  const std::pair<std::string, double> cases[] = {
      {".5", 0.5},
      {"5.", 5},
      {"-.5", -0.5},
      {"+1.0E5", 1e5},
      {"1.0d-3", 1e-3},
      {"1.5e+;", 1.5},
      {".", 0},
      {"1.000000000000000e-300", 1e-300},
      {"2.2250738585072014D-308", 2.2250738585072014e-308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1." + zeros, 1},
      {"0." + zeros + "25e401", 2.5},
  };
  for (const auto &[text, value] : cases) EXPECT_EQ(doubleOf(text), value) << text;

  // Every other pattern has an exponent field of 0, and so is zero or subnormal.
  std::mt19937_64 random(1);
  for (int i = 0; i < 4000; ++i) {
    const uint64_t bits = random();
    const auto value = std::bit_cast<double>(i % 2 ? bits & ~(uint64_t{0x7FF} << 52) : bits);
    // to_chars writes no terminating NUL; the zeros left in the array supply it. The longest text
    // takes 24 characters.
    char text[32] = {};
    // 16 digits after the point make 17 significant ones, enough to identify any double, so the
    // conversion has to return exactly the same value.
    std::to_chars(text, std::end(text), value, std::chars_format::scientific, 16);
    if (std::isfinite(value)) {
      ASSERT_EQ(doubleOf(text), value) << text;
    }
  }
}

TEST_F(Syntax, ConvertsADoubleBelowTheNormalRangeToTheNearest) {
  // The two texts starting with 2.47 lie on either side of half the smallest subnormal: the one
  // ending in 8 rounds up to it, the one ending in 7 down to 0.
  const std::pair<const char *, double> cases[] = {
      {"0.1e-307", 0.1e-307},
      {"1.000000000000002e-308", 1.000000000000002e-308},
      {"2.225073858507200e-308", 2.225073858507200e-308},
      {"4.940656458412465e-324", 4.940656458412465e-324},
      {"-4.9406564584124654d-324", -4.9406564584124654e-324},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"2.4703282292062327e-324", 0},
      {"1.0e-400", 0},
  };
  for (const auto &[text, value] : cases) EXPECT_EQ(doubleOf(text), value) << text;
  // An exponent too long for 64 bits still gives zero with its sign, and underflow is not reported
  // as an error.
  EXPECT_TRUE(std::signbit(doubleOf("-1.0e-99999999999999999999")));
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(Syntax, RefusesADoubleBeyondTheRange) {
  // 1.7976931348623159e308 rounds past DBL_MAX, while the same number ending in 8 below is nearer
  // to DBL_MAX and is accepted. A zero is refused too if its exponent is too large: 0.0e400 fails
  // and 0.0e308 passes.
  for (const char *text : {"1.0e309", "-9.0e308", "1.7976931348623159e308",
                           "1.0e99999999999999999999", "0.0e400", "00.0e308"}) {
    EXPECT_TRUE(std::isnan(doubleOf(text))) << text;
  }
  EXPECT_EQ(reports(), std::vector(6, CFG_RANGE_ERROR));
  EXPECT_EQ(doubleOf("0.0e308"), 0);
  EXPECT_EQ(doubleOf("1.7976931348623158e308"), DBL_MAX);
}

}  // namespace
}  // namespace vyx::testkit

namespace vyx::testkit {
namespace {

/// A text of whole statements, comments and white space, whose every prefix either ends where a
/// statement may begin, and then gives what its whole pieces give, or ends the parse at its last
/// line.
TEST_F(Syntax, ReadsEveryCutOfAValidTextAsItsWholePiecesOrReportsTheCut) {
  // Holds copies, with t as a string of its own, so that the results of two parses can be compared
  // after the entity of the first is gone.
  struct Values {
    int32_t a, b;
    std::string t;
    bool operator==(const Values &) const = default;
  };
  enum Kind { kStatement, kLineComment, kBlockComment, kBlank };
  const std::pair<const char *, Kind> pieces[] = {
      {"a = -12;", kStatement},
      {"b\n=\n+7\n;", kStatement},
      {"t = \"x;\\\"#/*\";", kStatement},
      {"a = 1.5, ;", kStatement},
      {"t=\"\";", kStatement},
      {";", kStatement},
      {"# c ; \"x", kLineComment},
      {"/* b ;\n \" */", kBlockComment},
      {" ", kBlank},
      {"\t", kBlank},
      {"\n", kBlank},
  };
  const auto valuesOf = [&](const std::string &text) {
    EXPECT_EQ(parseText(text), 0) << text;
    const Main &main = entity<Main>();
    // The reports are part of the result, so a cut must repeat the messages of the whole pieces as
    // well as their values.
    return std::pair(Values{main.a, main.b, main.t ? main.t : "<null>"}, reports());
  };
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    const std::string end = std::vector<std::string>{"\n", "\r\n", "\r"}[round % 3];
    cfg__LineTerm = end[0];
    cfg__DelimSize = static_cast<int32_t>(end.size());
    const auto withEnds = [&](std::string_view text) {
      std::string converted;
      for (const char c : text) c == '\n' ? converted.append(end) : converted.append(1, c);
      return converted;
    };
    // Together with the line end, this gives six combinations, and twelve rounds run each of them
    // twice.
    std::string whole = round % 2 ? withEnds("main:\n") : "";
    for (int i = 0; i < 12; ++i) {
      const auto &[piece, kind] = pieces[random() % std::size(pieces)];
      const std::string text = withEnds(piece);
      // A line comment ends at a line end, or at the end of the text.
      const std::string after = kind == kLineComment ? end : "";
      // Starts at 1, since a cut at 0 is the text that the previous piece left.
      for (size_t cut = 1; cut <= text.size(); ++cut) {
        const std::string prefix = whole + text.substr(0, cut);
        SCOPED_TRACE(prefix);
        // White space and line comments may stop anywhere, even between CR and LF; a statement or
        // block comment is complete only at its last character.
        const bool complete = cut == text.size() || kind == kBlank || kind == kLineComment;
        if (complete) {
          // A complete line comment must give the same with and without a line end after it. A
          // shorter cut of a comment or of white space must change nothing against the text before
          // the piece.
          const auto expected = valuesOf(cut == text.size() ? prefix + after : whole);
          EXPECT_EQ(valuesOf(prefix), expected);
          continue;
        }
        EXPECT_EQ(parseText(prefix), CFG_PARSE_ERROR);
        // A cut token may be reported first, as one that ends no statement.
        const std::vector<int> last(reports().end() - std::min<ptrdiff_t>(reports().size(), 2),
                                    reports().end());
        EXPECT_THAT(last, ElementsAre(CFG_UNEXPECTED_EOF, CFG_PARSE_ERROR)) << printed();
        // The line on which the text ends; a CR of CR LF that the cut leaves alone ends one too.
        size_t line = 1;
        for (size_t at = 0; (at = prefix.find(end, at)) != prefix.npos; at += end.size()) ++line;
        if (end == "\r\n" && prefix.ends_with('\r')) ++line;
        EXPECT_THAT(printed(), HasSubstr("Line #" + std::to_string(line) + ":  Unexpected EOF"));
      }
      whole += text + after;
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
