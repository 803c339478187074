// Files that the quick readers of a restore and the general reading must read alike: values and
// heads where the text read ahead ends and where the file ends, every kind of white space and line
// end among the values, numbers of every length, names around a word of eight and of sixteen
// characters, and bytes that no save writes. The same schema with every field marked as added by
// the file's own release is read by the general walk alone, which is the reference; the doubles of
// clean files are checked against the C library's conversion as well.

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "random_choices.h"

namespace vyx::testkit {
namespace {

std::string named(const char *text, long long number) {
  std::string name = text;
  name += std::to_string(number);
  return name;
}

/// Names of every length around eight and sixteen characters, some sharing their first eight.
const std::vector<std::string> kNames = {
    "t",         "abcdefg",         "abcdefgh",         "abcdefgi",
    "abcdefghi", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq",
    "x\xC3\xA9y"};

/// Each type: an int, a char, a double array of 6, a float, a pointer array of 3, a vstring.
constexpr int kDoubles = 6;
constexpr int kPointers = 3;

DdfRecord *loadSchema(bool marked) {
  SchemaBuilder builder("sample", 3, 2);
  for (size_t t = 0; t < kNames.size(); ++t) {
    std::vector<FieldDecl> fields = {intField("i"),
                                     charField("c"),
                                     doubleField("d").array(kDoubles),
                                     floatField("f"),
                                     ptrField("p").orNull().array(kPointers),
                                     vstringField("s")};
    if (marked) {
      for (FieldDecl &field : fields) field.since(3, 2);
    }
    builder.entity(kNames[t], static_cast<int32_t>(t + 1), std::move(fields));
  }
  return builder.load();
}

/// Whether the values of the file being made may now and then be malformed.
bool odd_values = false;

/// A double as a save writes it, or in one of the forms that any reader must take.
std::string randomDouble(Random &random) {
  static const char *const kEdges[] = {"0.0",
                                       "-0.0",
                                       "1.0",
                                       "5e-324",
                                       "4.9406564584124654e-324",
                                       "2.2250738585072014e-308",
                                       "2.2250738585072009e-308",
                                       "1.7976931348623157e+308",
                                       "1.797693134862316e+308",
                                       "1e308",
                                       "1e309",
                                       "1e-400",
                                       "inf",
                                       "-inf",
                                       "nan",
                                       "1.",
                                       ".5",
                                       "-.5",
                                       "+1.5",
                                       "0001.5000",
                                       "1e5",
                                       "1E+05",
                                       "9007199254740993.0",
                                       "9007199254740992.5",
                                       "0.30000000000000004",
                                       "123456789012345678.9",
                                       "1234567890123456789.0",
                                       "12345678901234567890.5",
                                       "0.1000000000000000055511151231257827",
                                       "3.4028235e38",
                                       "1e39",
                                       "0.000000000000000000001",
                                       "00000000000000000000000000001.25"};
  static const char *const kBad[] = {"+-1.5", "-+1.5", "--1.5",    "-",      ".",
                                     "-.",    ".e5",   "1.e5",     ".5e5",   "1e",
                                     "1e+",   "0x1p3", "infinity", "nan(1)", "1,5"};
  if (odd_values && random.chance(1)) return random.oneOf(kBad);
  std::string sign = random.chance(20) ? "-" : "";
  switch (random.below(5)) {
    case 0: return random.oneOf(kEdges);
    case 1: {
      static const int kRuns[] = {1, 7, 8, 9, 15, 16, 17, 19, 20, 24};
      std::string text = sign;
      text += random.digits(random.oneOf(kRuns));
      text += '.';
      text += random.digits(random.oneOf(kRuns));
      return text;
    }
    case 2: {
      std::string text = sign;
      text += random.digits(1 + random.below(3));
      text += '.';
      text += random.digits(1 + random.below(17));
      text += random.chance(50) ? "e-" : "e+";
      text += std::to_string(random.below(330));
      return text;
    }
    default: {
      // The shortest text that reads back as a random double, as a save writes it.
      uint64_t bits = 0;
      for (int i = 0; i < 4; ++i) bits = bits << 16 | static_cast<uint64_t>(random.below(65536));
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) value = 0.5;
      if (random.chance(50)) value = std::ldexp(value - std::trunc(value), random.below(40) - 20);
      char text[64];
      std::snprintf(text, sizeof text, random.chance(50) ? "%.17g" : "%.16g", value);
      std::string spelt = text;
      if (spelt.find_first_of(".en") == std::string::npos) spelt += ".0";
      return spelt;
    }
  }
}

/// An integer that fits a char, and so every integer field; now and then one that fits none.
std::string randomInteger(Random &random) {
  static const char *const kEdges[] = {
      "0",         "-1",       "127", "-128", "255",
      "0000007",   "00000007", "+5",  "-0",   "0000000000000000000012",
      "-00000001", "0000000"};
  static const char *const kBad[] = {"256", "-129", "4294967296", "99999999999999999999",
                                     "1.5", "--1",  "+-1",        ""};
  if (odd_values && random.chance(1)) return random.oneOf(kBad);
  if (random.chance(40)) return random.oneOf(kEdges);
  return std::to_string(random.below(200) - 100);
}

std::string randomPointer(Random &random, int records) {
  static const char *const kEdges[] = {
      "NULL",       "1:0",       "0000001:1",  "00000001:1", "1:0000002",
      "1:00000002", "1234567:1", "12345678:2", "1:-1",       "-1:1",
      "+1:1",       "1: 2",      "1:9999999",  "1:10000000", "1:0000000000000003"};
  if (odd_values && random.chance(1)) return random.chance(50) ? "NULLx" : "1;2";
  if (random.chance(15)) return random.oneOf(kEdges);
  return named("1:", random.below(records + 1));
}

std::string randomString(Random &random) {
  static const char *const kTexts[] = {"",         "abc",    "tab\there", "\xC3\xA9t\xC3\xA9",
                                       "\x80\xFF", "a\\\"b", "\v\f",      "semi;colon),"};
  if (random.chance(80)) {
    std::string text = "\"";
    text += random.oneOf(kTexts);
    return text + "\"";
  }
  std::string text = "\"";
  const int length = random.chance(90) ? 90 + random.below(20) : random.below(9000);
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random.below(26));
  return text + "\"";
}

struct Layout {
  const char *line_end = "\n";
  bool odd_spacing = false;
};

std::string separator(Random &random, const Layout &layout) {
  static const char *const kOdd[] = {", ",  ",\t", "\t,",     ",\v",    ",\f",
                                     "\f,", ",\r", ",  \n  ", ",\r\n\t"};
  if (layout.odd_spacing && random.chance(15)) return random.oneOf(kOdd);
  if (random.chance(1)) {
    // White space that runs beyond the text read ahead.
    std::string wide = ",";
    wide += layout.line_end;
    return wide + std::string(static_cast<size_t>(3000 + random.below(3000)), ' ');
  }
  if (random.chance(5)) {
    // A line that a save has broken.
    std::string broken = ",";
    broken += layout.line_end;
    return broken + "    ";
  }
  return ",";
}

/// The text of each double and float of each record, by number, as the file gives them.
std::vector<std::vector<std::string>> *written_reals = nullptr;

std::string randomRecord(Random &random, const Layout &layout, int number, int records) {
  std::string text = "#";
  static const char *const kZeros[] = {"", "", "", "0", "00000", "0000000"};
  text += random.chance(10) ? random.oneOf(kZeros) : "";
  text += std::to_string(number);
  text += layout.odd_spacing && random.chance(10) ? " =\t" : " = ";
  text += kNames[static_cast<size_t>(random.below(static_cast<int>(kNames.size())))];
  std::vector<std::string> values = {randomInteger(random), randomInteger(random)};
  for (int i = 0; i < kDoubles; ++i) values.push_back(randomDouble(random));
  values.push_back(randomDouble(random));
  if (written_reals) written_reals->emplace_back(values.begin() + 2, values.end());
  for (int i = 0; i < kPointers; ++i) values.push_back(randomPointer(random, records));
  values.push_back(randomString(random));
  text += '(';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator(random, layout);
    text += values[i];
  }
  text += ");";
  return text + layout.line_end;
}

/// A line of blanks that moves what follows it to another place of the text read ahead.
std::string padding(Random &random, const char *line_end) {
  std::string text(static_cast<size_t>(random.below(5000)), ' ');
  return text + line_end;
}

/// Writes the bytes of each value, and the text of a vstring.
int renderField(void * /*image*/, int count, int event, void *data, DdfField *field) {
  std::ostringstream &out = *rendering;
  if (!field) return 0;
  out << " " << event << "x" << count << ":";
  const int size = ddf__FldData[event].size;
  for (int i = 0; i < count; ++i) {
    const char *at = static_cast<const char *>(data) + static_cast<ptrdiff_t>(i) * size;
    if (event == DDF_TYPE_VSTRING) {
      const char *text = nullptr;
      std::memcpy(&text, at, sizeof text);
      out << (text ? text : "(null)");
    } else {
      for (int b = 0; b < size; ++b) out << std::hex << (0xff & at[b]) << std::dec << ".";
    }
    out << ",";
  }
  return 0;
}

/// The doubles, and floats as doubles, that the walk over an entity's fields meets.
std::vector<double> *read_reals = nullptr;

/// The vstrings that the walk meets, where it collects them.
std::vector<std::string> *read_texts = nullptr;

int collectReals(void * /*image*/, int count, int event, void *data, DdfField *field) {
  if (field && event == DDF_TYPE_VSTRING && read_texts) {
    const char *text = nullptr;
    std::memcpy(&text, data, sizeof text);
    read_texts->push_back(text ? text : "");
  }
  for (int i = 0; field && i < count; ++i) {
    if (event == DDF_TYPE_DOUBLE) {
      double value = 0;
      std::memcpy(&value, static_cast<const char *>(data) + i * sizeof value, sizeof value);
      read_reals->push_back(value);
    } else if (event == DDF_TYPE_FLOAT) {
      float value = 0;
      std::memcpy(&value, static_cast<const char *>(data) + i * sizeof value, sizeof value);
      read_reals->push_back(value);
    }
  }
  return 0;
}

/// What the C library makes of a double's text; the largest double as a save writes it, which
/// rounds to just beyond the range, stays the largest.
double convertedByStrtod(const std::string &text) {
  const double value = std::strtod(text.c_str(), nullptr);
  return text.ends_with("1.797693134862316e+308") ? std::copysign(DBL_MAX, value) : value;
}

bool sameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

class RestoreBoundaries : public SavedModelTest {
 protected:
  /// Models that may write images out are read under a lock while the parents are rebuilt.
  int model_options = MDA_MEMORY_ONLY;

  /// Restores a file that must restore, and expects each of its reals as the C library reads it.
  void expectRealsAsStrtodReads(DdfRecord *ddf, const std::string &text,
                                const std::vector<int> &numbers,
                                const std::vector<std::vector<std::string>> &reals) {
    writeFile(path, text);
    model = newModel(ddf, MDA_MEMORY_ONLY);
    ASSERT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0);
    for (size_t r = 0; r < reals.size() && !HasFailure(); ++r) {
      const int64_t number = numbers[r];
      void *image = nullptr;
      ASSERT_EQ(mda_LockEntity(0, ptr(number), &image), 0);
      std::vector<double> values;
      read_reals = &values;
      EXPECT_EQ(mda_TraverseEntity(0, image, collectReals), 0);
      read_reals = nullptr;
      ASSERT_EQ(values.size(), reals[r].size());
      for (size_t i = 0; i < values.size(); ++i) {
        double expected = convertedByStrtod(reals[r][i]);
        if (i == kDoubles) expected = static_cast<float>(expected);
        EXPECT_TRUE(sameBits(values[i], expected))
            << "record " << number << ": " << reals[r][i] << " read as " << values[i];
      }
      EXPECT_EQ(mda_UnlockEntity(0, ptr(number)), 0);
    }
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
    mpm_ClearStack(0);
  }

  /// All that a restore of `text` into a new model of `ddf` gives and leaves.
  std::string outcome(DdfRecord *ddf, const std::string &text) {
    return restoreOutcome(ddf, text, model_options, renderField);
  }
};

TEST_F(RestoreBoundaries, ReadAsTheGeneralReadingReads) {
  DdfRecord *quick = loadSchema(false);
  DdfRecord *general = loadSchema(true);
  const int files = std::getenv("VYX_LONG_RUN") ? 400 : 24;
  for (uint32_t seed = 1; seed <= static_cast<uint32_t>(files) && !HasFailure(); ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    Layout layout;
    static const char *const kLineEnds[] = {"\n", "\r\n", "\n", "\r\n"};
    layout.line_end = random.oneOf(kLineEnds);
    layout.odd_spacing = seed % 3 == 0;
    odd_values = seed % 5 == 0;
    model_options = seed % 2 == 0 ? MDA_MEMORY_ONLY : 0;
    const int records = 100 + random.below(300);
    std::vector<std::vector<std::string>> reals;
    written_reals = &reals;
    std::string text = "BEGIN_MODEL 1 sample 3 2";
    text += layout.line_end;
    // Numbers that a file skips stay reserved, and some are filled by later records.
    std::vector<int> numbers, skipped;
    for (int next = 1; static_cast<int>(numbers.size()) < records; ++next) {
      if (random.chance(5)) skipped.push_back(next++);
      if (!skipped.empty() && random.chance(5)) {
        numbers.push_back(skipped.back());
        skipped.pop_back();
        --next;
      } else {
        numbers.push_back(next);
      }
    }
    for (const int number : numbers) {
      if (random.chance(3)) text += padding(random, layout.line_end);
      text += randomRecord(random, layout, number, records + records / 10);
    }
    text += "END_MODEL 1";
    if (seed % 4 != 1) text += layout.line_end;
    written_reals = nullptr;
    const std::string expected = outcome(general, text);
    ASSERT_EQ(outcome(quick, text), expected) << text.substr(0, 3000);

    if (expected.starts_with("status 0\n")) expectRealsAsStrtodReads(quick, text, numbers, reals);

    // The same file cut short, and with a byte that no save writes put in somewhere.
    std::string cut =
        text.substr(0, text.size() / 2 + random.below(static_cast<int>(text.size() / 2)));
    ASSERT_EQ(outcome(quick, cut), outcome(general, cut));
    std::string odd = text;
    static const char kOddBytes[] = {'\0', '\r', '\v', '\x80', '\xFF', '#', '(', ')'};
    for (int i = 0; i < 3; ++i) {
      odd[30 + static_cast<size_t>(random.below(static_cast<int>(odd.size() - 30)))] =
          random.oneOf(kOddBytes);
    }
    ASSERT_EQ(outcome(quick, odd), outcome(general, odd));
  }
}

/// Each entity's parents, by number, as mda_GetParents() gives them.
std::string parentsOfAll(int32_t model) {
  std::string text;
  for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
    int32_t count = 0;
    db_ptr *parents = nullptr;
    const int status = mda_GetParents(0, MDA_MAKE_PTR(model, number), &count, &parents);
    text += std::to_string(number) + ":" + std::to_string(status);
    for (int32_t i = 0; i < count; ++i) {
      text += ' ';
      text += std::to_string(MDA_PTR_NUMBER(parents[i]));
    }
    std::free(parents);
    text += "\n";
  }
  mpm_ClearStack(0);
  return text;
}

// Records in the order of their numbers, as a save writes them, whose references go back, ahead,
// to numbers that no record fills, beyond the last one and to themselves: the parents that a
// restore records as it reads are those that mda_SetBackPtrs() finds in the images afterwards.
TEST_F(RestoreBoundaries, RecordsTheParentsThatTheImagesName) {
  DdfRecord *quick = loadSchema(false);
  odd_values = false;
  for (uint32_t seed = 1; seed <= 12 && !HasFailure(); ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const int records = 50 + random.below(400);
    std::string text = "BEGIN_MODEL 1 sample 3 2\n";
    for (int number = 1, written = 0; written < records; ++number) {
      if (random.chance(5)) continue;  // Stays reserved.
      text += randomRecord(random, Layout(), number, records + records / 5);
      ++written;
    }
    text += "END_MODEL 1\n";
    writeFile(path, text);
    model = newModel(quick, MDA_MEMORY_ONLY);
    ASSERT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0) << takeErrorText();
    const std::string recorded = parentsOfAll(model);
    ASSERT_EQ(mda_SetBackPtrs(0, model), 0);
    EXPECT_EQ(recorded, parentsOfAll(model));
    EXPECT_NE(recorded.find(" ", recorded.find(" ") + 1), std::string::npos);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  }
}

/// Fills an entity's doubles and float with random bits: subnormals, the least and largest, and
/// values of every exponent.
int fillReals(void *image, int count, int event, void *data, DdfField *field) {
  static std::mt19937_64 bits(99);
  if (field && event == DDF_TYPE_VSTRING) {
    // Any bytes but NUL, with line ends, blanks after them, quotes and backslashes.
    static const char kPieces[] = "ab \n\r\t\"\\\x80\xFF\x01;),";
    std::string text;
    for (uint64_t n = bits() % 40; n > 0; --n) text += kPieces[bits() % (sizeof kPieces - 1)];
    return mda_Strdup(0, image, text.c_str(), static_cast<char **>(data));
  }
  for (int i = 0; field && i < count; ++i) {
    uint64_t pattern = bits();
    if (pattern % 7 == 0) pattern &= 0x800FFFFFFFFFFFFF;  // Subnormal, or zero.
    if (pattern % 11 == 0) pattern = pattern % 2 ? 0x7FEFFFFFFFFFFFFF : 1;
    double value = 0;
    std::memcpy(&value, &pattern, sizeof value);
    if (!std::isfinite(value)) value = std::ldexp(1.0, static_cast<int>(pattern % 2000) - 1074);
    if (event == DDF_TYPE_DOUBLE) {
      std::memcpy(static_cast<char *>(data) + i * sizeof value, &value, sizeof value);
    } else if (event == DDF_TYPE_FLOAT) {
      float single = 0;
      const auto half = static_cast<uint32_t>(pattern);
      std::memcpy(&single, &half, sizeof single);
      if (!std::isfinite(single)) single = 1.5F;
      std::memcpy(static_cast<char *>(data) + i * sizeof single, &single, sizeof single);
    }
  }
  return 0;
}

// Doubles of every bit pattern, and strings of any bytes, that a save writes read back the same, by
// the quick readers and by the general walk alike.
TEST_F(RestoreBoundaries, ReadSavedValuesBackTheSame) {
  DdfRecord *quick = loadSchema(false);
  DdfRecord *general = loadSchema(true);
  model = newModel(quick, MDA_MEMORY_ONLY);
  const int entities = std::getenv("VYX_LONG_RUN") ? 20000 : 1500;
  std::vector<double> written;
  std::vector<std::string> written_texts;
  read_texts = &written_texts;
  for (int n = 0; n < entities; ++n) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    ASSERT_EQ(
        mda_AllocateEntity2(0, model, static_cast<int32_t>(1 + n % kNames.size()), &image, &entity),
        0);
    ASSERT_EQ(mda_TraverseEntity(0, image, fillReals), 0);
    read_reals = &written;
    ASSERT_EQ(mda_TraverseEntity(0, image, collectReals), 0);
    read_reals = nullptr;
    ASSERT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  }
  read_texts = nullptr;
  ASSERT_EQ(written.size(), static_cast<size_t>(entities) * (kDoubles + 1));
  ASSERT_EQ(save(), 0);
  // The bytes as they lie, line ends and all.
  const std::string text = readFile(path);
  EXPECT_EQ(mda_FreeModel(0, model), 0);
  for (DdfRecord *ddf : {quick, general}) {
    writeFile(path, text);
    model = newModel(ddf, MDA_MEMORY_ONLY);
    ASSERT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0) << takeErrorText();
    std::vector<double> read;
    std::vector<std::string> texts;
    read_texts = &texts;
    for (int n = 1; n <= entities; ++n) {
      void *image = nullptr;
      ASSERT_EQ(mda_LockEntity(0, ptr(n), &image), 0);
      read_reals = &read;
      EXPECT_EQ(mda_TraverseEntity(0, image, collectReals), 0);
      read_reals = nullptr;
      EXPECT_EQ(mda_UnlockEntity(0, ptr(n)), 0);
    }
    read_texts = nullptr;
    ASSERT_EQ(read.size(), written.size());
    EXPECT_EQ(texts, written_texts);
    for (size_t i = 0; i < read.size(); ++i) {
      ASSERT_TRUE(sameBits(read[i], written[i])) << (ddf == quick ? "quick " : "general ") << i
                                                 << ": " << written[i] << " read as " << read[i];
    }
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  }
}

}  // namespace
}  // namespace vyx::testkit
