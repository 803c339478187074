/*
 * Checks what enabling leaves in the table for a type, and how parameter values are read. Enabling
 * a mapping, list or conditional adds operations to an array for the type. An operation's next is
 * the position its output goes to, counted from 1, with 0 for the end of a chain and -1 for a
 * conditional, whose alternatives come after it. The Enable tests turn that array into one text
 * with links() and compare it whole; the Parameters tests read single values back.
 */
#include <cmath>
#include <limits>

#include "fixture.h"

namespace vyx::testkit {
namespace {

class Enable : public MapTest {
 protected:
  // Mappings from point to point can feed each other; "out" gives a node and so ends a chain of
  // points.
  Enable() {
    for (const char *name : {"a", "b", "x", "y"}) define(name, kPoint, kPoint);
    define("out", kPoint, kNode);
  }

  /// Each operation of points as "name>next", with "!" if it commits.
  std::string links() {
    std::string text;
    for (const MapOperation &operation : operations(kPoint)) {
      text.append(operation.definition->name).append(">").append(std::to_string(operation.next));
      text += operation.options & MAP_COMMIT ? "! " : " ";
      EXPECT_EQ(operation.model, operation.options & MAP_COMMIT ? target : 0);
    }
    return text;
  }
};

using Parameters = MapTest;

TEST_F(Enable, LinksListsAndConditionals) {
  ASSERT_EQ(defineConditional("K", kPoint, "'x' 'y'"), 0);
  ASSERT_EQ(defineConditional("Leaky", kPoint, "'out' 'x'"), 0);
  ASSERT_EQ(defineConditional("Same", kPoint, "'x' 'x'"), 0);
  ASSERT_EQ(
      load(R"("L" = "a" "K" "b";  "M" = "Leaky" "b";  "N" = "Same" "a" "b";  "O" = "K" "a";)"), 0);
  ASSERT_EQ(defineConditional("Outer", kPoint, "'K' 'a'"), 0);
  ASSERT_EQ(load(R"("P" = "Outer" "b";)"), 0);
  ASSERT_EQ(defineConditional("Tail1", kPoint, "'O' 'y'"), 0);
  ASSERT_EQ(defineConditional("Tail2", kPoint, "'N' 'y'"), 0);

  // In L the positions are L 1, a 2, K 3, x 4, y 5 and b 6: both alternatives of K go on to b,
  // which alone commits. In M, "out" gives a node, so it commits at once while x goes on to b. In
  // Tail1, a at 6 ends the alternative O and commits; the y after it is the other alternative, not
  // the next step.
  const std::pair<const char *, const char *> cases[] = {
      {"K", "K>-1 x>0! y>0! "},
      {"L", "L>2 a>3 K>-1 x>6 y>6 b>0! "},
      {"M", "M>2 Leaky>-1 out>0! x>5 b>0! "},
      {"P", "P>2 Outer>-1 K>-1 x>7 y>7 a>7 b>0! "},
      // What follows an inner conditional within one alternative of an outer one.
      {"Tail1", "Tail1>-1 O>3 K>-1 x>6 y>6 a>0! y>0! "},
      {"Tail2", "Tail2>-1 N>3 Same>-1 x>6 x>6 a>7 b>0! y>0! "},
  };
  for (const auto &[name, expected] : cases) {
    // MAP_MODEL is given twice and the last one holds: links() expects target in the operations
    // that commit.
    ASSERT_EQ(map_EnableMapping(0, table, name, MAP_MODEL, source, MAP_COMMIT, MAP_MODEL, target,
                                MAP_END),
              0);
    EXPECT_EQ(links(), expected);
    ASSERT_EQ(map_ClearDTFMapping(0, table, cad, kPoint), 0);
  }
}

TEST_F(Enable, OnlyOperationsThatProduceTheDtfFeedLaterOnes) {
  ASSERT_EQ(defineList("L", "'b' 'out'"), 0);
  for (const char *name : {"a", "L", "x"}) ASSERT_EQ(enable(name, "COMMIT MODEL 'target'"), 0);
  // Enabling L relinks a, which was enabled with COMMIT: it now feeds position 2 and no longer
  // commits. "out" gives a node, which x cannot take, so both end their chains.
  EXPECT_EQ(links(), "a>2 L>3 b>4 out>0! x>0! ");
  EXPECT_EQ(map_EnableMapping(MAP_REPLACE, table, "y", MAP_END), 0);
  EXPECT_EQ(links(), "y>0 ");
}

TEST_F(Enable, AFormWildcardGivesEveryFormTheSameArguments) {
  define("arcs", kAnyArc, kEdge);
  ASSERT_EQ(map_EnableMapping(0, table, "arcs", MAP_PARAM, kScale, 2.5, MAP_COMMIT, MAP_END), 0);
  for (const int32_t tf : {kArc, kCircle}) {
    const MapOperation operation = operations(tf).at(0);
    EXPECT_EQ(operation.options, MAP_COMMIT);
    EXPECT_EQ(operation.params[0].value.real, 2.5);
  }
  EXPECT_EQ(map_ClearDTFMapping(0, table, cad, kAnyArc), 0);
  EXPECT_EQ(table->enabled->count, 0);
  EXPECT_EQ(ddf__Current, mesh);

  define("formless", DDF_MAKE_TF(9, DDF_ANY_FORM), kEdge);
  enable("formless");
  // Nothing is enabled any more, so clearing and replacing find nothing to remove, and both report
  // MAP_INTERNAL_ERR.
  map_ClearDTFMapping(0, table, cad, kAnyArc);
  map_EnableMapping(MAP_REPLACE, table, "a", MAP_END);
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_NO_FORMS, MAP_INTERNAL_ERR, MAP_INTERNAL_ERR));
}

TEST_F(Enable, BadArgumentsChangeNoOperation) {
  std::string most;
  for (int i = 0; i < 128; ++i) most += "PARAM,APP_COUNT,1\n";
  // The limit counts entries, not distinct parameters: 128 values for one parameter fill it, and
  // the case below with one more is refused. Text after MAP_END is not read.
  ASSERT_EQ(enable("a", most + "MAP_END ignored"), 0);

  const std::pair<std::string, int> cases[] = {
      {"commit", MAP_PARSE_ERR},
      {"MODEL target", MAP_PARSE_ERR},
      {"MODEL '", MAP_PARSE_ERR},
      {"MODEL '" + std::string(5000, 'm') + "'", MAP_NO_MODEL},
      {"PARAM APP_COUNT", MAP_PARSE_ERR},
      {"PARAM APP_UNHEARD 1", MAP_PARSE_ERR},
      {"PARAM APP_SPARE 1", MAP_UNDEFINED_PARAM},
      {most + "PARAM APP_COUNT 1", MAP_TOO_MANY_PARAMS},
  };
  for (const auto &[arguments, code] : cases) EXPECT_EQ(enable("b", arguments), code) << arguments;
  EXPECT_EQ(map_EnableMapping(0, table, "b", 77, MAP_END), MAP_UNKNOWN_TOKEN);
  EXPECT_EQ(enable("unknown"), MAP_UNDEFINED);
  EXPECT_EQ(links(), "a>0 ");
}

TEST_F(Enable, ConditionalsNest45Deep) {
  std::string inner = "a";
  for (int depth = 1; depth <= 46; ++depth) {
    const std::string name = std::to_string(depth);
    // "1" wraps "a" and each later one wraps the one before, so the name is the depth.
    ASSERT_EQ(defineConditional(name.c_str(), kPoint, "'" + inner + "'"), 0);
    inner = name;
  }
  EXPECT_EQ(enable("45"), 0);
  EXPECT_EQ(enable("46"), MAP_CNDTL_NEST_TOO_DEEP);
  EXPECT_THAT(takeErrorText(), HasSubstr("for DTF, cad:1:0"));
}

TEST_F(Parameters, TheLastValueHoldsAndTheDefaultIsOptional) {
  define("a", kPoint, kNode);
  ASSERT_EQ(enable("a", "PARAM APP_COUNT 1\tMAP_PARAM,APP_COUNT,,2 PARAM APP_LEVEL MPM_INFO"), 0);
  const MapOperation operation = operations(kPoint).at(0);

  // The second element shows that no more than one integer is written.
  int32_t integers[] = {-1, -1};
  EXPECT_EQ(map_GetParameter(MAP_USE_DEFAULT, &operation, kCount, integers), 0);
  EXPECT_THAT(integers, ElementsAre(2, -1));
  EXPECT_EQ(map_GetParameter(0, &operation, kLevel, integers), 0);
  EXPECT_EQ(integers[0], MPM_INFO);

  double real = -1;
  // Without MAP_USE_DEFAULT an absent value is an error, and the caller's variable stays as it
  // was.
  EXPECT_EQ(map_GetParameter(0, &operation, kScale, &real), MAP_PARAM_ABSENT);
  EXPECT_EQ(real, -1);
  const double changed = 0.1;
  EXPECT_EQ(map_SetParameterDefault(0, kScale, &changed), 0);
  EXPECT_EQ(map_GetParameter(MAP_USE_DEFAULT, &operation, kScale, &real), 0);
  EXPECT_EQ(real, 0.1);
  EXPECT_THAT(takeErrors(), IsEmpty());

  map_GetParameter(MAP_USE_DEFAULT, &operation, kSpare, &real);
  map__DefineParameter(0, kCount, MAP_LONG, &count);
  map__DefineParameter(0, kSpare, 4, &count);
  map_GetParameterDefault(0, kSpare, &real);
  enable("a", "PARAM APP_SPARE 1");
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_UNDEFINED_PARAM, MAP_PARAM_ALREADY_DEFINED,
                                        MAP_INTERNAL_ERR, MAP_INTERNAL_ERR));
}

TEST_F(Parameters, ParsesValuesFromText) {
  constexpr int kRefused = -99;
  // Integers stop at the first character that does not fit, so "ab" gives 0, while names must
  // match to the end of the text. A message code has 32 bits: 0xFFFFFFFF becomes -1, and
  // 0x100000000 needs 33 and is refused.
  const struct {
    int type;
    const char *text;
    int32_t value;
  } cases[] = {
      {MAP_LONG, " -12ab", -12},
      {MAP_LONG, "ab", 0},
      {MAP_BOOL, "\t tRuE", 1},
      {MAP_BOOL, "FALSE", 0},
      {MAP_BOOL, "25 ", 25},
      {MAP_BOOL, "-1", kRefused},
      {MAP_BOOL, "true ", kRefused},
      {MAP_BOOL, " ", kRefused},
      {MAP_MSGNAME, "\nMAP_NO_FORMS", MAP_NO_FORMS},
      {MAP_MSGNAME, "MAP_NO_FORMS ", kRefused},
      {MAP_MSGNAME, "", kRefused},
      // A code may be given as a number, as the dumps write one that has no name of its own.
      {MAP_MSGNAME, "0", 0},
      {MAP_MSGNAME, " 0x7f0009", 0x7F0009},
      {MAP_MSGNAME, "-1", -1},
      {MAP_MSGNAME, "0xFFFFFFFF", -1},
      {MAP_MSGNAME, "1234", 1234},
      {MAP_MSGNAME, "0x", kRefused},
      {MAP_MSGNAME, "12ab", kRefused},
      {MAP_MSGNAME, "0x100000000", kRefused},
      {MAP_MSGNAME, "7 ", kRefused},
  };
  for (const auto &[type, text, expected] : cases) {
    // Starting at kRefused lets one comparison check both sides: a refused text must leave the
    // variable alone, and an accepted one must overwrite it.
    int32_t value = kRefused;
    EXPECT_EQ(map__GetStringParameter(type, text, &value),
              expected == kRefused ? MAP_PARSE_ERR : 0);
    EXPECT_EQ(value, expected) << text;
  }
}

TEST_F(Parameters, ReadsDoublesAsTheCLibraryDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  // A hexadecimal exponent is a power of two: 0x1.8p+1 is 1.5 * 2 = 3, and 0xAp-2 is 10 / 4 = 2.5.
  // An exponent without digits is left out, and "0x" gives the 0 before the x.
  const std::pair<const char *, double> cases[] = {
      {"0x1p3", 8},
      {" -0X.8", -0.5},
      {"+0x1.8p+1;", 3},
      {"0xAp-2x", 2.5},
      {"0x1p", 1},
      {"0x", 0},
      {"0xg", 0},
      {"0x1p-1074", std::numeric_limits<double>::denorm_min()},
      {"0x1.fffffffffffffp1023", std::numeric_limits<double>::max()},
      {"0x1p99999", inf},
      {"-0x1p-99999", -0.0},
      {"2.5e-3 rest", 2.5e-3},
      {"1e-320", 1e-320},
      {"-INF", -inf},
      {"word", 0},
  };
  for (const auto &[text, expected] : cases) {
    double value = -1;
    EXPECT_EQ(map__GetStringParameter(MAP_DOUBLE, text, &value), 0);
    EXPECT_EQ(value, expected) << text;
    // -0.0 equals 0.0, so the sign that an underflow must keep needs a check of its own.
    EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
  }
}

}  // namespace
}  // namespace vyx::testkit
