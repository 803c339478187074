/*
 * Checks the functions that answer questions about a loaded schema: finding types and fields,
 * describing values, writing defaults, choosing union members, computing let programs and dumping
 * records. The fixture loads shapes() and makes it ddf__Current before a test begins, and the
 * lookups work on that global. They also share a one-entry cache, ddf__SavedTF with ddf__SavedTFI,
 * while let programs read and write through ddf__Counters. Tests that need other state replace
 * these globals themselves.
 */
#include <array>
#include <numbers>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

// In the sorted table kNegative, kCurve, kLine and kRay get the indices 0 to 3; form -1 comes
// after form 0. Several tests use these indices as plain numbers.
constexpr int32_t kNegative = DDF_MAKE_TF(-5, 0);
constexpr int32_t kCurve = DDF_MAKE_TF(106, 1);
constexpr int32_t kLine = DDF_MAKE_TF(110, 0);
constexpr int32_t kRay = DDF_MAKE_TF(110, -1);
constexpr int32_t kUnknown = DDF_MAKE_TF(7, 7);

// Holds deliberate repeats that the tests depend on: two types called line, two texts for the
// value 2 of style, and two members called whole at different depths of one union.
DdfRecord *shapes() {
  SchemaBuilder schema;
  schema.attributes({"red", "", "blue"});
  schema.entity("Capital", kNegative, {});
  schema.entity("line", kLine, {doubleField("length")});
  schema.entity("line", kRay, {subentField("base", kLine).described("Base")});
  schema.entity(
      "curve", kCurve,
      {
          countField("n"),
          countField("m"),
          doubleField("knots").array("m"),
          intField("fixed").array(2),
          shortField("style").values({{1, "solid"}, {2, "dashed"}, {2, "again"}}),
          intField("colour").values({{3, "green"}}),
          ptrField("any"),
          ptrField("strict").refersTo({kRay, kNegative}),
          ptrField("optional").refersTo({kLine}).orNull(),
          unionField(
              "value",
              {
                  intField("whole"),
                  structField("pair", {floatField("x"), unionField("inner", {charField("whole")})}),
                  doubleField("real"),
              }),
          vstringField("after"),
      });
  return schema.load();
}

class Queries : public LibraryTest {
 protected:
  Queries() { ddf__Current = shapes(); }

  // The name may be a dotted path into structures and unions. A successful lookup also refills the
  // cache, which matters to tests that inspect it.
  static DdfField *field(const char *name, int32_t tf = kCurve) {
    DdfField *found = nullptr;
    EXPECT_EQ(ddf_GetFieldFromName(name, tf, &found), 0) << name;
    return found;
  }
};

TEST_F(Queries, FindTypes) {
  // The equal entries fill indices 1 to 4. Halving the range 0 to 5 looks at index 2 first, and
  // that is the match expected below, not the start of the run.
  const int32_t tfs[] = {-9, 2, 2, 2, 2, 8};
  EXPECT_EQ(ddf_FindTF(tfs, 6, -9), 0);
  EXPECT_EQ(ddf_FindTF(tfs, 6, 2), 2);
  EXPECT_EQ(ddf_FindTF(tfs, 6, 8), 5);
  // The count bounds the search: 8 sits at index 5, outside the first five entries.
  EXPECT_EQ(ddf_FindTF(tfs, 5, 8), -1);
  EXPECT_EQ(ddf_FindTF(nullptr, 0, 8), -1);

  EXPECT_EQ(ddf_GetNameTF("LiNe"), kLine);
  // Case is folded in the argument only, so a type declared with a capital is not found even when
  // spelled exactly. Neither a prefix nor a longer name matches.
  for (const char *name : {"Capital", "lin", "lines"}) EXPECT_EQ(ddf_GetNameTF(name), DDF_NO_TF);
  EXPECT_STREQ(ddf_GetTFIName(1), "curve");

  ddf__Current = SchemaBuilder().entity(std::string(191, 'a'), kLine, {}).load();
  // 999 letters find a name of 191, because the argument is cut to that length before the
  // comparison.
  EXPECT_EQ(ddf_GetNameTF(std::string(999, 'A').c_str()), kLine);
}

TEST_F(Queries, ExpandForms) {
  const auto forms_of = [](int type) {
    int32_t count = -1;
    // Starts non-null, so the null expected with a count of 0 has to come from the query.
    int32_t *tfs = &count;
    EXPECT_EQ(ddf_ExpandForms(type, &count, &tfs), 0);
    EXPECT_EQ(tfs == nullptr, count == 0);
    const std::vector forms(tfs, tfs + count);
    // The array belongs to the caller, who releases it with vyx_Free.
    vyx_Free(0, tfs);
    return forms;
  };
  EXPECT_THAT(forms_of(110), ElementsAre(kLine, kRay));
  EXPECT_THAT(forms_of(-5), ElementsAre(kNegative));
  EXPECT_THAT(forms_of(107), IsEmpty());
}

TEST_F(Queries, FindFieldsOfOneTypeOnly) {
  DdfField *found = nullptr;
  int32_t number = -1;
  EXPECT_EQ(ddf_FindTFIField(1, "value.pair.x", &found), 0);
  EXPECT_EQ(found, field("value.pair.x"));
  EXPECT_EQ(ddf_MakeFieldNum("value.pair.x", &number), 0);
  EXPECT_EQ(number, found->name_index);

  // A nested field's name is stored with its whole path, so x alone names nothing.
  EXPECT_EQ(ddf_MakeFieldNum("x", &number), DDF_NO_MATCH);
  // Index 1 is curve, which has no such field; -1 and 4 lie just outside the table of four types.
  for (const int tfi : {-1, 1, 4}) EXPECT_EQ(ddf_FindTFIField(tfi, "length", &found), DDF_NO_MATCH);
  for (const int32_t tf : {kCurve, kUnknown}) {
    // Makes found non-null, so the null below shows that a failed lookup clears it.
    found = field("n");
    EXPECT_EQ(ddf_GetFieldFromName("length", tf, &found), DDF_NO_MATCH);
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Queries, UseTheCacheUnlessItIsEmpty) {
  field("length", kLine);
  EXPECT_EQ(ddf__SavedTF, kLine);
  EXPECT_EQ(ddf__SavedTFI, 2);

  // The cache now pairs a typeform that does not exist with index 2, and the lookup succeeds: a
  // hit skips the table. Code that replaces ddf__Current must reset ddf__SavedTF, or an old index
  // may be applied to the new schema.
  ddf__SavedTF = kUnknown;
  field("length", kUnknown);

  // DDF_NO_TF marks the cache as empty. Asking for that very value must not count as a hit,
  // although index 2 is still stored beside it.
  ddf__SavedTF = DDF_NO_TF;
  DdfField *found = nullptr;
  EXPECT_EQ(ddf_GetFieldFromName("length", DDF_NO_TF, &found), DDF_NO_MATCH);
}

TEST_F(Queries, PairAnArrayWithItsCount) {
  DdfField *count = nullptr;
  EXPECT_EQ(ddf_GetPFixedCount(kCurve, field("knots"), &count), 0);
  EXPECT_EQ(count, field("m"));
  // An array of constant length has no count field to return. Unlike a failed name lookup, this is
  // also reported as an error.
  EXPECT_EQ(ddf_GetPFixedCount(kCurve, field("fixed"), &count), DDF_FIELD_NOT_FOUND);
  EXPECT_EQ(ddf_GetPFixedCount(kUnknown, field("knots"), &count), DDF_FIELD_NOT_FOUND);
  EXPECT_THAT(takeErrors(), ElementsAre(DDF_FIELD_NOT_FOUND, DDF_FIELD_NOT_FOUND));
}

TEST_F(Queries, CheckReferences) {
  const auto allowed = [](const char *name) {
    // DDF_NO_TF stands for the null reference: strict refuses it, and optional, declared with
    // orNull(), allows it.
    std::vector<int32_t> tfs = {kNegative, kLine, kRay, DDF_NO_TF};
    std::erase_if(tfs, [&](int32_t tf) { return !ddf_CheckFieldReftype(field(name), tf); });
    return tfs;
  };
  EXPECT_THAT(allowed("any"), ElementsAre(kNegative, kLine, kRay, DDF_NO_TF));
  EXPECT_THAT(allowed("strict"), ElementsAre(kNegative, kRay));
  EXPECT_THAT(allowed("optional"), ElementsAre(kLine, DDF_NO_TF));
}

TEST_F(Queries, DescribeValuesAndAttributes) {
  EXPECT_STREQ(ddf_GetFieldVdescVal(field("style"), 2), "dashed");
  EXPECT_STREQ(ddf_GetFieldVdescVal(field("colour"), 3), "green");
  EXPECT_EQ(ddf_GetFieldVdescVal(field("style"), 3), nullptr);
  EXPECT_EQ(ddf_GetFieldVdescVal(field("fixed"), 1), nullptr);

  const auto names_of = [](int mask) {
    char *text = nullptr;
    EXPECT_EQ(ddf_GetFieldAttrDesc(mask, &text), 0);
    return takeText(text);
  };
  EXPECT_EQ(names_of(0), "");
  // 0x5 sets bits 0 and 2, the first and third names.
  EXPECT_EQ(names_of(0x5), "red,blue");
  // The empty second name still gets its separators, and the 29 bits without a name add nothing.
  EXPECT_EQ(names_of(-1), "red,,blue");
  ddf__Current = SchemaBuilder().attributes(std::vector<std::string>(40, "a")).load();
  // Bits 0 and 31 are set, and there are 40 names. A shift that wrapped at 32 would test bit 0
  // again for name 32 and print a third a.
  EXPECT_EQ(names_of(INT32_MIN | 1), "a,a");
}

template <typename T>
std::string bytesOf(T value) {
  return {reinterpret_cast<const char *>(&value), sizeof value};
}

TEST_F(Queries, WriteExactlyOneDefault) {
  using std::numbers::pi;
  // Narrow types take the key itself, cut to size: 256 + 65 leaves 65, the letter A. For floating
  // types the keys 51 to 54 select 1, pi, pi / 2 and pi / 4, and the neighbours 49 and 55 give 0.
  const struct {
    int8_t type;
    int16_t key;
    std::string bytes;
  } cases[] = {
      {DDF_TYPE_SHORT, -2, bytesOf<int16_t>(-2)},
      {DDF_TYPE_INT, -2, bytesOf<int32_t>(-2)},
      {DDF_TYPE_LONG, 300, bytesOf<int32_t>(300)},
      {DDF_TYPE_CHAR, 256 + 65, "A"},
      {DDF_TYPE_FLOAT, 53, bytesOf<float>(pi / 2)},
      {DDF_TYPE_DOUBLE, 51, bytesOf(1.0)},
      {DDF_TYPE_DOUBLE, 52, bytesOf(pi)},
      {DDF_TYPE_DOUBLE, 54, bytesOf(pi / 4)},
      {DDF_TYPE_DOUBLE, 55, bytesOf(0.0)},
      {DDF_TYPE_DOUBLE, 49, bytesOf(0.0)},
      {DDF_TYPE_FSTRING, 9, bytesOf('\0')},
      {DDF_TYPE_VSTRING, 9, bytesOf<int64_t>(0)},
      {DDF_TYPE_PTR, 9, bytesOf<int64_t>(0)},
      {DDF_TYPE_COUNT, 9, bytesOf<int32_t>(0)},
      {DDF_TYPE_LET, 9, ""},
      {DDF_TYPE_STRUCT, 9, ""},
  };
  for (const auto &[type, key, bytes] : cases) {
    DdfField record{};
    record.type = type;
    record.default_key = key;
    // The default goes to index 1 of ten dots. Even the widest, 8 bytes, leaves a dot on either
    // side, so a write that is too long or misplaced shows up.
    std::string memory(10, '.');
    EXPECT_EQ(ddf_GetFieldDefault(&record, &memory[1]), 0);
    EXPECT_EQ(memory, "." + bytes + std::string(9 - bytes.size(), '.')) << +type << " " << key;
  }
}

TEST_F(Queries, FindUnionMembersAtAnyDepth) {
  // A tag counts the records behind the union's own, end records included: inner is 3, its member
  // 4, the two ends 5 and 6, and real 7. Only the last part of a dotted name is compared, and the
  // first match wins, so whole gives 0 rather than 4.
  const std::pair<const char *, int> by_name[] = {
      {"whole", 0}, {"pair", 1}, {"a.b.x", 2}, {"inner", 3}, {"real", 7}, {"after", -1}, {"", -1}};
  int32_t tag = 0;
  for (const auto &[name, expected] : by_name) {
    EXPECT_EQ(ddf_GetUnionTypeByName(field("value"), name, &tag), expected < 0 ? DDF_NO_MATCH : 0);
    EXPECT_EQ(tag, expected) << name;
  }
  const std::pair<int, int> by_type[] = {{DDF_TYPE_STRUCT, 1},   {DDF_TYPE_UNION, 3},
                                         {DDF_TYPE_CHAR, 4},     {DDF_TYPE_DOUBLE, 7},
                                         {DDF_TYPE_VSTRING, -1}, {DDF_TYPE_ENDSTRUCT, -1}};
  // End records take up tags but cannot be asked for by type, so DDF_TYPE_ENDSTRUCT gives -1.
  for (const auto &[type, expected] : by_type) {
    EXPECT_EQ(ddf_GetUnionTypeByType(field("value"), type, &tag), expected < 0 ? DDF_NO_MATCH : 0);
    EXPECT_EQ(tag, expected) << type;
  }
  EXPECT_EQ(ddf_GetUnionTypeByName(field("value.pair"), "x", &tag), DDF_NOT_UNION_TYPE);
  EXPECT_EQ(ddf_GetUnionTypeByType(field("n"), DDF_TYPE_INT, &tag), DDF_NOT_UNION_TYPE);
  EXPECT_THAT(takeErrors(), ElementsAre(DDF_NOT_UNION_TYPE, DDF_NOT_UNION_TYPE));
}

TEST_F(Queries, ComputeLetPrograms) {
  // A negative operand -k reads counter k, and any other is a literal. With 7 in counter 1, the
  // second program computes 2 - 7 = -5, then -5 * 3 = -15, then -15 / 2 = -7, rounding towards
  // zero. The rest divide by zero, giving 0, and wrap at both ends of the 32-bit range.
  const struct {
    std::vector<DdfLetOp> steps;
    int32_t value;
  } cases[] = {
      {{{-1, 2, -3, 'f'}}, 9},
      {{{2, -1, -3, 'g'}, {-3, 3, -4, 'h'}, {-4, 2, -3, 'i'}}, -7},
      {{{-1, 0, -3, 'i'}}, 0},
      {{{-2, 1, -3, 'g'}}, INT32_MAX},
      {{{0, 1, -4, 'g'}, {-2, -4, -3, 'i'}}, INT32_MIN},
      {{}, 0},
  };
  std::array<int32_t, 5> counters;
  ddf__Counters = counters.data();
  // Copies the case, because the closing step is appended to its program.
  for (auto [steps, expected] : cases) {
    counters = {0, 7, INT32_MIN, 0, 0};
    steps.push_back({0, 0, 0, 'd'});
    int32_t value = 99;
    EXPECT_EQ(ddf__ComputeLet(steps.data(), &value), 0);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(counters[3], expected);
  }

  // The first step runs and leaves 1 + 2 = 3 in counter 3 before the second fails, yet the
  // caller's value stays as it was.
  const DdfLetOp broken[] = {{1, 2, -3, 'f'}, {5, 0, -3, 'e'}};
  int32_t value = 99;
  EXPECT_EQ(ddf__ComputeLet(broken, &value), DDF_BAD_LET_OP);
  EXPECT_EQ(value, 99);
  EXPECT_EQ(counters[3], 3);
  // The array is local to this test, so the global must not keep pointing at it.
  ddf__Counters = nullptr;
}

std::string addressLine(const DdfField *field) {
  char text[40];
  mpm_Sprintf(text, "   Address: %p\n", field);
  return text;
}

TEST_F(Queries, DumpFields) {
  const DdfField *base = field("base", kRay);
  // The end record lies directly behind the only field, hence base + 1 in the expected text.
  EXPECT_EQ(stdoutOf([] { ddf_DbgDumpEntityFields(0, kRay); }),
            "subent base (\"Base\")\n" + addressLine(base) +
                "   Modifiers:\n   Flags:\n"
                "   Field #: 0  NDims: 0   Offset: 0  Subentity form:  0\n"
                "   # of bytes in subent:  8\n"
                "endent **Field not named** (\"\")\n" +
                addressLine(base + 1) +
                "   Modifiers:\n   Flags:\n"
                "   Field #: 1  NDims: 0   Offset: 0  fld_methods index:  0\n");

  DdfField all = *field("value");
  all.modifiers = ~0U;
  all.flags = -1;
  EXPECT_EQ(
      stdoutOf([&] { ddf_DbgDumpField(0, &all); }),
      "struct value (\"\")\n" + addressLine(&all) +
          "   Modifiers:  ATTR  DEFAULT  FUNCTION  RANGE  REFTYPE  LENGTH  MAXLENGTH  METHOD\n"
          "   Flags:  ARRAY  FIXED  PTRFIXED  VARIABLE  REFANY  REFNONE  UNION  UNSIZED\n"
          "   Field #: 9  NDims: 0   Offset: 0  Structure size:  16\n"
          "   # of fields to endstruct:  9\n");

  // A damaged record is shown as it is, without reading beyond the tables.
  DdfField damaged = all;
  damaged.type = 99;
  damaged.name_index = INT16_MAX;
  EXPECT_THAT(stdoutOf([&] { ddf_DbgDumpField(0, &damaged); }),
              HasSubstr("**Type 99** **Field name 32767** (\"\")\n"));
  damaged.type = -128;
  damaged.name_index = -2;
  EXPECT_THAT(stdoutOf([&] { ddf_DbgDumpField(0, &damaged); }),
              HasSubstr("**Type -128** **Field not named** (\"\")\n"));
  // Without a current schema the name table is gone, and the dump falls back to the bare number.
  // The schema has to return before the field() calls below.
  DdfRecord *const current = std::exchange(ddf__Current, nullptr);
  EXPECT_THAT(stdoutOf([&] { ddf_DbgDumpField(0, &all); }),
              HasSubstr(std::string("struct **Field name ")
                            .append(std::to_string(all.name_index))
                            .append("** (\"\")\n")));
  ddf__Current = current;

  EXPECT_THAT(stdoutOf([] { ddf_DbgDumpField(0, field("m")); }),
              HasSubstr("  # of referencing fields:  1\n"));
  // style is a short followed by an int, so 2 bytes of padding come after it.
  EXPECT_THAT(stdoutOf([] { ddf_DbgDumpField(0, field("style")); }),
              HasSubstr("   Offset: 2  Default value key:  0\n"));
  EXPECT_THAT(stdoutOf([] {
                ddf_DbgDumpField(0, nullptr);
                ddf_DbgDumpEntityFields(0, kUnknown);
                ddf_DbgDumpEntityFields(0, DDF_NO_TF);
              }),
              IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
