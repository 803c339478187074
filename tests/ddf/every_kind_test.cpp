// One DDF with every kind of record, loaded and asked about against a description kept here, then
// written back from what was loaded to the very bytes that it came from.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kLowest = DDF_MAKE_TF(-32768, 0);
constexpr int32_t kLeaf = DDF_MAKE_TF(3, 1);
constexpr int32_t kEvery = DDF_MAKE_TF(3, 2);
constexpr int32_t kLeafToo = DDF_MAKE_TF(3, -1);
constexpr int32_t kHighest = DDF_MAKE_TF(32767, -1);
constexpr int32_t kAllTfs[] = {kLowest, kLeaf, kEvery, kLeafToo, kHighest};

const std::string kLongName(191, 'z');
const std::string kLongField(300, 'n');

SchemaFile everyKind() {
  SchemaBuilder schema("every kind", 7, 3);
  schema.attributes({"red", "gr\xC3\xBCn", "", "last"});
  schema.entity(kLongName, kHighest, {intField("X").byDefault(32767)}, "highest");
  schema.entity("a", kLowest, {}, "");
  schema.entity("leaf", kLeafToo, {shortField("x").byDefault(-32768)}, "the other leaf");
  schema.entity(
      "leaf", kLeaf,
      {doubleField("x").byDefault(51), ptrField("next").refersTo({kLeafToo, kLeaf}).orNull()},
      "a leaf");
  schema.entity(
      "every", kEvery,
      {
          countField("n"),
          countField("m"),
          letField("size", Expr("n") * 2 + "m"),
          letField("ratio", (Expr("n") - 7) / "m"),
          letField("same", Expr("m")),
          shortField("short").byDefault(-32768).values({{-32768, "least"}, {32767, "most"}}),
          intField("int").byDefault(32767).described("An int"),
          longField("long").byDefault(-1).since(1, 2),
          floatField("float").byDefault(54),
          doubleField("double").byDefault(52),
          doubleField("double0"),
          doubleField("double55").byDefault(55),
          charField("char").byDefault(-1).withModifiers(DDF_MOD_ATTR | DDF_MOD_RANGE),
          fstringField("fstring", 8),
          vstringField("vstring").described("\xC3\x9C"
                                            "ber"),
          ptrField("any"),
          ptrField("strict").refersTo({kHighest, kLowest}),
          ptrField("optional").refersTo({kLeaf}).orNull(),
          intField("grid").array(2, 3),
          doubleField("knots").array("n"),
          doubleField("rows").array("m", 3),
          charField("bytes").unsized(),
          shortField("block").array(4).inBlock(),
          floatField("computed").array("size").computed(),
          structField("pt", {doubleField("x"), doubleField("y")}),
          structField("pts", {floatField("x"), charField("tag")}).array(2),
          structField("items", {vstringField("name"), intField("mark")}).array("n"),
          unionField("u", {intField("i"),
                           structField(
                               "box", {doubleField("side"), unionField("inner", {charField("c")})}),
                           fstringField("t", 5)}),
          subentField("leaf", kLeaf),
          intField("Mode"),
          intField("mode"),
          intField("mode2"),
          intField("mode "),
          intField("gr\xC3\xB6\xC3\x9F"
                   "e"),
          intField("dup").values({{1, "one"}, {1, "uno"}, {-1, ""}}),
          intField(kLongField),
          methodField("draw"),
          derivedField("area"),
      },
      "every kind of record");
  return schema.file();
}

/// What one record of the type `every` was declared to be.
struct Row {
  const char *path;  ///< Empty for a record without a name.
  int type;
  int flags;
  int n_dims;
};

constexpr int kArray = DDF_FLAG_ARRAY;
const Row kEveryRows[] = {
    {"n", DDF_TYPE_COUNT, 0, 0},
    {"m", DDF_TYPE_COUNT, 0, 0},
    {"size", DDF_TYPE_LET, 0, 0},
    {"ratio", DDF_TYPE_LET, 0, 0},
    {"same", DDF_TYPE_LET, 0, 0},
    {"short", DDF_TYPE_SHORT, 0, 0},
    {"int", DDF_TYPE_INT, 0, 0},
    {"long", DDF_TYPE_LONG, 0, 0},
    {"float", DDF_TYPE_FLOAT, 0, 0},
    {"double", DDF_TYPE_DOUBLE, 0, 0},
    {"double0", DDF_TYPE_DOUBLE, 0, 0},
    {"double55", DDF_TYPE_DOUBLE, 0, 0},
    {"char", DDF_TYPE_CHAR, 0, 0},
    {"fstring", DDF_TYPE_FSTRING, 0, 1},
    {"vstring", DDF_TYPE_VSTRING, 0, 0},
    {"any", DDF_TYPE_PTR, DDF_FLAG_REFANY, 0},
    {"strict", DDF_TYPE_PTR, 0, 0},
    {"optional", DDF_TYPE_PTR, DDF_FLAG_REFNONE, 0},
    {"grid", DDF_TYPE_INT, kArray | DDF_FLAG_FIXED, 2},
    {"knots", DDF_TYPE_DOUBLE, kArray | DDF_FLAG_PTRFIXED, 1},
    {"rows", DDF_TYPE_DOUBLE, kArray | DDF_FLAG_VARIABLE, 2},
    {"bytes", DDF_TYPE_CHAR, kArray | DDF_FLAG_PTRFIXED | DDF_FLAG_UNSIZED, 1},
    {"block", DDF_TYPE_SHORT, kArray | DDF_FLAG_PTRFIXED, 1},
    {"computed", DDF_TYPE_FLOAT, kArray | DDF_FLAG_VARIABLE, 1},
    {"pt", DDF_TYPE_STRUCT, 0, 0},
    {"pt.x", DDF_TYPE_DOUBLE, 0, 0},
    {"pt.y", DDF_TYPE_DOUBLE, 0, 0},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"pts", DDF_TYPE_STRUCT, kArray | DDF_FLAG_FIXED, 1},
    {"pts.x", DDF_TYPE_FLOAT, 0, 0},
    {"pts.tag", DDF_TYPE_CHAR, 0, 0},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"items", DDF_TYPE_STRUCT, kArray | DDF_FLAG_PTRFIXED, 1},
    {"items.name", DDF_TYPE_VSTRING, 0, 0},
    {"items.mark", DDF_TYPE_INT, 0, 0},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"u", DDF_TYPE_STRUCT, DDF_FLAG_UNION, 0},
    {"u.i", DDF_TYPE_INT, 0, 0},
    {"u.box", DDF_TYPE_STRUCT, 0, 0},
    {"u.box.side", DDF_TYPE_DOUBLE, 0, 0},
    {"u.box.inner", DDF_TYPE_STRUCT, DDF_FLAG_UNION, 0},
    {"u.box.inner.c", DDF_TYPE_CHAR, 0, 0},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"u.t", DDF_TYPE_FSTRING, 0, 1},
    {"", DDF_TYPE_ENDSTRUCT, 0, 0},
    {"leaf", DDF_TYPE_SUBENT, 0, 0},
    {"Mode", DDF_TYPE_INT, 0, 0},
    {"mode", DDF_TYPE_INT, 0, 0},
    {"mode2", DDF_TYPE_INT, 0, 0},
    {"mode ", DDF_TYPE_INT, 0, 0},
    {"gr\xC3\xB6\xC3\x9F"
     "e",
     DDF_TYPE_INT, 0, 0},
    {"dup", DDF_TYPE_INT, 0, 0},
    {kLongField.c_str(), DDF_TYPE_INT, 0, 0},
    {"draw", DDF_TYPE_METHOD, 0, 0},
    {"area", DDF_TYPE_DERIVED, 0, 0},
    {"", DDF_TYPE_ENDENT, 0, 0},
};

/// The types in the order of their TFs, with their records.
struct Type {
  int32_t tf;
  std::string name;
  const char *description;
  bool has_pointers;
  std::vector<Row> rows;
};

std::vector<Type> expectedTypes() {
  const Row end = {"", DDF_TYPE_ENDENT, 0, 0};
  return {
      {kLowest, "a", "", false, {end}},
      {kLeaf,
       "leaf",
       "a leaf",
       true,
       {{"x", DDF_TYPE_DOUBLE, 0, 0}, {"next", DDF_TYPE_PTR, DDF_FLAG_REFNONE, 0}, end}},
      {kEvery,
       "every",
       "every kind of record",
       true,
       {std::begin(kEveryRows), std::end(kEveryRows)}},
      {kLeafToo, "leaf", "the other leaf", false, {{"x", DDF_TYPE_SHORT, 0, 0}, end}},
      {kHighest, kLongName, "highest", false, {{"X", DDF_TYPE_INT, 0, 0}, end}},
  };
}

class EveryKind : public LibraryTest {
 protected:
  EveryKind() : file(everyKind()), ddf(loadDdf(file.bytes())) {
    ddf__Current = ddf;
    ddf__SavedTF = DDF_NO_TF;
  }
  ~EveryKind() override { ddf__Current = nullptr; }

  static DdfField *field(const char *path, int32_t tf = kEvery) {
    DdfField *found = nullptr;
    EXPECT_EQ(ddf_GetFieldFromName(path, tf, &found), 0) << path;
    return found;
  }

  SchemaFile file;
  DdfRecord *ddf;
};

TEST_F(EveryKind, TypesReadBackInTheOrderOfTheirTfs) {
  const std::vector<Type> types = expectedTypes();
  EXPECT_STREQ(ddf->name, "every kind");
  EXPECT_EQ(ddf->version, 7);
  EXPECT_EQ(ddf->release, 3);
  ASSERT_EQ(ddf->n_entities, std::ssize(types));
  for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
    const Type &type = types[tfi];
    SCOPED_TRACE(type.name);
    EXPECT_EQ(ddf->typeforms[tfi], type.tf);
    EXPECT_EQ(ddf_FindTF(ddf->typeforms, ddf->n_entities, type.tf), tfi);
    EXPECT_EQ(ddf_GetTFIName(tfi), type.name);
    EXPECT_STREQ(ddf->ent_descs[tfi], type.description);
    EXPECT_EQ((ddf->ent_info[tfi] & DDF_ENTITY_HAS_POINTERS) != 0, type.has_pointers);
    ASSERT_EQ(ddf->ent_fldcnts[tfi], std::ssize(type.rows));
    EXPECT_EQ(ddf->ent_sizes[tfi] % 8, 0);

    const DdfField *records = ddf->fld_data + ddf->fld_indices[tfi];
    for (size_t i = 0; i < type.rows.size(); ++i) {
      const Row &row = type.rows[i];
      const DdfField &record = records[i];
      SCOPED_TRACE(row.path);
      EXPECT_EQ(record.type, row.type);
      EXPECT_EQ(record.flags, row.flags);
      EXPECT_EQ(record.n_dims, row.n_dims);
      EXPECT_EQ(record.field_num, static_cast<int8_t>(i));
      if (*row.path == '\0') {
        EXPECT_EQ(record.name_index, -1);
        continue;
      }
      ASSERT_GE(record.name_index, 0);
      ASSERT_LT(record.name_index, ddf->n_fld_names);
      EXPECT_STREQ(ddf->fld_names[record.name_index], row.path);

      DdfField *found = nullptr;
      int32_t number = -1;
      EXPECT_EQ(ddf_GetFieldFromName(row.path, type.tf, &found), 0);
      EXPECT_EQ(found, &record);
      EXPECT_EQ(ddf_MakeFieldNum(row.path, &number), 0);
      EXPECT_EQ(number, record.name_index);
      found = nullptr;
      EXPECT_EQ(ddf_FindTFIField(tfi, row.path, &found), 0);
      EXPECT_EQ(found, &record);
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(EveryKind, NamesMatchExactlyAndEntityNamesInEitherCase) {
  const std::pair<std::string, int32_t> entities[] = {
      {"a", kLowest},
      {"A", kLowest},
      {"a ", DDF_NO_TF},
      {"", DDF_NO_TF},
      {"LEAF", kLeaf},
      {"leaF", kLeaf},
      {"lea", DDF_NO_TF},
      {"leafs", DDF_NO_TF},
      {"eVERY", kEvery},
      {kLongName, kHighest},
      {kLongName + "zz", kHighest},
      {std::string(191, 'Z'), kHighest},
      {std::string(190, 'z'), DDF_NO_TF},
      {"\xC3\xA4", DDF_NO_TF},
      {"leaf\xFF", DDF_NO_TF},
  };
  for (const auto &[name, tf] : entities) EXPECT_EQ(ddf_GetNameTF(name.c_str()), tf) << name;

  // Field names differ in case, in what follows them and in their bytes above 0x7F. Each is
  // listed with the types that have it.
  const std::string kGrosse =
      "gr\xC3\xB6\xC3\x9F"
      "e";
  const std::pair<std::string, std::vector<int32_t>> fields[] = {
      {"mode", {kEvery}},
      {"Mode", {kEvery}},
      {"MODE", {}},
      {"mode ", {kEvery}},
      {"mode  ", {}},
      {"mod", {}},
      {"mode2", {kEvery}},
      {"mode3", {}},
      {"x", {kLeaf, kLeafToo}},
      {"X", {kHighest}},
      {"", {}},
      {"pt.", {}},
      {".x", {}},
      {"u.box", {kEvery}},
      {"box", {}},
      {kGrosse, {kEvery}},
      {"gr\xC3\x96\xC3\x9F"
       "e",
       {}},
      {kLongField, {kEvery}},
      {kLongField + "n", {}},
      {kLongField.substr(1), {}},
      {"\xFF", {}},
      {" mode", {}},
  };
  for (const auto &[name, tfs] : fields) {
    SCOPED_TRACE(name);
    int32_t number = -7;
    EXPECT_EQ(ddf_MakeFieldNum(name.c_str(), &number), tfs.empty() ? DDF_NO_MATCH : 0);
    if (tfs.empty()) {
      EXPECT_EQ(number, -7);
    }
    for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
      DdfField *by_tfi = nullptr;
      DdfField *by_tf = nullptr;
      const int in_type = std::ranges::count(tfs, ddf->typeforms[tfi]) ? 0 : DDF_NO_MATCH;
      EXPECT_EQ(ddf_FindTFIField(tfi, name.c_str(), &by_tfi), in_type) << tfi;
      EXPECT_EQ(ddf_GetFieldFromName(name.c_str(), ddf->typeforms[tfi], &by_tf), in_type) << tfi;
      EXPECT_EQ(by_tf, by_tfi);
    }
  }
  DdfField *found = nullptr;
  for (const int tfi : {-1, INT32_MIN, ddf->n_entities, INT32_MAX}) {
    EXPECT_EQ(ddf_FindTFIField(tfi, "mode", &found), DDF_NO_MATCH) << tfi;
  }
  for (const int32_t tf : {DDF_NO_TF, DDF_ANY_TF, kLeaf + 1, kLowest + 1, kHighest - 1, 0}) {
    EXPECT_EQ(ddf_GetFieldFromName("x", tf, &found), DDF_NO_MATCH) << tf;
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(EveryKind, FormsOfATypeAtEachEndOfTheTfs) {
  const std::pair<int, std::vector<int32_t>> cases[] = {
      {3, {kLeaf, kEvery, kLeafToo}},
      {-32768, {kLowest}},
      {32767, {kHighest}},
      {-1, {}},
      {0, {}},
      {4, {}},
      {65536 + 3, {}},
      {-32769, {}},
  };
  for (const auto &[type, expected] : cases) {
    int32_t count = -1;
    int32_t *tfs = &count;
    EXPECT_EQ(ddf_ExpandForms(type, &count, &tfs), 0);
    EXPECT_EQ(std::vector<int32_t>(tfs, tfs + count), expected) << type;
    EXPECT_EQ(tfs == nullptr, expected.empty());
    vyx_Free(0, tfs);
  }
}

template <typename T>
std::string bytesOf(T value) {
  return {reinterpret_cast<const char *>(&value), sizeof value};
}

TEST_F(EveryKind, DefaultsAreTheDeclaredNumbers) {
  // Computed from its text, not from a constant of the library's own.
  const double pi = std::strtod("3.14159265358979323846264338327950288", nullptr);
  const std::pair<const char *, std::string> cases[] = {
      {"short", bytesOf<int16_t>(INT16_MIN)},
      {"int", bytesOf<int32_t>(INT16_MAX)},
      {"long", bytesOf<int32_t>(-1)},
      {"float", bytesOf(static_cast<float>(pi / 4))},
      {"double", bytesOf(pi)},
      {"double0", bytesOf(0.0)},
      {"double55", bytesOf(0.0)},
      {"char", "\xFF"},
      {"fstring", std::string(1, '\0')},
      {"vstring", std::string(8, '\0')},
      {"any", std::string(8, '\0')},
      {"n", std::string(4, '\0')},
      {"size", ""},
      {"pt", ""},
      {"u", ""},
      {"leaf", ""},
      {"draw", ""},
      {"area", ""},
  };
  for (const auto &[path, bytes] : cases) {
    std::string memory(12, '.');
    EXPECT_EQ(ddf_GetFieldDefault(field(path), &memory[1]), 0);
    EXPECT_EQ(memory, std::string(".").append(bytes).append(11 - bytes.size(), '.')) << path;
  }
  std::string memory(8, '.');
  ddf_GetFieldDefault(field("x", kLeaf), memory.data());
  EXPECT_EQ(memory, bytesOf(1.0));
  ddf_GetFieldDefault(field("x", kLeafToo), memory.data());
  EXPECT_EQ(memory.substr(0, 2), bytesOf<int16_t>(INT16_MIN));
}

TEST_F(EveryKind, ValuesAttributesAndDescriptions) {
  const struct {
    const char *path;
    int32_t value;
    const char *text;
  } values[] = {
      {"short", INT16_MIN, "least"},
      {"short", INT16_MAX, "most"},
      {"short", 0, nullptr},
      {"short", INT32_MIN, nullptr},
      {"dup", 1, "one"},
      {"dup", -1, ""},
      {"dup", 0, nullptr},
      {"int", 0, nullptr},
      {"u", 0, nullptr},
  };
  for (const auto &[path, value, text] : values) {
    EXPECT_STREQ(ddf_GetFieldVdescVal(field(path), value), text) << path << " " << value;
  }

  const char *const names[] = {"red", "gr\xC3\xBCn", "", "last"};
  for (int mask = -2; mask < 40; ++mask) {
    std::string expected;
    for (int bit = 0; bit < 4; ++bit) {
      if (!(mask & 1 << bit)) continue;
      if (!expected.empty() || (mask & ((1 << bit) - 1))) expected.append(",");
      expected.append(names[bit]);
    }
    char *text = nullptr;
    EXPECT_EQ(ddf_GetFieldAttrDesc(mask, &text), 0);
    EXPECT_EQ(takeText(text), expected) << mask;
  }

  const std::pair<const char *, const char *> descriptions[] = {{"int", "An int"},
                                                                {"vstring",
                                                                 "\xC3\x9C"
                                                                 "ber"},
                                                                {"long", ""}};
  for (const auto &[path, text] : descriptions) {
    const DdfField *record = field(path);
    ASSERT_GE(record->desc_index, 0);
    ASSERT_LT(record->desc_index, ddf->n_fld_descs);
    EXPECT_STREQ(ddf->fld_descs[record->desc_index], text) << path;
  }
  EXPECT_EQ(field("long")->since, 102);
  EXPECT_EQ(field("int")->since, 0);
  EXPECT_EQ(field("char")->modifiers, uint32_t{DDF_MOD_DEFAULT | DDF_MOD_ATTR | DDF_MOD_RANGE});
  EXPECT_EQ(field("strict")->modifiers, uint32_t{DDF_MOD_REFTYPE});
}

TEST_F(EveryKind, PointersReferToWhatTheyDeclare) {
  const std::pair<std::pair<const char *, int32_t>, std::vector<int32_t>> cases[] = {
      {{"any", kEvery}, {kLowest, kLeaf, kEvery, kLeafToo, kHighest, DDF_NO_TF, DDF_ANY_TF, 0}},
      {{"strict", kEvery}, {kLowest, kHighest}},
      {{"optional", kEvery}, {kLeaf, DDF_NO_TF}},
      {{"next", kLeaf}, {kLeaf, kLeafToo, DDF_NO_TF}},
  };
  for (const auto &[where, expected] : cases) {
    const DdfField *record = field(where.first, where.second);
    std::vector<int32_t> allowed;
    for (const int32_t tf :
         {kLowest, kLeaf, kEvery, kLeafToo, kHighest, DDF_NO_TF, DDF_ANY_TF, 0}) {
      if (ddf_CheckFieldReftype(record, tf)) allowed.push_back(tf);
    }
    EXPECT_EQ(allowed, expected) << where.first;
  }
}

TEST_F(EveryKind, ArraysFindTheCountsThatSizeThem) {
  const std::pair<const char *, const char *> cases[] = {
      {"knots", "n"},     {"rows", "m"},      {"items", "n"},    {"computed", nullptr},
      {"bytes", nullptr}, {"block", nullptr}, {"grid", nullptr},
  };
  int expected_errors = 0;
  for (const auto &[path, count] : cases) {
    DdfField *found = nullptr;
    EXPECT_EQ(ddf_GetPFixedCount(kEvery, field(path), &found), count ? 0 : DDF_FIELD_NOT_FOUND);
    EXPECT_EQ(found, count ? field(count) : nullptr) << path;
    expected_errors += count ? 0 : 1;
    EXPECT_EQ(ddf_GetPFixedCount(kLeaf, field(path), &found), DDF_FIELD_NOT_FOUND);
    ++expected_errors;
  }
  EXPECT_EQ(std::ssize(takeErrors()), expected_errors);
}

TEST_F(EveryKind, UnionTagsCountTheRecordsOfTheirMembers) {
  const std::pair<const char *, int> by_name[] = {
      {"i", 0},  {"u.i", 0}, {"box", 1}, {"x.y.side", 2}, {"inner", 3}, {"c", 4},     {"t", 7},
      {"u", -1}, {"", -1},   {"T", -1},  {"t ", -1},      {"u.", -1},   {"box.", -1}, {"pt", -1},
  };
  int32_t tag = 99;
  for (const auto &[name, expected] : by_name) {
    EXPECT_EQ(ddf_GetUnionTypeByName(field("u"), name, &tag), expected < 0 ? DDF_NO_MATCH : 0);
    EXPECT_EQ(tag, expected) << name;
  }
  const std::pair<int, int> by_type[] = {
      {DDF_TYPE_INT, 0},
      {DDF_TYPE_STRUCT, 1},
      {DDF_TYPE_DOUBLE, 2},
      {DDF_TYPE_UNION, 3},
      {DDF_TYPE_CHAR, 4},
      {DDF_TYPE_FSTRING, 7},
      {DDF_TYPE_SHORT, -1},
      {DDF_TYPE_ENDSTRUCT, -1},
      {DDF_TYPE_ENDENT, -1},
      {0, -1},
      {-1, -1},
  };
  for (const auto &[type, expected] : by_type) {
    EXPECT_EQ(ddf_GetUnionTypeByType(field("u"), type, &tag), expected < 0 ? DDF_NO_MATCH : 0);
    EXPECT_EQ(tag, expected) << type;
  }
  EXPECT_EQ(ddf_GetUnionTypeByName(field("u.box.inner"), "c", &tag), 0);
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(ddf_GetUnionTypeByName(field("u.box.inner"), "t", &tag), DDF_NO_MATCH);
  EXPECT_EQ(ddf_GetUnionTypeByType(field("u.box.inner"), DDF_TYPE_FSTRING, &tag), DDF_NO_MATCH);
  EXPECT_THAT(takeErrors(), IsEmpty());

  for (const char *path : {"u.box", "pt", "pts", "items", "n", "leaf"}) {
    tag = 99;
    EXPECT_EQ(ddf_GetUnionTypeByName(field(path), "c", &tag), DDF_NOT_UNION_TYPE);
    EXPECT_EQ(ddf_GetUnionTypeByType(field(path), DDF_TYPE_CHAR, &tag), DDF_NOT_UNION_TYPE);
    EXPECT_EQ(tag, 99);
  }
  EXPECT_EQ(std::ssize(takeErrors()), 12);
}

int32_t wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

TEST_F(EveryKind, LetFieldsComputeFromTheCounts) {
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -7, -1, 0, 1, 2, 7, 46341, INT32_MAX};
  std::array<int32_t, 128> counters{};
  ddf__Counters = counters.data();
  for (const int32_t n : extremes) {
    for (const int32_t m : extremes) {
      counters.fill(0x5A5A5A5A);
      counters[-field("n")->dims[0].a] = n;
      counters[-field("m")->dims[0].a] = m;
      const int64_t difference = int64_t{n} - 7;
      const std::pair<const char *, int32_t> cases[] = {
          {"size", wrapped(int64_t{wrapped(int64_t{n} * 2)} + m)},
          {"ratio", m == 0 ? 0 : wrapped(int64_t{wrapped(difference)} / m)},
          {"same", m},
      };
      for (const auto &[path, expected] : cases) {
        const DdfField *let = field(path);
        int32_t value = 12345;
        EXPECT_EQ(ddf__ComputeLet(ddf->opcodes + let->first_opcode, &value), 0);
        EXPECT_EQ(value, expected) << path << " " << n << " " << m;
        EXPECT_EQ(counters[-let->dims[0].a], expected);
      }
    }
  }
  ddf__Counters = nullptr;
}

/// A table of texts as the file holds it: the entries, each `stride` bytes with the address of its
/// text at `at`, then as many bytes as the last text reaches, with offsets in place of addresses.
std::vector<char> textTable(const void *section, int count, size_t stride, size_t at) {
  const char *base = static_cast<const char *>(section);
  const auto text_of = [&](int i) {
    const char *text = nullptr;
    std::memcpy(&text, base + i * stride + at, sizeof text);
    return text;
  };
  size_t size = count * stride;
  for (int i = 0; i < count; ++i) {
    size = std::max<size_t>(size, text_of(i) - base + std::strlen(text_of(i)) + 1);
  }
  std::vector<char> bytes(base, base + (count > 0 ? size : 0));
  for (int i = 0; i < count; ++i) {
    const uint64_t offset = text_of(i) - base;
    std::memcpy(&bytes[i * stride + at], &offset, sizeof offset);
  }
  return bytes;
}

template <typename T>
std::vector<char> arrayOf(const T *elements, int64_t count) {
  const char *first = reinterpret_cast<const char *>(elements);
  return {first, first + std::max<int64_t>(count, 0) * sizeof(T)};
}

/// The file that a loaded DDF came from, by a reading of its own: the sizes of the sections follow
/// from the counts and from what the field records refer to.
std::string fileOf(const DdfRecord &ddf) {
  const auto texts = [](const char *const *entries, int count) {
    return textTable(entries, count, sizeof *entries, 0);
  };
  int64_t n_records = 0;
  int64_t n_reftypes = 0;
  int64_t n_steps = 0;
  int64_t n_subents = 0;
  for (int tfi = 0; tfi < ddf.n_entities; ++tfi) {
    n_records = std::max<int64_t>(n_records, ddf.fld_indices[tfi] + ddf.ent_fldcnts[tfi]);
  }
  for (int64_t i = 0; i < n_records; ++i) {
    const DdfField &field = ddf.fld_data[i];
    if (field.type == DDF_TYPE_PTR) {
      n_reftypes = std::max<int64_t>(n_reftypes, field.first_reftype + field.n_reftypes);
    } else if (field.type == DDF_TYPE_LET) {
      int64_t step = field.first_opcode;
      while (ddf.opcodes[step].op != DDF_OP_END) ++step;
      n_steps = std::max(n_steps, step + 1);
    } else if (field.type == DDF_TYPE_SUBENT) {
      n_subents = std::max<int64_t>(n_subents, field.default_key + 1);
    }
  }
  const std::pair<const char *, std::vector<char>> sections[] = {
      {"attr_names", texts(ddf.attr_names, ddf.n_attrs)},
      {"ptr_data", arrayOf(ddf.ptr_data, n_reftypes)},
      {"vdescs", textTable(ddf.vdescs, ddf.n_vdescs, sizeof(DdfVdesc), offsetof(DdfVdesc, text))},
      {"opcodes", arrayOf(ddf.opcodes, n_steps)},
      {"typeforms", arrayOf(ddf.typeforms, ddf.n_entities)},
      {"fld_names", texts(ddf.fld_names, ddf.n_fld_names)},
      {"fld_descs", texts(ddf.fld_descs, ddf.n_fld_descs)},
      {"fld_data", arrayOf(ddf.fld_data, n_records)},
      {"fld_indices", arrayOf(ddf.fld_indices, ddf.n_entities)},
      {"ent_names", texts(ddf.ent_names, ddf.n_entities)},
      {"ent_fldcnts", arrayOf(ddf.ent_fldcnts, ddf.n_entities)},
      {"ent_descs", texts(ddf.ent_descs, ddf.n_entities)},
      {"ent_sizes", arrayOf(ddf.ent_sizes, ddf.n_entities)},
      {"ent_info", arrayOf(ddf.ent_info, ddf.n_entities)},
      {"subent_tfis", arrayOf(ddf.subent_tfis, n_subents)},
  };

  DdfRecord image = ddf;
  for (const DdfSectionDef &section : ddf__Sections) {
    std::memset(reinterpret_cast<char *>(&image) + section.slot, 0, sizeof(void *));
  }
  std::string bytes;
  const DdfFileHeader header = {DDF_SIGNATURE, DDF_FORMAT_VERSION, std::size(sections)};
  bytes.append(reinterpret_cast<const char *>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char *>(&image), sizeof image);
  for (const auto &[name, data] : sections) {
    DdfSectionHeader section{{}, static_cast<int32_t>(data.size())};
    std::strcpy(section.name, name);
    bytes.append(reinterpret_cast<const char *>(&section), sizeof section);
    bytes.append(data.begin(), data.end());
  }
  return bytes;
}

TEST_F(EveryKind, WritesBackToTheSameBytes) {
  const std::string bytes = file.bytes();
  EXPECT_EQ(fileOf(*ddf), bytes);
  // And what was written back loads to the same again.
  EXPECT_EQ(fileOf(*loadDdf(fileOf(*ddf))), bytes);
}

}  // namespace
}  // namespace vyx::testkit
