/*
 * Checks what defining a mapping stores in the table and which definitions are refused. The
 * fixture defines four plain mappings, and the tests build lists, conditionals and generic
 * mappings beside them, then read back the stored names, types, flags and error codes. Counts of
 * definitions therefore start at four.
 */
#include "fixture.h"

namespace vyx::testkit {
namespace {

class Define : public MapTest {
 protected:
  Define() {
    for (const char *name : {"a", "b", "c"}) define(name, kPoint, kPoint);
    define("any", kPoint, DDF_ANY_TF);
  }

  std::vector<std::string> names(const char *name) {
    const MapDefinition *mapping = definition(name);
    return {mapping->names, mapping->names + mapping->count};
  }
};

std::string repeated(const std::string &text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

TEST_F(Define, FlattensNestedComponents) {
  // Text outside the quotes is skipped, and a name may open with one kind of quote and close with
  // the other, so this lists a and b.
  ASSERT_EQ(defineList("inner", R"(first 'a", then "b')"), 0);
  ASSERT_EQ(map_DefineMappingList(0, table, "outer", "c", "inner", "c", kEnd), 0);
  // The mapping's own name comes first. A nested list adds its name and then its components, which
  // is why "inner" stands before a and b.
  EXPECT_THAT(names("outer"), ElementsAre("outer", "c", "inner", "a", "b", "c"));
  EXPECT_EQ(definition("outer")->source.tf, kPoint);
  EXPECT_EQ(definition("outer")->target.tf, DDF_NO_TF);
  // 127 components and the list's own name make 128 names, which still fit.
  EXPECT_EQ(defineList("longest", repeated("'a'", 127)), 0);
}

TEST_F(Define, RefusedDefinitionsAddNothing) {
  ASSERT_EQ(defineList("list", "'a' 'b'"), 0);
  // "list" counts as three names: itself, a and b. So 42 of them, two more and the new list's own
  // name make 126 + 2 + 1 = 129, one too many. Names are case-sensitive, and a mapping to
  // DDF_ANY_TF is refused once another plain mapping or list comes after it here.
  const struct {
    std::string components;
    int code;
    const char *text;
  } cases[] = {
      {"no quotes", MAP_EMPTY_LIST, R"("new" does not contain)"},
      {"'a' 'b", MAP_PARSE_ERR, "Error while parsing"},
      {"'a' 'A'", MAP_NOT_DEFINED, R"("A" is not defined)"},
      {repeated("'list'", 42) + "'a' 'a'", MAP_LIST_TOO_LONG, R"("new" contains more than 128)"},
      {"'any' 'a' 'b'", MAP_NOT_LISTABLE, R"("any" can not)"},
      {"'any' 'list'", MAP_NOT_LISTABLE, R"("any" can not)"},
  };
  for (const auto &[components, code, text] : cases) {
    EXPECT_EQ(defineList("new", components), code) << components;
    EXPECT_THAT(takeErrorText(), HasSubstr(text));
  }
  EXPECT_EQ(defineConditional("new", DDF_ANY_TF, "'a'"), MAP_CONDITIONAL_NO_MATCH);
  EXPECT_EQ(defineList("a", "'b'"), MAP_ALREADY_DEFINED);
  EXPECT_EQ(map_DefineMapping(0, table, "list", cad, kArc, cad, kArc, increment),
            MAP_ALREADY_DEFINED);
  // The fixture's four and "list".
  EXPECT_EQ(table->definitions->count, 5);
}

TEST_F(Define, WorksOutWhatIsChainable) {
  define("special", kPoint, kPoint, increment, MAP_TRANSIENT | MAP_CHAINABLE);
  ASSERT_EQ(defineList("any, c", "'any' 'c'"), 0);
  ASSERT_EQ(defineList("a, any", "'a' 'any'"), 0);
  ASSERT_EQ(defineConditional("one end", kPoint, "'any, c' 'c'"), 0);
  ASSERT_EQ(defineConditional("two ends", kPoint, "'a' 'b' 'a'"), 0);

  // MAP_CHAINABLE is worked out, not taken from the caller: "special" asks for it and loses it. A
  // list follows its last component. The alternatives of "one end" all finish in c, while those of
  // "two ends" finish in a or b, and giving the same type is not enough.
  const std::pair<const char *, uint32_t> cases[] = {
      {"a", MAP_GENERAL | MAP_CHAINABLE},
      {"any", MAP_GENERAL},
      {"special", MAP_TRANSIENT},
      {"any, c", MAP_CHAINABLE},
      {"a, any", 0},
      {"one end", MAP_CONDITIONAL | MAP_CHAINABLE},
      {"two ends", MAP_CONDITIONAL},
  };
  for (const auto &[name, flags] : cases) EXPECT_EQ(definition(name)->flags, flags) << name;
}

TEST_F(Define, GenericMappingsCoverEveryTypeAndLeaveTheCurrentDdf) {
  ASSERT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY | MAP_GENERIC_IGNORE, table, cad), 0);
  EXPECT_EQ(table->definitions->count, 4 + 8);
  EXPECT_EQ(table->enabled->count, 0);
  EXPECT_EQ(definition("circle copy")->source.tf, kCircle);
  EXPECT_EQ(definition("circle copy")->flags, MAP_GENERIC | MAP_GENERAL | MAP_TRANSIENT);
  EXPECT_EQ(definition("line ignore")->callback, map__GenericIgnore);

  EXPECT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad), MAP_ALREADY_DEFINED);
  // With " copy" added, this type name would make a mapping name of 125 characters. The temporary
  // string lives until the call of loadSchema returns.
  DdfRecord *wordy = loadSchema("wordy", {{std::string(120, 'x').c_str(), kPoint}});
  EXPECT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, table, wordy), MAP_INTERNAL_ERR);
  EXPECT_THAT(takeErrorText(), HasSubstr(R"(function ..\..\src\map\map_DefineGenericMappings.)"));
  EXPECT_EQ(ddf__Current, mesh);
}

}  // namespace
}  // namespace vyx::testkit
