/*
 * Checks that ddf_LoadDDF accepts a well-formed DDF file and refuses a damaged one with the
 * expected code and a null record. Many tests start from sample(), whose records the Record enum
 * numbers, alter its header, counts or sections, write the bytes to the fixture's directory and
 * load them from there. Tables of Change objects pair such edits with their source text, so a
 * failing row can be told from the others. The last tests build small schemas that reach the
 * limits on nesting and on repeating empty elements.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

/// The records of sample(), in order.
enum Record {
  // clang-format off
  kN, kSize, kMode, kLabel, kGrid, kValues, kOwner,
  // A structure takes one record for itself, one for each member and one that closes it: items is
  // 7, its members are 8 and 9, its end is 10.
  kItems, kItemName, kItemMark, kItemsEnd,
  kPairs, kPairLow, kPairHigh, kPairsEnd,
  // A nested structure closes inside its parent, so the end of box is 19 and the end of choice is
  // 20.
  kChoice, kChoiceInt, kChoiceBox, kChoiceBoxSide, kChoiceBoxEnd, kChoiceEnd,
  kPart, kNote, kLast, kEnd,
  // The second entity follows the end of the first without a gap. kPartEnd is 26, the last record,
  // so kPartEnd + 1 is the first index beyond the table.
  kPartId, kPartEnd,
  // clang-format on
};

// Builds the file that the tables of changes start from. Adding, removing or moving a field here
// shifts the records behind it, and Record has to follow, because the changes address records by
// those numbers.
SchemaFile sample() {
  SchemaBuilder schema("sample", 2, 7);
  schema.attributes({"hidden"});
  schema.entity(
      "whole", 1,
      {
          countField("n"),
          letField("size", Expr("n") * 2),
          intField("mode").values({{3, "three"}}).described("Mode"),
          fstringField("label", 4),
          intField("grid").array(2, 3),
          doubleField("values").array(Expr("n") + "size"),
          ptrField("owner").refersTo({1}),
          structField("items", {vstringField("name"), doubleField("mark")}).array("n"),
          structField("pairs", {intField("low"), intField("high")}).array(2),
          unionField("choice", {intField("int"), structField("box", {doubleField("side")})}),
          subentField("part", 2),
          vstringField("note"),
          doubleField("last"),
      },
      "The whole");
  schema.entity("part", 2, {doubleField("id")});
  return schema.file();
}

class Load : public LibraryTest {
 protected:
  // Writes the bytes as test.ddf, loads them and returns the result code. It also holds the loader
  // to two rules: the pointer comes back null exactly when the code is not 0, and a failure
  // reports its code once while a success reports nothing.
  int load(const std::string &bytes) {
    // Starting from a non-null pointer shows that a failing load sets it to null itself; from a
    // null start the check would pass even if the loader never touched it.
    DdfRecord unset;
    DdfRecord *ddf = &unset;
    const int result = ddf_LoadDDF(0, dir.write("test.ddf", bytes).c_str(), &ddf);
    EXPECT_EQ(ddf == nullptr, result != 0);
    EXPECT_EQ(takeErrors(), result ? std::vector{result} : std::vector<int>{});
    freeDdf(ddf);
    return result;
  }

  int load(const SchemaFile &file) { return load(file.bytes()); }
  int load(const SchemaBuilder &schema) { return load(schema.bytes()); }
};

/// A change to a file, named by its own source text.
struct Change {
  const char *source;
  // A plain function pointer is enough, because the lambdas made by CHANGE capture nothing.
  void (*apply)(SchemaFile &);

  // Takes the file by value, so the edit lands in a copy and the caller's file keeps its contents.
  SchemaFile operator()(SchemaFile file) const {
    apply(file);
    return file;
  }
};

// Variadic so that commas in the edit survive, whether they join two assignments or separate the
// values of a braced list. The # operator takes the text before macro expansion, so messages show
// constants by name.
#define CHANGE(...)                                   \
  Change {                                            \
#__VA_ARGS__, [](SchemaFile & f) { __VA_ARGS__; } \
  }

TEST_F(Load, ReadsAWriteProtectedFileAndLeavesItAlone) {
  const std::string bytes = sample().bytes();
  const std::string path = dir.write("sample.ddf", bytes);
  // With read permission alone, a loader that opened the file for writing would normally be turned
  // away.
  std::filesystem::permissions(toPath(path), std::filesystem::perms::owner_read);
  DdfRecord *ddf = nullptr;
  ASSERT_EQ(ddf_LoadDDF(-1, path.c_str(), &ddf), 0);
  keepDdf(ddf);
  std::filesystem::permissions(toPath(path), std::filesystem::perms::owner_all);

  EXPECT_EQ(readFile(path), bytes);
  // Loading does not select the schema; whoever wants to query it assigns ddf__Current.
  EXPECT_EQ(ddf__Current, nullptr);
  EXPECT_STREQ(ddf->name, "sample");
  EXPECT_STREQ(ddf->ent_names[1], "part");
  EXPECT_STREQ(ddf->ent_descs[0], "The whole");
  EXPECT_STREQ(ddf->vdescs[0].text, "three");
  EXPECT_EQ(ddf->vdescs[0].value, 3);
}

TEST_F(Load, PutsEachSectionInItsSlotAndTheLastOfANameWins) {
  // Byte offsets of the pointers within DdfRecord, for 8-byte pointers. Read as an array of
  // pointers, the record has attr_names at element 208 / 8 = 26.
  const std::pair<const char *, int> slots[] = {
      {"attr_names", 208},     {"attr_masks", 216},    {"ptr_data", 232},    {"ptr_names", 240},
      {"ptr_counts", 248},     {"ptr_indices", 256},   {"vdescs", 272},      {"opcodes", 288},
      {"typeforms", 312},      {"fld_names", 328},     {"fld_descs", 344},   {"fld_data", 352},
      {"fld_indices", 360},    {"ent_names", 368},     {"ent_fldcnts", 376}, {"ent_descs", 384},
      {"ent_uattrs", 392},     {"ent_sizes", 400},     {"ent_info", 408},    {"subent_tfis", 424},
      {"sub_super_data", 432}, {"supertype_tfs", 440}, {"subtype_tfs", 448}};
  SchemaFile file;
  // An address stored in a file means nothing after loading. With no attr_masks section to replace
  // it, the loader has to clear it.
  file.record.attr_masks = &file;
  EXPECT_EQ(loadDdf(file.bytes())->attr_masks, nullptr);

  for (const auto &[name, slot] : slots) {
    // Two sections share each name: first 40000 bytes of x, then the name itself with its
    // terminator. Reading the name back through the slot shows that the later section won.
    file.sections.push_back({name, std::vector<char>(40000, 'x')});
    file.sections.push_back({name, {name, name + std::strlen(name) + 1}});
  }
  auto *const *pointers = reinterpret_cast<const char *const *>(loadDdf(file.bytes()));
  for (const auto &[name, slot] : slots) EXPECT_STREQ(pointers[slot / 8], name);
}

TEST_F(Load, TellsWhatIsWrongWithAHeader) {
  DdfRecord *ddf = nullptr;
  EXPECT_EQ(ddf_LoadDDF(0, dir.path("absent").c_str(), &ddf), DDF_OPEN_ERR);
  EXPECT_THAT(takeErrorText(), HasSubstr("Error opening DDF file " + dir.path("absent") + ".\n"));

  // Overwrites as many bytes as the patch is long, so the file keeps its length and whatever lies
  // behind the patch keeps its offset.
  const auto patched = [](size_t offset, std::string_view patch) {
    return sample().bytes().replace(offset, patch.size(), patch);
  };
  // Changing bytes 19 to 26 has no effect, while a change to byte 18 is refused in the next line:
  // the comparison of the identifier ends there.
  EXPECT_EQ(load(patched(19, "anything")), 0);
  EXPECT_EQ(load(patched(18, "2")), DDF_ID_ERR);
  EXPECT_EQ(load(patched(0, std::string(32, 'V'))), DDF_ID_ERR);
  EXPECT_EQ(load(patched(32, "\145")), DDF_VERSION_ERR);
  // Section entries begin at offset 492 with a name of 32 bytes. Filling all of them leaves no
  // terminator.
  EXPECT_EQ(load(patched(492, std::string(32, 'a'))), DDF_READ_ERR);
  // The size follows the name. As a little-endian 32-bit number these bytes are INT32_MAX, far
  // more than the file holds; the next patch makes them -1.
  EXPECT_EQ(load(patched(492 + 32, "\377\377\377\177")), DDF_READ_ERR);
  EXPECT_EQ(load(patched(492 + 32, "\377\377\377\377")), DDF_READ_ERR);
}

TEST_F(Load, RefusesAFileThatEndsEarly) {
  const std::string bytes = sample().bytes();
  // The cuts leave nothing at all, stop three bytes after the version starts at 32, stop one byte
  // short of the sections at 492, stop inside the first section's name, and drop only the last
  // byte.
  for (const size_t size : {size_t{0}, size_t{35}, size_t{491}, size_t{500}, bytes.size() - 1}) {
    EXPECT_EQ(load(bytes.substr(0, size)), DDF_READ_ERR) << size;
    EXPECT_EQ(readFile(dir.path("test.ddf")).size(), size);
  }
}

TEST_F(Load, NeedsTheWholeOfEverySectionThatIsReferredTo) {
  // The loop's reference to the member keeps the temporary SchemaFile alive until the loop ends.
  for (const auto &section : sample().sections) {
    SchemaFile file = sample();
    file.section(section.name).pop_back();
    EXPECT_EQ(load(file), DDF_READ_ERR) << section.name;
    file.remove(section.name);
    EXPECT_EQ(load(file), DDF_READ_ERR) << section.name;
  }
}

TEST_F(Load, RefusesReferencesToNothing) {
  // These edits make counts, indices and counter numbers lead outside their tables, or put a table
  // out of order. Part begins at record 25, so a field count of 3 would reach record 27, past the
  // last one. Counters are written as negative numbers, and -128 is refused here while -127 is
  // accepted further down. A typeform of 3 in entry 0 would stand ahead of the 2 in entry 1.
  const Change changes[] = {
      CHANGE(std::ranges::fill(f.record.name, 'x')),
      CHANGE(f.record.n_entities = -1),
      CHANGE(f.record.n_attrs = INT32_MAX),
      CHANGE(f.at<uint64_t>("fld_names", 0) = f.section("fld_names").size()),
      CHANGE(f.at<int64_t>("vdescs", 1) = -1),
      CHANGE(f.at<int32_t>("typeforms", 0) = 3),
      CHANGE(f.at<int16_t>("fld_indices", 1) = -1),
      CHANGE(f.at<int16_t>("fld_indices", 1) = kPartEnd + 1),
      CHANGE(f.at<int16_t>("ent_fldcnts", 1) = 3),
      CHANGE(f.at<int16_t>("ent_fldcnts", 1) = -1),
      CHANGE(f.field(kPartEnd).type = DDF_TYPE_DERIVED),
      CHANGE(f.field(kLast).type = 20),
      CHANGE(f.field(kLast).type = -1),
      CHANGE(f.field(kLast).name_index = f.record.n_fld_names),
      CHANGE(f.field(kEnd).name_index = -2),
      CHANGE(f.field(kMode).desc_index = 2),
      CHANGE(f.field(kMode).n_vdescs = 2),
      CHANGE(f.field(kMode).vdesc_start = -1),
      CHANGE(f.field(kOwner).first_reftype = 1),
      CHANGE(f.field(kValues).n_dims = 5),
      CHANGE(f.field(kValues).n_dims = -1),
      CHANGE(f.field(kValues).dims[0].b = -128),
      CHANGE(f.field(kItems).dims[0].a = -128),
      CHANGE(f.field(kN).dims[0].a = 1),
      CHANGE(f.field(kN).dims[0].a = -128),
      CHANGE(f.field(kLabel).n_dims = 0),
      CHANGE(f.field(kLabel).dims[0].a = 0),
      CHANGE(f.field(kSize).first_opcode = 2),
      CHANGE(f.at<DdfLetOp>("opcodes", 0).a = -128),
      CHANGE(f.at<DdfLetOp>("opcodes", 0).dest = 1),
      CHANGE(f.at<DdfLetOp>("opcodes", 1) = f.at<DdfLetOp>("opcodes", 0)),
      CHANGE(f.field(kPart).default_key = 1),
      CHANGE(f.at<int16_t>("subent_tfis", 0) = 2),
      // Queries find what follows a derived field, although no traversal does.
      CHANGE(f.field(kN).type = DDF_TYPE_DERIVED, f.field(kChoice).vdesc_start = 99),
  };
  for (const Change &change : changes) {
    EXPECT_EQ(load(change(sample())), DDF_READ_ERR) << change.source;
  }
}

TEST_F(Load, RefusesFieldsThatLeaveTheirPlace) {
  // An offset is the padding after a field, not its position. In a structure's record default_key
  // is the size and vdesc_start the distance to the end record: pairs needs 14 - 11 = 3, so 0 and
  // kChoiceEnd - kPairs = 9 are refused. Four dimensions of 256 * 256 multiply to 2^64, which
  // wraps to 0 in 64-bit arithmetic, so checking only the final product would miss them.
  const Change changes[] = {
      CHANGE(--f.at<uint16_t>("ent_sizes", 0)),
      CHANGE(f.field(kPartId).type = DDF_TYPE_METHOD, f.at<uint16_t>("ent_sizes", 1) = 23),
      CHANGE(f.field(kNote).offset = 1),
      CHANGE(f.field(kNote).offset = -1),
      CHANGE(f.field(kPairsEnd).offset = 1),
      CHANGE(f.field(kPairsEnd).offset = -1),
      CHANGE(f.field(kItemMark).offset = -1),
      CHANGE(f.field(kItems).offset = -4, f.field(kNote).type = DDF_TYPE_DOUBLE),
      CHANGE(f.field(kPart).offset = -1),
      CHANGE(f.field(kPairsEnd).first_reftype = -1),
      CHANGE(f.field(kGrid).dims[1].a = 4),
      CHANGE(f.field(kGrid).dims[1].a = -1),
      CHANGE(f.field(kGrid).dims[1] = {0, 1, DDF_OP_SUBTRACT, 0}),
      CHANGE(f.field(kGrid).n_dims = 4,
             std::ranges::fill(f.field(kGrid).dims, DdfDimExpr{256, 256, DDF_OP_MULTIPLY, 0})),
      CHANGE(f.field(kItems).flags = DDF_FLAG_ARRAY),
      CHANGE(--f.field(kItems).default_key),
      CHANGE(f.field(kItemMark).offset = 1),
      CHANGE(--f.field(kChoice).default_key),
      CHANGE(++f.field(kChoice).first_opcode),
      CHANGE(f.field(kChoice).first_opcode = -1),
      // A tag can select the member of a structure that itself has no elements.
      CHANGE(f.field(kChoiceBox).n_dims = 1, f.field(kChoiceBox).flags = DDF_FLAG_FIXED,
             f.field(kChoice).default_key = 12),
      CHANGE(--f.field(kPart).vdesc_start),
      CHANGE(f.at<int16_t>("subent_tfis", 0) = 0),
      CHANGE(f.field(kPairs).vdesc_start = 0),
      CHANGE(f.field(kPairs).vdesc_start = kChoiceEnd - kPairs),
      CHANGE(f.field(kPairHigh).type = DDF_TYPE_DERIVED, --f.field(kPairs).vdesc_start),
      CHANGE(f.field(kLast).type = DDF_TYPE_ENDSTRUCT),
      // The pointer `note` would lie elsewhere once `items` has elements.
      CHANGE(f.field(kItems).offset = 4, f.at<uint16_t>("ent_sizes", 0) += 4),
      CHANGE(f.field(kItems).offset = 4, f.field(kNote).type = DDF_TYPE_DOUBLE),
  };
  for (const Change &change : changes) {
    EXPECT_EQ(load(change(sample())), DDF_READ_ERR) << change.source;
  }

  // Defaults clear the whole of a union, beyond its largest member too.
  SchemaFile last_union =
      SchemaBuilder().entity("e", 1, {intField("x"), unionField("u", {shortField("s")})}).file();
  EXPECT_EQ(load(last_union), 0);
  // The union now claims 8 bytes more than the entity has, although its member still fits. Growing
  // the entity by the same 8 bytes makes the file loadable again.
  last_union.field(1).default_key += 8;
  EXPECT_EQ(load(last_union), DDF_READ_ERR);
  last_union.at<uint16_t>("ent_sizes", 0) += 8;
  EXPECT_EQ(load(last_union), 0);
}

TEST_F(Load, AcceptsWhatIsOddButSafe) {
  // Odd values pass where nothing depends on them, such as operands of an unknown operator or
  // dimensions past n_dims. Entity 1 may start at kLast, because records 23 and 24 are a double
  // and an end, just like its own 25 and 26.
  const Change changes[] = {
      CHANGE(f.record.pad6 = f.record.reserved2 = f.record.n_ptr_names = -1),
      CHANGE(f.sections.push_back({"ptr_names", std::vector<char>(12, 'x')}),
             f.record.n_ptr_names = 9),
      CHANGE(f.remove("fld_descs"), f.record.n_fld_descs = 0),
      CHANGE(f.field(kN).dims[0].a = 0),
      CHANGE(f.remove("attr_names"), f.record.n_attrs = 0),
      CHANGE(f.remove("vdescs"), f.field(kMode).n_vdescs = 0),
      CHANGE(f.remove("opcodes"), f.field(kSize).type = DDF_TYPE_INT),
      CHANGE(f.remove("ptr_data"), f.field(kOwner).flags = DDF_FLAG_REFANY),
      CHANGE(f.section("fld_data").resize(5000, '\177')),
      CHANGE(f.section("opcodes").resize(60, DDF_OP_ADD)),
      CHANGE(f.at<DdfLetOp>("opcodes", 0) = {-999, -999, 99, '?'}),
      CHANGE(f.at<int16_t>("fld_indices", 1) = kLast),
      CHANGE(f.field(kLast).name_index = -1, f.field(kLast).desc_index = 999),
      CHANGE(f.field(kLast).desc_index = -1),
      CHANGE(f.field(kLast).offset = 127, f.field(kLast).vdesc_start = -9),
      CHANGE(f.field(kValues).dims[0] = {-127, 0, DDF_OP_DIVIDE, 0}),
      CHANGE(f.field(kValues).dims[0] = {-999, -999, '?', 0}),
      CHANGE(f.field(kGrid).dims[0].b = f.field(kGrid).dims[2].a = -999),
      CHANGE(f.field(kMode).type = DDF_TYPE_DERIVED, f.at<uint16_t>("ent_sizes", 0) = 32),
      // Padding at the end of an element may also stand in the end record.
      CHANGE(f.field(kPairHigh).type = DDF_TYPE_SHORT, f.field(kPairsEnd).offset = 2),
      // Padding may be negative if nothing follows it, or if other padding makes up for it.
      CHANGE(f.field(kChoiceInt).offset = -4,
             f.field(kChoiceBox).offset = f.field(kLast).offset = -8),
      CHANGE(f.field(kPairs).offset = -4, f.field(kPairsEnd).first_reftype += 4),
      // Numbers alone may move with the length of an array.
      CHANGE(f.field(kItems).offset = 4, f.field(kNote).type = DDF_TYPE_FLOAT),
  };
  for (const Change &change : changes) EXPECT_EQ(load(change(sample())), 0) << change.source;
}

TEST_F(Load, LimitsNesting) {
  const auto structures = [](int depth) {
    FieldDecl field = intField("x");
    // Wraps x from the inside out. The innermost layer is a union, for i = 0, and the kinds then
    // alternate, so both count towards the limit of 10.
    for (int i = 0; i < depth; ++i) field = (i % 2 ? structField : unionField)("s", {field});
    return SchemaBuilder().entity("nest", 1, {field});
  };
  EXPECT_EQ(load(structures(10)), 0);
  EXPECT_EQ(load(structures(11)), DDF_READ_ERR);

  // Step 1 gives a contained type a lower typeform than its container, step -1 a higher one, so
  // the limit is tried with the table in either order.
  for (const int step : {1, -1}) {
    SchemaBuilder chain;
    chain.entity("leaf", 0, {intField("x")});
    for (int i = 1; i <= 64; ++i)
      chain.entity("link", i * step, {subentField("s", (i - 1) * step)});
    EXPECT_EQ(load(chain), 0);
    // Link 65 is added to the same builder that held links 1 to 64, so this load has to come after
    // the one that succeeds.
    EXPECT_EQ(load(chain.entity("link", 65 * step, {subentField("s", 64 * step)})), DDF_READ_ERR);
  }
}

TEST_F(Load, RefusesEndlessRepetitionOfNothing) {
  const auto of = [](const FieldDecl &field) { return SchemaBuilder().entity("e", 1, {field}); };
  // 255 * 255 = 65025 one-byte elements still fit in a 16-bit entity size.
  EXPECT_EQ(load(of(structField("s", {charField("c")}).array(255, 255))), 0);
  EXPECT_EQ(load(of(structField("s", {}).array(9))), 0);
  // Empty elements take no space, so the entity's size puts no bound on these 900,000,000
  // repetitions.
  EXPECT_EQ(load(of(structField("s", {}).array(30000, 30000))), DDF_READ_ERR);
  EXPECT_EQ(load(of(structField("s", {}).unsized())), DDF_READ_ERR);

  // Each of 60 types holds the next one twice.
  SchemaBuilder schema;
  schema.entity("leaf", 60, {});
  for (int i = 0; i < 60; ++i) schema.entity("e", i, {subentField("a", 60), subentField("b", 60)});
  SchemaFile file = schema.file();
  // Entity e owns entries 2e and 2e + 1, and both become e + 1: entries 0 and 1 name type 1,
  // entries 118 and 119 name the leaf, 60. A full walk would reach the leaf 2^60 times, although
  // 61 levels are within the nesting limit tested above.
  for (int i = 0; i < 120; ++i) file.at<int16_t>("subent_tfis", i) = i / 2 + 1;
  EXPECT_EQ(load(file), DDF_READ_ERR);
}

}  // namespace
}  // namespace vyx::testkit
