// Binary DDFs from strangers: a sound file cut short, its counts, sizes and words changed. Each is
// refused with one clear error, or loads and then answers every query within its memory.
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS choose the first seed and the number of changed words, and
// VYX_CUT_STRIDE how many bytes apart the sections are cut.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

uint32_t fromEnvironment(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

constexpr int32_t kPart = DDF_MAKE_TF(2, 0);

SchemaFile sample() {
  SchemaBuilder schema("stranger", 1, 2);
  schema.attributes({"a", "b"});
  schema.entity("part", kPart, {doubleField("id").byDefault(52), ptrField("up").refersTo({1})});
  schema.entity("whole", DDF_MAKE_TF(0, 1),
                {
                    countField("n"),
                    letField("twice", Expr("n") * 2 + 1),
                    shortField("mode").values({{1, "one"}}).described("Mode"),
                    fstringField("label", 3),
                    intField("grid").array(2, 2),
                    doubleField("knots").array("twice"),
                    structField("items", {vstringField("name"), charField("mark")}).array("n"),
                    unionField("u", {intField("i"), structField("s", {floatField("f")})}),
                    subentField("part", kPart),
                    ptrField("owner").refersTo({kPart}).orNull(),
                },
                "The whole");
  return schema.file();
}

/// Asks a loaded DDF everything, as a client that trusts it would.
void askEverything(DdfRecord *ddf) {
  ddf__Current = ddf;
  ddf__SavedTF = DDF_NO_TF;
  std::array<int32_t, 128> counters{};
  ddf__Counters = counters.data();
  char *text = nullptr;
  if (ddf_GetFieldAttrDesc(-1, &text) == 0) vyx_Free(0, text);
  for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
    const int32_t tf = ddf->typeforms[tfi];
    EXPECT_NE(ddf_GetNameTF(ddf_GetTFIName(tfi)), DDF_NO_TF);
    int32_t count = 0;
    int32_t *forms = nullptr;
    EXPECT_EQ(ddf_ExpandForms(DDF_TF_TYPE(tf), &count, &forms), 0);
    EXPECT_GE(count, 1);
    vyx_Free(0, forms);
    DdfField *const first = ddf->fld_data + ddf->fld_indices[tfi];
    for (DdfField *field = first; field < first + ddf->ent_fldcnts[tfi]; ++field) {
      const char *name = field->name_index >= 0 ? ddf->fld_names[field->name_index] : "";
      int32_t number = 0;
      DdfField *found = nullptr;
      ddf_MakeFieldNum(name, &number);
      ddf_FindTFIField(tfi, name, &found);
      ddf_GetFieldFromName(name, tf, &found);
      ddf_GetFieldVdescVal(field, 1);
      std::array<char, 8> value;
      ddf_GetFieldDefault(field, value.data());
      if (field->type == DDF_TYPE_PTR) ddf_CheckFieldReftype(field, kPart);
      if (field->flags & DDF_FLAG_ARRAY) ddf_GetPFixedCount(tf, field, &found);
      if (field->type == DDF_TYPE_STRUCT) {
        ddf_GetUnionTypeByName(field, "f", &number);
        ddf_GetUnionTypeByType(field, DDF_TYPE_FLOAT, &number);
      }
      if (field->type == DDF_TYPE_LET) ddf__ComputeLet(ddf->opcodes + field->first_opcode, &number);
      if (field->type == DDF_TYPE_COUNT) counters[-field->dims[0].a] = INT32_MAX;
    }
    stdoutOf([&] { ddf_DbgDumpEntityFields(0, tf); });
  }
  takeErrors();
  ddf__Counters = nullptr;
  ddf__Current = nullptr;
}

class Stranger : public LibraryTest {
 protected:
  /// Loads a file, checks that a refusal says what and where, and asks a loaded DDF everything.
  int load(const std::string &bytes) {
    const std::string path = dir.write("stranger.ddf", bytes);
    DdfRecord unset;
    DdfRecord *ddf = &unset;
    const int result = ddf_LoadDDF(0, path.c_str(), &ddf);
    EXPECT_EQ(ddf == nullptr, result != 0);
    if (result == 0) {
      askEverything(ddf);
      freeDdf(ddf);
      return 0;
    }
    EXPECT_THAT(result, testing::AnyOf(DDF_READ_ERR, DDF_ID_ERR, DDF_VERSION_ERR));
    const std::string text = takeErrorText();
    EXPECT_THAT(text, HasSubstr(path));
    EXPECT_THAT(takeErrors(), IsEmpty());
    return result;
  }

  template <typename T>
  int loadWith(std::string bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
    return load(bytes);
  }
};

/// Where each section's header lies in a file.
std::vector<size_t> sectionHeaders(const std::string &bytes) {
  std::vector<size_t> offsets;
  DdfFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (size_t offset = sizeof header + sizeof(DdfRecord);
       std::ssize(offsets) < header.n_sections;) {
    offsets.push_back(offset);
    int32_t size = 0;
    std::memcpy(&size, &bytes[offset + offsetof(DdfSectionHeader, size)], sizeof size);
    offset += sizeof(DdfSectionHeader) + size;
  }
  return offsets;
}

TEST_F(Stranger, RefusesAFileCutAtAnyByte) {
  const std::string bytes = sample().bytes();
  ASSERT_EQ(load(bytes), 0);
  // Every byte of the headers and the record, and about each section's header; in the data of the
  // sections every VYX_CUT_STRIDE-th byte, every byte with a stride of 1.
  const size_t stride = std::max<uint32_t>(fromEnvironment("VYX_CUT_STRIDE", 7), 1);
  std::vector<bool> cut(bytes.size());
  for (size_t size = 0; size < bytes.size(); size += stride) cut[size] = true;
  for (size_t size = 0; size < sizeof(DdfFileHeader) + sizeof(DdfRecord); ++size) cut[size] = true;
  for (const size_t header : sectionHeaders(bytes)) {
    for (size_t size = header - 1; size <= header + sizeof(DdfSectionHeader) + 1; ++size) {
      cut[std::min(size, bytes.size() - 1)] = true;
    }
  }
  for (size_t size = 0; size < bytes.size(); ++size) {
    if (!cut[size]) continue;
    EXPECT_EQ(load(bytes.substr(0, size)), DDF_READ_ERR) << size;
  }
}

TEST_F(Stranger, RefusesWrongCountsAndSizes) {
  const std::string bytes = sample().bytes();
  const size_t record = sizeof(DdfFileHeader);
  // Every count that the library reads, one more or less, or an extreme. Some of them are safe.
  for (const size_t count : {offsetof(DdfRecord, n_attrs), offsetof(DdfRecord, n_vdescs),
                             offsetof(DdfRecord, n_entities), offsetof(DdfRecord, n_fld_names),
                             offsetof(DdfRecord, n_fld_descs)}) {
    int32_t value = 0;
    std::memcpy(&value, &bytes[record + count], sizeof value);
    for (const int32_t changed : {value - 1, value + 1, INT32_MIN, -1, 0, 1, INT32_MAX}) {
      SCOPED_TRACE(testing::Message() << count << ": " << changed);
      loadWith(bytes, record + count, changed);
    }
  }
  // The number of sections: fewer leave some out, more find the end of the file.
  for (const int16_t n_sections : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{12}, int16_t{14},
                                   int16_t{INT16_MAX}, int16_t{INT16_MIN}}) {
    EXPECT_EQ(loadWith(bytes, offsetof(DdfFileHeader, n_sections), n_sections), DDF_READ_ERR)
        << n_sections;
  }
  // Each section's size, which moves every header behind it.
  for (const size_t header : sectionHeaders(bytes)) {
    int32_t size = 0;
    const size_t at = header + offsetof(DdfSectionHeader, size);
    std::memcpy(&size, &bytes[at], sizeof size);
    for (const int32_t changed : {size - 1, size + 1, size + 36, INT32_MIN, -1, INT32_MAX}) {
      EXPECT_EQ(loadWith(bytes, at, changed), DDF_READ_ERR) << header << " " << changed;
    }
  }
}

/// The offsets of the words of a file that are read: the counts, and each word of each section.
struct Word {
  size_t offset;
  size_t width;
};

std::vector<Word> wordsOf(const std::string &bytes) {
  std::vector<Word> words;
  for (const size_t count : {offsetof(DdfRecord, n_attrs), offsetof(DdfRecord, n_vdescs),
                             offsetof(DdfRecord, n_entities), offsetof(DdfRecord, n_fld_names),
                             offsetof(DdfRecord, n_fld_descs)}) {
    words.push_back({sizeof(DdfFileHeader) + count, 4});
  }
  for (const size_t header : sectionHeaders(bytes)) {
    DdfSectionHeader section;
    std::memcpy(&section, &bytes[header], sizeof section);
    const std::string_view name = section.name;
    const size_t data = header + sizeof section;
    // Field records by their words, texts tables by their entries, the rest by their elements.
    if (name == "fld_data") {
      constexpr size_t kWidths[] = {4, 4, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 2, 2, 1,
                                    1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 4};
      for (size_t record = data; record < data + section.size; record += sizeof(DdfField)) {
        for (size_t offset = record; const size_t width : kWidths) {
          words.push_back({offset, width});
          offset += width;
        }
      }
      continue;
    }
    size_t width = 8;
    if (name == "typeforms" || name == "ptr_data") width = 4;
    if (name == "fld_indices" || name == "ent_fldcnts" || name == "ent_sizes" ||
        name == "subent_tfis" || name == "opcodes") {
      width = 2;
    }
    if (name == "ent_info") width = 1;
    for (size_t offset = data; offset + width <= data + section.size; offset += width) {
      words.push_back({offset, width});
    }
  }
  return words;
}

TEST_F(Stranger, SurvivesAnyWordChanged) {
  const std::string bytes = sample().bytes();
  const std::vector<Word> words = wordsOf(bytes);
  constexpr int64_t kValues[] = {INT64_MIN, INT32_MIN, INT16_MIN, -129,   -128,      -127,     -2,
                                 -1,        0,         1,         2,      7,         127,      128,
                                 255,       256,       INT16_MAX, 0xFFFF, INT32_MAX, INT64_MAX};
  const uint32_t first = fromEnvironment("VYX_RANDOM_SEED", 1);
  const uint32_t steps = fromEnvironment("VYX_RANDOM_STEPS", 300);
  std::mt19937 random(first);
  int loaded = 0;
  for (uint32_t step = 0; step < steps; ++step) {
    std::string changed = bytes;
    const Word word = words[random() % words.size()];
    int64_t value = kValues[random() % std::size(kValues)];
    if (random() % 3 == 0) {
      // Near what was there, which keeps most of the file sound.
      int64_t old = 0;
      std::memcpy(&old, &changed[word.offset], word.width);
      value = old + static_cast<int>(random() % 9) - 4;
    }
    std::memcpy(&changed[word.offset], &value, word.width);
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << value << " at " << word.offset);
    loaded += load(changed) == 0;
  }
  // Enough of them are safe to load for the queries to be tried.
  if (steps >= 300) {
    EXPECT_GT(loaded, 25);
  }
}

}  // namespace
}  // namespace vyx::testkit

namespace vyx::testkit {
namespace {

TEST_F(Stranger, RefusesSubEntitiesAndStructuresThatHoldThemselves) {
  SchemaBuilder schema;
  schema.entity("inner", 1, {intField("x")});
  schema.entity("middle", 2, {subentField("inner", 1)});
  schema.entity("outer", 3, {subentField("middle", 2), structField("s", {intField("y")})});
  SchemaFile file = schema.file();
  ASSERT_EQ(load(file.bytes()), 0);
  // The sub-entity of "middle" made "middle" itself, or "outer", which holds "middle"; that of
  // "outer" made "outer".
  for (const auto &[field, tfi] : {std::pair{0, 1}, {0, 2}, {1, 2}}) {
    SchemaFile changed = file;
    changed.at<int16_t>("subent_tfis", field) = static_cast<int16_t>(tfi);
    EXPECT_EQ(load(changed.bytes()), DDF_READ_ERR) << field << " " << tfi;
  }
  // A structure whose end lies before it, at it, or beyond its type's records.
  // The records: "inner" x and its end, "middle" inner and its end, "outer" middle, s, s.y, ...
  const size_t structure = 5;
  ASSERT_EQ(file.field(structure).type, DDF_TYPE_STRUCT);
  for (const int16_t records : {int16_t{-4}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{3}}) {
    SchemaFile changed = file;
    changed.field(structure).vdesc_start = records;
    EXPECT_EQ(load(changed.bytes()), DDF_READ_ERR) << records;
  }
}

}  // namespace
}  // namespace vyx::testkit
