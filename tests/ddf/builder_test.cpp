// The schema builder against real structs and against the file format, in plain numbers, so that
// it cannot share a mistake with the loader.

#include <cstddef>
#include <cstring>
#include <map>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

class Builder : public LibraryTest {};

struct Part {
  int32_t id;
  char grade;
};

// Mixes sizes and alignments so that nearly each field needs padding before or after it. The order
// must match the schema in LaysFieldsOutAsTheCompilerDoes.
struct Everything {
  int64_t header[3];
  char initial;
  double weight;
  char label[5];
  int16_t grid[2][3];
  int32_t n;
  struct Item {
    char *name;
    char mark;
  } * items;
  char flag;
  struct Pair {
    char low;
    int16_t high;
    char more;
  } pairs[3];
  int32_t twice;
  struct Choice {
    int16_t tag;
    union {
      char text[9];
      double number;
    } as;
  } choices[2];
  Part part;
  char names[2][3];
  double **rows;
  float last;
};

/// Where each outermost field starts, by the advances that its records state.
std::map<std::string, size_t> positionsOf(const DdfRecord &ddf, const DdfField *field) {
  std::map<std::string, size_t> positions;
  // Starts behind the three int64_t of the header, which the records do not describe.
  for (size_t position = 24; field->type != DDF_TYPE_ENDENT; ++field) {
    positions[ddf.fld_names[field->name_index]] = position;
    size_t size = ddf__FldData[field->type].size;
    // Structures and subentities have no fixed size by type; their records carry the size of one
    // element, each in a different member.
    if (field->type == DDF_TYPE_STRUCT) size = field->default_key;
    if (field->type == DDF_TYPE_SUBENT) size = field->vdesc_start;
    for (int i = 0; i < field->n_dims; ++i) size *= field->dims[i].a;
    // Has to follow the multiplication: whatever the dimensions, a pointer takes 8 bytes in the
    // entity.
    if (field->flags & (DDF_FLAG_PTRFIXED | DDF_FLAG_VARIABLE)) size = 8;
    // The offset is the padding up to the next field: initial at 24 takes 1 byte and states 7, so
    // weight starts at 32.
    position += size + field->offset;
    if (field->type == DDF_TYPE_STRUCT) {
      // Jumps over the members to the record that closes the structure, which states the rest of
      // the advance. The loop's own increment then moves to the next outer field.
      field += field->vdesc_start;
      position += field->offset + field->first_reftype;
    }
  }
  return positions;
}

TEST_F(Builder, LaysFieldsOutAsTheCompilerDoes) {
  SchemaBuilder schema;
  // Declared first, yet everything is found at index 0 below, because its type number is lower.
  schema.entity("part", 2, {intField("id"), charField("grade")});
  schema.entity(
      "everything", 1,
      {
          charField("initial"),
          doubleField("weight"),
          fstringField("label", 5),
          shortField("grid").array(2, 3),
          countField("n"),
          structField("items", {vstringField("name"), charField("mark")}).array("n"),
          charField("flag"),
          structField("pairs", {charField("low"), shortField("high"), charField("more")}).array(3),
          letField("twice", Expr("n") * 2),
          unionField("choices", {fstringField("text", 9), doubleField("number")}).array(2),
          subentField("part", 2),
          fstringField("names", 3).array(2),
          doubleField("rows").array("twice", 3),
          floatField("last"),
      });
  // ddf_FindTFIField takes no schema argument, so the loaded one has to be current before the
  // lookups below.
  ddf__Current = schema.load();

#define AT(name) \
  { #name, offsetof(Everything, name) }
  const std::map<std::string, size_t> expected = {
      AT(initial), AT(weight), AT(label),   AT(grid), AT(n),     AT(items), AT(flag),
      AT(pairs),   AT(twice),  AT(choices), AT(part), AT(names), AT(rows),  AT(last)};
  EXPECT_EQ(positionsOf(*ddf__Current, ddf__Current->fld_data), expected);
  // Also covers the padding at the end, which no field position shows: last ends at 172, and the
  // size is 176.
  EXPECT_EQ(ddf__Current->ent_sizes[0], sizeof(Everything));

  const auto field = [](const char *name) {
    DdfField *found = nullptr;
    EXPECT_EQ(ddf_FindTFIField(0, name, &found), 0);
    return *found;
  };
  EXPECT_EQ(field("items").default_key, sizeof(Everything::Item));
  // The char follows an 8-byte pointer, and 7 bytes fill the element up to 16.
  EXPECT_EQ(field("items.mark").offset, 7);
  EXPECT_EQ(field("pairs.low").offset, 1);
  EXPECT_EQ(field("pairs.more").offset, 1);
  // The tag takes 2 bytes and the union is aligned to 8, so the gap between them is 6.
  EXPECT_EQ(field("choices").first_opcode + 2, offsetof(Everything::Choice, as));
  EXPECT_EQ(field("part").vdesc_start, sizeof(Part));
}

// Copies the bytes because a number in the file need not be aligned for its type. Only the first
// byte's offset is checked, by at().
template <typename T>
T at(const std::string &bytes, size_t offset) {
  T value;
  std::memcpy(&value, &bytes.at(offset), sizeof value);
  return value;
}

std::map<std::string, std::string> sectionsOf(const std::string &file) {
  std::map<std::string, std::string> sections;
  // The sections follow one another from here, each with 36 bytes in front: a name that ends at a
  // NUL, and at 32 the size of the data.
  size_t offset = 492;
  for (int i = 0; i < at<int16_t>(file, 34); ++i) {
    const int size = at<int32_t>(file, offset + 32);
    sections[&file[offset]] = file.substr(offset + 36, size);
    offset += 36 + size;
  }
  // The last section must end exactly where the file does, so neither a wrong size nor stray bytes
  // go unnoticed.
  EXPECT_EQ(offset, file.size());
  return sections;
}

TEST_F(Builder, WritesTheFileFormat) {
  SchemaBuilder schema("shapes", 3, 14);
  schema.attributes({"a", "b", "c", "d"});
  schema.entity(
      "thing", 0x70002,
      {
          countField("n"),
          ptrField("links").array(Expr("n") + 9, 2).refersTo({8, 7}).described("Links").since(2, 5),
          shortField("mode").byDefault(-3).values({{4, "four"}}),
          letField("less", Expr("n") - 6),
      });
  const std::string file = schema.bytes();
  EXPECT_STREQ(file.c_str(), "VYR/Lib Binary DDF");
  EXPECT_EQ(at<int16_t>(file, 32), 100);
  EXPECT_STREQ(&file[36], "shapes");
  for (const auto &[offset, value] :
       std::map<int, int>{{192, 3}, {196, 14}, {200, 4}, {264, 1}, {304, 1}, {320, 4}, {336, 2}}) {
    EXPECT_EQ(at<int32_t>(file, 36 + offset), value) << offset;
  }

  auto sections = sectionsOf(file);
  using namespace std::string_literals;
  // Type 0x70002 is split into its low half, 2, and its high half, 7, each with the low byte
  // first. The s suffix keeps the NULs in the expected bytes.
  EXPECT_EQ(sections["typeforms"], "\2\0\7\0"s);
  EXPECT_EQ(sections["ent_names"], "\10\0\0\0\0\0\0\0thing\0"s);
  EXPECT_EQ(sections["ent_info"], "\4");
  EXPECT_EQ(sections["ent_fldcnts"], "\5\0"s);
  // The types given as {8, 7} are stored in ascending order; \10 is octal for 8.
  EXPECT_EQ(sections["ptr_data"], "\7\0\0\0\10\0\0\0"s);
  EXPECT_EQ(sections["vdescs"], "\4\0\0\0\0\0\0\0\20\0\0\0\0\0\0\0four\0"s);
  EXPECT_EQ(sections["opcodes"], "\377\377\6\0\376g\0\0\0\0\0d"s);

  // Records are 60 bytes long, so links, the second field, starts at 60 and mode at 120.
  const std::string links = sections["fld_data"].substr(60, 60);
  for (const auto &[offset, value] : std::map<int, int>{
           {4, 0x10}, {8, 1}, {10, 1}, {16, 2}, {24, 0x9}, {30, -1}, {32, 9}, {36, 2}, {56, 205}}) {
    EXPECT_EQ(at<int16_t>(links, offset), value) << offset;
  }
  for (const auto &[offset, value] :
       std::map<int, int>{{22, 9}, {23, 1}, {27, 2}, {34, 'f'}, {40, 'e'}}) {
    EXPECT_EQ(links[offset], value) << offset;
  }
  const std::string mode = sections["fld_data"].substr(120, 60);
  EXPECT_EQ(at<int16_t>(mode, 20), -3);
  EXPECT_EQ(mode[26], 1);
  EXPECT_EQ(mode[28], 2);
}

TEST_F(Builder, RefusesMoreCountersThanATypeCanName) {
  // Each count field and each step of a let program takes a counter of its own.
  const auto schemaWith = [](int counts, Expr let) {
    std::vector<FieldDecl> fields;
    for (int i = 0; i < counts; ++i)
      fields.push_back(countField(std::string("n").append(std::to_string(i))));
    fields.push_back(letField("sum", std::move(let)));
    SchemaBuilder schema;
    schema.entity("many", 1, fields);
    return schema;
  };
  // 126 count fields and one step make 127 counters, the most that fit. The next two cases both
  // need 128: 127 fields with one step, and 126 fields with two additions.
  EXPECT_NE(schemaWith(126, Expr("n0")).load(), nullptr);
  EXPECT_THROW(schemaWith(127, Expr("n0")).file(), std::invalid_argument);
  EXPECT_THROW(schemaWith(126, Expr("n0") + "n1" + 1).file(), std::invalid_argument);
}

}  // namespace
}  // namespace vyx::testkit
