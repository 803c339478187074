/*
 * Parses short texts against small schemas and compares the reports and the resulting values with
 * what is expected. Defaults are mostly numbers such as 9, so a field that was never given a value
 * can be told from one that was given an empty value and became 0. Several tests also write the
 * model and read it back, or check that the writer refuses it. The last one feeds random, often
 * malformed text through the same path.
 */
#include <random>

#include "testkit/sample_schema.h"
#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

class Fields : public ConfigTest {
 protected:
  struct Case {
    const char *text;
    const char *values;
    // Left out, it means that the case must raise no report at all.
    std::vector<int> reports = {};
  };

  // A failed ASSERT_EQ leaves only this function: the remaining cases are skipped, but the calling
  // test goes on. Faults in the text appear in the reports, while the parse itself still returns
  // 0.
  void check(std::initializer_list<Case> cases) {
    for (const Case &each : cases) {
      SCOPED_TRACE(each.text);
      ASSERT_EQ(parseText(each.text), 0);
      EXPECT_EQ(reports(), each.reports);
      EXPECT_EQ(values(), each.values);
    }
  }

  /// The reports of an error that leaves the rest of the model unfilled.
  static std::vector<int> stoppedBy(int code) {
    // The error is reported first, then once more for the entity and once for the model.
    return {code, CFG_TRAVERSE_ENT_ERROR, CFG_TRAVERSE_MODEL_ERROR};
  }
};

FieldDecl pairField(std::string name) {
  return structField(std::move(name), {intField("x").byDefault(9), vstringField("y")});
}

TEST_F(Fields, ConvertValuesOrReportWhyNot) {
  declare({intField("i").byDefault(4)});
  // The default applies only without a statement; an empty value gives 0. Fractions are cut
  // towards zero before the range is checked, so 2147483647.9 still fits and 2147483648.0 does
  // not.
  check({
      {"", "i=4;"},
      {"i=;", "i=0;"},
      {"i=2.7;", "i=2;", {CFG_D_TO_I}},
      {"i=-2.7;", "i=-2;", {CFG_D_TO_I}},
      {"i=2147483647.9;", "i=2147483647;", {CFG_D_TO_I}},
      {"i=2147483648.0;", "i=0;", {CFG_RANGE_ERROR}},
      {"i=-1.0e300;", "i=0;", {CFG_RANGE_ERROR}},
      {"i=\"1\";", "i=0;", {CFG_INVALID_COMBO}},
      {"i={1};", "i=0;", {CFG_INVALID_COMBO, CFG_DATA_IGNORED}},
  });
  // The default is given relative to DDF_FIRST_DEFAULT_KEY, and this one reads back as 1.0.
  declare({doubleField("d").byDefault(DDF_FIRST_DEFAULT_KEY + 1)});
  check({
      {"", "d=1.000000000000000;"},
      {"d=;", "d=0.000000000000000;"},
      {"d=3;", "d=3.000000000000000;", {CFG_I_TO_D}},
      {"d=\"1\";", "d=0.000000000000000;", {CFG_INVALID_COMBO}},
  });
  // The string of fixed length and the short stay empty in the output, whether given or left to a
  // default, and raise no report.
  declare({vstringField("t"), fstringField("f", 8), shortField("s").byDefault(3)});
  check({
      {"t=\"\"; f=\"x\"; s=1;", "t=\"\";f=;s=;"},
      {"t=1; tt=2;", "t=;f=;s=;", {CFG_INVALID_COMBO, CFG_UNDEFINED_SYMBOL}},
  });
}

TEST_F(Fields, KeepTheEndsOfTheNormalRangeWhenWrittenAndRead) {
  declare({doubleField("d").array(3)});
  // Rounded to sixteen digits, the first number lies above the largest double and the last below
  // the smallest normal one. Plain conversion would give infinity and a subnormal, so the second
  // case shows that the reader returns to the original ends.
  const char *rounded = "d=1.797693134862316e+308,-1.797693134862316e+308,2.225073858507201e-308;";
  check({{"d=1.7976931348623157e308,-1.7976931348623157e308,2.2250738585072014e-308;", rounded},
         {rounded, rounded}});
}

TEST_F(Fields, FillFixedAndUnsizedArrays) {
  declare({intField("a").array(3).byDefault(9), vstringField("u").unsized()});
  // In "a=1,;" the comma adds an empty second value, which becomes 0, while the third element is
  // not reached and keeps its default 9.
  check({
      {"", "a=9,9,9;"},
      {"a=1,; u=;", "a=1,0,9;u=;"},
      {"a=1,2,3,4,5; u=\"x\",,\"z\";", "a=1,2,3;u=\"x\",,\"z\";", {CFG_DATA_IGNORED}},
  });
  EXPECT_EQ(printed(),
            "Line #1: Data points discarded: 'a'\nOnly 3 of 5 data points extracted.\n\n");

  declare({intField("m").array(2, 2), intField("z").byDefault(9)});
  ASSERT_EQ(parseText("m=1,2,3,4; z=1;"), 0);
  EXPECT_EQ(reports(), stoppedBy(CFG_MULT_DIM_ARRAY));
  EXPECT_THAT(refusal(), HasSubstr("Value cannot be written as configuration text: 'm'"));
}

TEST_F(Fields, FillUnsizedArraysInEitherKindOfBlock) {
  declare({intField("plain").unsized(), intField("rows").unsized().computed(),
           structField("pairs", {intField("x"), vstringField("t")}).unsized().computed()});
  check({
      {"plain=1,2; rows=3,4,5; pairs={1,\"a\"},{2};", "plain=1,2;rows=3,4,5;pairs={1,\"a\"},{2,};"},
  });
}

TEST_F(Fields, SizeACountedArrayByItsCountOrElseItsValues) {
  declare({countField("n"), intField("a").array("n").byDefault(9)});
  // Without n, the number of values becomes the count. A count that is given wins, even an empty
  // one: "n=;" means 0, so the value of a is discarded. The number 4294967297.0 is 2^32 + 1, which
  // would wrap to 1 in 32 bits, and is reported instead.
  check({
      {"", "n=0;a=;"},
      {"a=1,2,3;", "n=3;a=1,2,3;"},
      {"a=1; n=3;", "n=3;a=1,9,9;"},
      {"n=2; a=1,2,3;", "n=2;a=1,2;", {CFG_DATA_IGNORED}},
      {"n=; a=1;", "n=0;a=;", {CFG_DATA_IGNORED}},
      {"n=1.9,2;", "n=1;a=9;", {CFG_D_TO_I, CFG_DATA_IGNORED}},
      {"n=-1;", "n=0;a=;", {CFG_INVALID_COUNT}},
      {"n=-1.5;", "n=0;a=;", {CFG_D_TO_I, CFG_INVALID_COUNT}},
      {"n=4294967297.0;", "n=0;a=;", {CFG_RANGE_ERROR}},
  });
  declare({intField("a").array(2).inBlock()});
  ASSERT_EQ(parseText("a=1;"), 0);
  EXPECT_EQ(reports(), stoppedBy(CFG__ARRAY_ERROR));
  // Nor would any value that the writer gave it.
  EXPECT_THAT(refusal(), HasSubstr("'a'"));
}

TEST_F(Fields, GiveEveryArrayOfOneCountThatManyElements) {
  declare({countField("n"), intField("a").array("n").byDefault(8), pairField("s").array("n"),
           intField("b").array("n").byDefault(9), intField("c").array(Expr("n") + 1)});
  // Without n, the last declared array with values sets the count, whatever the order in the text:
  // in the third case b has one value, so n is 1 and a loses two of its three. For c the number of
  // values is taken as n itself, so "c=1;" gives n=1 and then n+1=2 elements.
  check({
      {"a=1,2;", "n=2;a=1,2;s={9,},{9,};b=9,9;c=0,0,0;"},
      {"a=1; b=1,2; s={5};", "n=2;a=1,8;s={5,},{0,};b=1,2;c=0,0,0;"},
      {"a=1,2,3; b=4;", "n=1;a=1;s={9,};b=4;c=0,0;", {CFG_DATA_IGNORED}},
      {"c=1;", "n=1;a=8;s={9,};b=9;c=1,0;"},
      {"s={1},,{3,\"z\"};", "n=3;a=8,8,8;s={1,},{0,},{3,\"z\"};b=9,9,9;c=0,0,0,0;"},
      {"b=1; s={2},{3};", "n=1;a=8;s={2,};b=1;c=0,0;"},
  });
}

TEST_F(Fields, ReportACountThatNoMemoryCanHold) {
  declare({countField("n"), doubleField("a").array("n")});
  // This would take 16,000,000,000 bytes. Unlike a fault in the text, the failure is also the
  // result of the parse, and the next parse must work again.
  EXPECT_EQ(parseText("n=2000000000;"), CFG_MALLOC_ERROR);
  EXPECT_EQ(reports(), stoppedBy(CFG_MALLOC_ERROR));
  EXPECT_EQ(parseText("n=2;"), 0);
}

TEST_F(Fields, LayBracesOverTheElementsOfAStructure) {
  declare({pairField("s").array(3), intField("size")});
  // Without a statement each x has its default 9; with one, elements that got no value hold 0.
  // Surplus values and surplus elements are dropped without a report. A wrong kind inside braces
  // costs only that member, but a plain value for the structure stops the fill, so size=1 is lost.
  check({
      {"size=1;", "s={9,},{9,},{9,};size=1;"},
      {"s={1,\"a\"},,{3}; size=1;", "s={1,\"a\"},{0,},{3,};size=1;"},
      {"s={1},{,\"b\",7,8},{3},{4};", "s={1,},{0,\"b\"},{3,};size=0;"},
      {"s=,{2}; size=1;", "s={0,},{2,},{0,};size=1;"},
      {"s={1.5,2};", "s={1,},{0,},{0,};size=0;", {CFG_D_TO_I, CFG_INVALID_COMBO}},
      {"s=1; size=1;", "s={0,},{0,},{0,};size=0;", stoppedBy(CFG_PS_ERROR)},
  });
  declare({structField("s", {intField("x"), intField("y").array(2)})});
  ASSERT_EQ(parseText("s={1,2,3};"), 0);
  EXPECT_EQ(reports(), stoppedBy(CFG_ST_ARRAY));
  EXPECT_THAT(printed(), HasSubstr("Found array 's.y' within structure 's' on line #1."));
  EXPECT_THAT(refusal(),
              HasSubstr("Entity #1: Value cannot be written as configuration text: 's.y'"));
}

TEST_F(Fields, PassOverAnEmptyArrayInAStructureWhateverItsCount) {
  declare({structField("s", {countField("n"), intField("a").array("n"), intField("z")})});
  // A count of 0 makes the array take no value from the braces, so in {0,5} the 5 goes to z. A
  // negative count is reported and then treated as 0.
  check({
      {"s={0,5};", "s={0,5};"},
      {"s={1,4,5};", "s={1,4,5};"},
      {"s={-1,5};", "s={0,5};", {CFG_INVALID_COUNT}},
      {"s={-1.5,5};", "s={0,5};", {CFG_D_TO_I, CFG_INVALID_COUNT}},
  });
}

TEST_F(Fields, KeepTheLengthOfAnArrayOfStructuresWhenWrittenAndRead) {
  declare({pairField("u").unsized(), structField("v", {vstringField("t")}).unsized(),
           countField("n"), pairField("c").array("n"), intField("z")});
  for (const char *text :
       {"n=0;c={};z=1;", "u={0,};v={};n=0;c={};z=1;", "u={1,},{2,\"b\"};v={},{};n=1;c={3,};z=1;"}) {
    // Each text is its own expected output. An empty pair of braces keeps an element without
    // values in existence, so the length survives.
    check({{text, text}});
  }
  check({{"u={},,{,}; v=;", "u={0,},{0,},{0,};v={};n=0;c={};z=0;"}});
}

TEST_F(Fields, StayWithinTheirMemoryWhateverTheText) {
  SchemaBuilder schema = sample::schema();
  schema.entity(
      "nested", DDF_MAKE_TF(9, 0),
      {structField("extras", {intField("x"), pairField("inner"), pairField("more").unsized()})
           .unsized(),
       structField("cells", {shortField("x")}).unsized()});
  ddf = schema.load();
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(1);
  const auto pick = [&](std::vector<std::string> all) { return all[random() % all.size()]; };
  for (int round = 0; round < 600; ++round) {
    std::string text = pick({"arrays:", "structures:", "unions:", "versioned:", "nested:"});
    for (int statement = 0; statement < 4; ++statement) {
      text += pick({"n", "n", "knots", "grid", "names", "extras", "sides", "loops", "cells",
                    "values", "styles", "last"});
      text.append("=").append(pick({"2", "1", "", "{1}", "{2,\"s\"}", "{}", "{-1,0}", "\"t\""}));
      // Adds up to three more pieces, among them an unclosed brace.
      for (int i = round % 4; i > 0; --i) text += pick({",", ",{}", ",{1,,2.5}", ",3", ",{", ""});
      text += ";";
    }
    ASSERT_EQ(parseText(text), 0) << text;
    // Only a model that the writer accepts is read again. Values are not compared here; the point
    // is that neither direction fails or crashes.
    if (refusal().empty()) {
      ASSERT_EQ(parseText(written()), 0) << text;
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
