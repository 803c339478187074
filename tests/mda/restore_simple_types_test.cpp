// Types of plain fields only are restored by a quicker reader than the walk over fields that every
// other type needs. Each field that a release added is read by that walk, so a schema whose fields
// all say they were added by the file's own release is read the general way, and must give the
// same entities, back pointers, errors and messages as the same schema without those marks.

#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <sstream>

#include "file_fixture.h"
#include "random_choices.h"

namespace vyx::testkit {
namespace {

struct PlainField {
  int type = DDF_TYPE_INT;
  int count = 0;   ///< Of an array in place; 0 for a single value.
  int length = 0;  ///< Of an fstring.
};

using PlainType = std::vector<PlainField>;

/// A text followed by a number. Built by appending, which the Windows compiler takes without the
/// false alarm that it raises for a literal added to a temporary string.
std::string named(const char *text, long long number) {
  std::string name = text;
  name += std::to_string(number);
  return name;
}

constexpr int kTypes[] = {DDF_TYPE_CHAR,    DDF_TYPE_SHORT,  DDF_TYPE_INT, DDF_TYPE_LONG,
                          DDF_TYPE_FLOAT,   DDF_TYPE_DOUBLE, DDF_TYPE_PTR, DDF_TYPE_VSTRING,
                          DDF_TYPE_FSTRING, DDF_TYPE_DOUBLE};

std::vector<PlainType> randomSchema(Random &random) {
  std::vector<PlainType> types(1 + random.below(3));
  for (PlainType &type : types) {
    for (int i = 0, n = 1 + random.below(7); i < n; ++i) {
      PlainField field;
      field.type = random.oneOf(kTypes);
      if (field.type == DDF_TYPE_FSTRING) field.length = 1 + random.below(9);
      if (field.type != DDF_TYPE_VSTRING && random.chance(25)) field.count = 1 + random.below(4);
      type.push_back(field);
    }
  }
  return types;
}

FieldDecl declarationOf(const PlainField &field, const std::string &name, bool marked) {
  FieldDecl declaration = [&] {
    switch (field.type) {
      case DDF_TYPE_CHAR: return charField(name);
      case DDF_TYPE_SHORT: return shortField(name);
      case DDF_TYPE_INT: return intField(name);
      case DDF_TYPE_LONG: return longField(name);
      case DDF_TYPE_FLOAT: return floatField(name);
      case DDF_TYPE_DOUBLE: return doubleField(name);
      case DDF_TYPE_PTR: return ptrField(name).orNull();
      case DDF_TYPE_VSTRING: return vstringField(name);
      default: return fstringField(name, field.length);
    }
  }();
  if (field.count > 0) declaration.array(field.count);
  if (marked) declaration.since(3, 2);
  return declaration;
}

/// The schema, with every field marked as added in release 3.2 or none.
DdfRecord *loadSchema(const std::vector<PlainType> &types, bool marked) {
  SchemaBuilder builder("sample", 3, 2);
  for (size_t t = 0; t < types.size(); ++t) {
    std::vector<FieldDecl> fields;
    for (size_t f = 0; f < types[t].size(); ++f) {
      fields.push_back(declarationOf(types[t][f], named("f", f), marked));
    }
    // A method takes no room, and the quick reader passes over it as the walk does.
    if (t == 1) fields.push_back(methodField("m"));
    builder.entity(named("t", t), static_cast<int32_t>(t + 1), std::move(fields));
  }
  return builder.load();
}

/// A value of the field's kind, or with `odd` also anything that a file might hold in its place.
std::string randomValue(Random &random, const PlainField &field, bool odd) {
  static const char *const kIntegers[] = {"0",          "-1",
                                          "127",        "128",
                                          "-129",       "255",
                                          "32767",      "-32769",
                                          "65535",      "2147483647",
                                          "4294967295", "4294967296",
                                          "+5",         "007",
                                          "1e3",        "9223372036854775808",
                                          "-",          ""};
  static const char *const kReals[] = {
      "12.5", "-0.25", "1e308", "1.797693134862316e+308", "1e-320", "3", ".5", "5.", "nan", "-inf",
      "1e",   "0x10",  "1.2.3", "3.4028235e38",           "1e39",   ""};
  static const char *const kPointers[] = {"NULL", "1:1",  "1:2",          "1:3", "1:9",
                                          "2:1",  "1:-1", "1:0",          "1:",  ":1",
                                          "1 :2", "null", "1:99999999999"};
  static const char *const kTexts[] = {
      "\"\"",        "\"abc\"", "\"a\\\"b\"", "\"a\\\\\"", "\"x,y);\"", "\"long text here\"",
      "\"tab\\tq\"", "\"open",  "\"\n\"",     "abc",       "\"\\\"",    ""};
  static const char *const kGoodTexts[] = {"\"\"", "\"abc\"", "\"a\\\"b\"", "\"x,y);\"",
                                           "\"long text here\""};
  switch (field.type) {
    case DDF_TYPE_FLOAT:
    case DDF_TYPE_DOUBLE:
      if (odd) return random.oneOf(kReals);
      return std::to_string(random.below(2000) - 1000) + "." + std::to_string(random.below(100));
    case DDF_TYPE_PTR:
      if (odd) return random.oneOf(kPointers);
      return random.chance(20) ? "NULL" : named("1:", random.below(10));
    case DDF_TYPE_VSTRING:
    case DDF_TYPE_FSTRING: return odd ? random.oneOf(kTexts) : random.oneOf(kGoodTexts);
    default: return odd ? random.oneOf(kIntegers) : std::to_string(random.below(200) - 100);
  }
}

std::string randomRecord(Random &random, const std::vector<PlainType> &types, int number,
                         int odd_percent) {
  const int t = random.below(static_cast<int>(types.size()));
  std::vector<std::string> values;
  for (const PlainField &field : types[t]) {
    for (int i = 0; i < std::max(field.count, 1); ++i) {
      values.push_back(randomValue(random, field, random.chance(odd_percent)));
    }
  }
  if (random.chance(odd_percent)) values.push_back(randomValue(random, types[t][0], false));
  if (random.chance(odd_percent) && !values.empty()) values.pop_back();

  static const char *const kSeparators[] = {",", ",", ",", ", ", ",\n   ", " ,", ",,"};
  std::string text = named("#", number);
  text += named(" = t", t);
  text += "(";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += random.chance(100 - odd_percent) ? "," : random.oneOf(kSeparators);
    text += values[i];
  }
  return text + (!random.chance(odd_percent) ? ");\n" : random.chance(50) ? ")\n" : ";\n");
}

/// A string of plain characters, often near the length up to which the quick reader takes one.
std::string longText(Random &random) {
  const int length = random.chance(70) ? 95 + random.below(10) : random.below(300);
  std::string text = "\"";
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random.below(26));
  if (random.chance(10)) text.insert(1 + random.below(length + 1), "\\\"");
  return text + "\"";
}

/// A record as a save writes it, with long strings among its values.
std::string longRecord(Random &random, const std::vector<PlainType> &types, int number) {
  const int t = random.below(static_cast<int>(types.size()));
  std::string text = named("#", number);
  text += named(" = t", t);
  const char *separator = "(";
  for (const PlainField &field : types[t]) {
    for (int i = 0; i < std::max(field.count, 1); ++i) {
      const bool is_text = field.type == DDF_TYPE_VSTRING || field.type == DDF_TYPE_FSTRING;
      text += separator;
      text += is_text && random.chance(50) ? longText(random) : randomValue(random, field, false);
      separator = random.chance(90) ? "," : ",\n   ";
    }
  }
  return text + ");\n";
}

/// Damages a text after its header in a few places, as a torn or edited file would be. A header of
/// another release would leave out the marked fields.
void damage(Random &random, std::string &text) {
  static const char kCharacters[] = ",;()\"\\ \n\r#:=-+.e0123456789xNUL";
  const size_t header = text.find('\n') + 1;
  for (int edits = 1 + random.below(3); edits > 0 && text.size() > header; --edits) {
    const auto at = header + random.below(static_cast<int>(text.size() - header));
    switch (random.below(4)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(at, 1, random.oneOf(kCharacters)); break;
      case 2: text[at] = random.oneOf(kCharacters); break;
      default: text.resize(at); break;
    }
  }
}

std::string randomFile(Random &random, const std::vector<PlainType> &types) {
  std::string text = "BEGIN_MODEL 1 sample 3 2\n";
  const int n = 1 + random.below(8);
  // Half the files are what a save writes, in the other half one thing in a hundred is odd.
  const bool clean = random.chance(50);
  for (int i = 1; i <= n; ++i) {
    const int number = clean || random.chance(85) ? i : 1 + random.below(n + 2);
    text += randomRecord(random, types, number, clean ? 0 : 1);
  }
  text += "END_MODEL 1\n";
  if (!clean && random.chance(60)) damage(random, text);
  return text;
}

int renderField(void * /*image*/, int count, int event, void *data, DdfField *field) {
  std::ostringstream &out = *rendering;
  if (!field) {
    out << "|" << event;
    return 0;
  }
  out << " " << event << "x" << count << ":";
  const int size =
      event == DDF_TYPE_FSTRING ? field->dims[field->n_dims - 1].a : ddf__FldData[event].size;
  for (int i = 0; i < count; ++i) {
    const char *at = static_cast<const char *>(data) + static_cast<ptrdiff_t>(i) * size;
    if (event == DDF_TYPE_VSTRING) {
      const char *text = nullptr;
      std::memcpy(&text, at, sizeof text);
      if (text) {
        out << '"' << text << '"';
      } else {
        out << "null";
      }
    } else if (event == DDF_TYPE_PTR) {
      db_ptr pointer = MDA_NULL_PTR;
      std::memcpy(&pointer, at, sizeof pointer);
      out << MDA_PTR_NUMBER(pointer);
    } else {
      for (int b = 0; b < size; ++b) out << std::hex << (0xff & at[b]) << std::dec << ".";
    }
    out << ",";
  }
  return 0;
}

class RestoreSimpleTypes : public SavedModelTest {
 protected:
  /// All that a restore of `text` into a new model of `ddf` gives and leaves.
  std::string outcome(DdfRecord *ddf, const std::string &text) {
    return restoreOutcome(ddf, text, MDA_MEMORY_ONLY, renderField);
  }

  /// Restores 40 files of a type of 40 doubles and 10 floats by plan and by the general walk, and
  /// expects the same of both. `decimal` spells each value, with something after it in every other
  /// file; each comma is drawn from `separators` where there are any.
  void expectDecimalsReadAsTheWalkReadsThem(Random &random,
                                            std::string (*decimal)(Random &, bool odd),
                                            std::span<const char *const> separators = {}) {
    const std::vector<PlainType> types = {{{DDF_TYPE_DOUBLE, 40}, {DDF_TYPE_FLOAT, 10}}};
    DdfRecord *quick = loadSchema(types, false);
    DdfRecord *general = loadSchema(types, true);
    for (int file = 0; file < 40 && !HasFailure(); ++file) {
      const bool odd = file % 2 == 1;
      std::string text = "BEGIN_MODEL 1 sample 3 2\n";
      for (int number = 1; number <= (odd ? 3 : 100); ++number) {
        text += named("#", number);
        text += " = t0";
        for (int i = 0; i < 50; ++i) {
          if (i == 0) {
            text += "(";
          } else {
            text += separators.empty()
                        ? ","
                        : separators[random.below(static_cast<int>(separators.size()))];
          }
          text += decimal(random, odd);
        }
        text += ");\n";
      }
      text += "END_MODEL 1\n";
      const std::string expected = outcome(general, text);
      EXPECT_TRUE(odd || expected.starts_with("status 0\n")) << expected.substr(0, 200);
      EXPECT_EQ(outcome(quick, text), expected) << text.substr(0, 2000);
    }
  }
};

TEST_F(RestoreSimpleTypes, GivesWhatTheWalkOverFieldsGives) {
  int restored = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 400 && !HasFailure(); ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const std::vector<PlainType> types = randomSchema(random);
    DdfRecord *quick = loadSchema(types, false);
    DdfRecord *general = loadSchema(types, true);
    for (int file = 0; file < 4; ++file) {
      const std::string text = randomFile(random, types);
      const std::string expected = outcome(general, text);
      EXPECT_EQ(outcome(quick, text), expected) << text;
      (expected.starts_with("status 0\n") ? restored : refused) += 1;
    }
  }
  std::printf("[  CASES   ] %d files restored, %d refused\n", restored, refused);
  // Both kinds of file must be common for the comparison to mean much.
  EXPECT_GT(restored, 300);
  EXPECT_GT(refused, 300);
}

// Many records, so that the text read ahead runs out within values of every kind, and once more
// with the file cut short somewhere. Records of thousands of values run out of what was read ahead
// within themselves.
TEST_F(RestoreSimpleTypes, GivesWhatTheWalkGivesAcrossManyBuffers) {
  const std::vector<PlainType> large = {{{DDF_TYPE_VSTRING},
                                         {DDF_TYPE_INT, 400},
                                         {DDF_TYPE_DOUBLE, 400},
                                         {DDF_TYPE_VSTRING},
                                         {DDF_TYPE_PTR, 100},
                                         {DDF_TYPE_CHAR, 50},
                                         {DDF_TYPE_FSTRING, 3, 5}}};
  for (uint32_t seed = 1; seed <= 12 && !HasFailure(); ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const std::vector<PlainType> types = seed % 3 == 0 ? large : randomSchema(random);
    DdfRecord *quick = loadSchema(types, false);
    DdfRecord *general = loadSchema(types, true);
    std::string text = "BEGIN_MODEL 1 sample 3 2\n";
    const int records = seed % 3 == 0 ? 60 : 3000;
    for (int number = 1; number <= records; ++number) text += longRecord(random, types, number);
    text += "END_MODEL 1\n";
    const std::string expected = outcome(general, text);
    EXPECT_TRUE(expected.starts_with("status 0\n")) << expected.substr(0, 200);
    EXPECT_EQ(outcome(quick, text), expected);

    text.resize(text.size() / 2 + random.below(static_cast<int>(text.size() / 2)));
    const std::string cut = outcome(general, text);
    EXPECT_FALSE(cut.starts_with("status 0\n"));
    EXPECT_EQ(outcome(quick, text), cut);
  }
}

/// A decimal such as saves write for values with few digits, with as many digits on each side of
/// the point as the quick reader takes and one more, and often a fraction of halves, quarters or
/// eighths, whose value is exact. With `odd`, an exponent may follow, which can take it out of
/// range, or something that makes another number of it.
std::string randomDecimal(Random &random, bool odd) {
  std::string text = random.chance(30) ? "-" : "";
  const auto addDigits = [&](int count) {
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random.below(10));
  };
  addDigits(1 + random.below(8));
  text += '.';
  static const char *const kExactFractions[] = {"5",  "25",  "75",   "125",     "0",
                                                "00", "375", "0625", "0078125", "00390625"};
  if (random.chance(50)) {
    text += random.oneOf(kExactFractions);
  } else {
    addDigits(1 + random.below(8));
  }
  static const char *const kTails[] = {"e5",     "E-2", "e+300", "e-310", "e308", "e+309",
                                       "6e-320", ".5",  "e",     "0x1",   "/2",   "5/"};
  if (odd && random.chance(20)) text += random.oneOf(kTails);
  return text;
}

// Doubles and floats of every length around the quick reader's limits, in files without faults
// and in files where a number runs on into an exponent, another point or a slash. Some follow their
// comma after white space, as a file edited by hand may have them.
TEST_F(RestoreSimpleTypes, ReadsShortDecimalsAsTheWalkDoes) {
  static const char *const kSeparators[] = {",", ",", ",", ",", ", ", ",\n   ", " ,"};
  Random random(7);
  expectDecimalsReadAsTheWalkReadsThem(random, randomDecimal, kSeparators);
}

/// A decimal with many digits: one that a save writes for a double that needs them all, a run of
/// digits of any length on each side of the point, often with zeros in front, or one that lies
/// exactly halfway between two doubles, which must round to the even one. With `odd`, something may
/// follow that makes another number of it.
std::string randomLongDecimal(Random &random, bool odd) {
  std::string text = random.chance(30) ? "-" : "";
  const auto addDigits = [&](int count) {
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random.below(10));
  };
  switch (random.below(4)) {
    case 0: {
      // 17 significant digits, as a save writes a double such as a seventh of some number.
      const double number = (random.below(2'000'000) + 1.0 / (1 + random.below(97))) /
                            std::pow(10.0, random.below(12));
      std::ostringstream out;
      out.precision(17);
      out << std::fixed << number;
      text += out.str();
      break;
    }
    case 1:
      if (random.chance(30)) text += std::string(1 + random.below(4), '0');
      addDigits(1 + random.below(10));
      text += '.';
      if (random.chance(30)) text += std::string(1 + random.below(20), '0');
      addDigits(1 + random.below(24));
      break;
    case 2: {
      // (2^53 + an odd number) / 2^q, written as its digits times 5^q with the point q from the
      // end.
      const int q = 1 + random.below(4);
      uint64_t digits = (uint64_t{1} << 53) + 2 * static_cast<uint64_t>(random.below(1000)) + 1;
      for (int i = 0; i < q; ++i) digits *= 5;
      std::string spelt = std::to_string(digits);
      spelt.insert(spelt.size() - static_cast<size_t>(q), ".");
      text += spelt;
      break;
    }
    default: {
      // Digits enough to fill 64 bits or to overflow them, around the reader's limits.
      addDigits(1 + random.below(6));
      text += '.';
      addDigits(12 + random.below(10));
      break;
    }
  }
  static const char *const kTails[] = {"e5", "E-2", "e+300", "e-310", ".5", "e", "0x1", "/2"};
  if (odd && random.chance(20)) text += random.oneOf(kTails);
  return text;
}

// Doubles and floats with up to twenty digits and more, of every size, and halfway cases.
TEST_F(RestoreSimpleTypes, ReadsLongDecimalsAsTheWalkDoes) {
  Random random(11);
  expectDecimalsReadAsTheWalkReadsThem(random, randomLongDecimal);
}

/// A decimal whose runs of digits end anywhere in the first three words of eight characters from
/// its sign on: a whole part of up to nine digits and a fraction of up to twenty-two, each of
/// zeros, of nines or of any digits. With `odd`, a run may be missing, the point too, and something
/// may follow that makes another number of it.
std::string decimalAcrossWords(Random &random, bool odd) {
  std::string text = random.chance(40) ? "-" : "";
  const auto addRun = [&](int count) {
    const int kind = random.below(4);
    for (int i = 0; i < count; ++i) {
      text += kind == 0 ? '0' : kind == 1 ? '9' : static_cast<char>('0' + random.below(10));
    }
  };
  addRun((odd ? 0 : 1) + random.below(9));
  if (!odd || !random.chance(5)) text += '.';
  addRun((odd ? 0 : 1) + random.below(22));
  static const char *const kTails[] = {"e5", "E-2", ".5", "-1", "e", "/2", "x"};
  if (odd && random.chance(25)) text += random.oneOf(kTails);
  return text;
}

// Doubles and floats whose point and end lie at every place in the words that the quick reader
// looks at, around the line breaks and white space that a file may have before them.
TEST_F(RestoreSimpleTypes, ReadsDecimalsEndingAnywhereInTheirWordsAsTheWalkDoes) {
  static const char *const kSeparators[] = {",", ",", ",", ",\n   ", " ,"};
  Random random(13);
  expectDecimalsReadAsTheWalkReadsThem(random, decimalAcrossWords, kSeparators);
}

}  // namespace
}  // namespace vyx::testkit
