// What a saved model looks like, and that it comes back.

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>

#include "file_fixture.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Both the text expected from addData() followed by addNested() and the input for the reading
// test, so a change to either helper must be matched here. References are written as model:number,
// a null reference as NULL, and an array without a block as a single blank. Line breaks, indents
// and blanks count, because the comparison is exact.
constexpr char kEveryKind[] = R"(#1 = empty();
#2 = point(1.0,2.5,-0.3333333333333333,1:3);
#3 = scalars(-128,-32768,-2147483648,2147483647,0.1000000014901161,
   1.000000000000000e+20,
   "filled",
   "a \"b\" \\
  c",1:2);
#4 = arrays(1,2,3,4,
   "ab",
   "",2,5,6,7,8,0.0,0.0,0.5,100.0,0.0,0.0,
   "",
   "name",NULL,1:2,3,9,10,11,4,12,13,14,0);
#5 = arrays(0,0,0,0,
   "",
   "",3, , , , ,0, ,0, );
#6 = structures(1,
   "",2,
   "top",2,0, ,3,
   "",2,1:1,1:2,4,
   "",0,0,0,5,2,6,
   "",7,
   "",8);
#7 = structures(0,
   "",0,
   "",2, , ,0, ,9);
#8 = unions(2,1,
   "in",2,0,1.5,6,1:1,2,1,
   "out",6,NULL,2);
#9 = unions(0,0.0,1, ,0, ,3);
#10 = composite(1,2.0,3.0,4.0,1:2,1:10);
)";

// Copies the values into a block obtained for the entity. The matching count field is not set
// here, so where the schema takes the length from a field, the caller must set it to agree.
template <typename T>
void setArray(void *image, T *&field, std::initializer_list<T> values) {
  // An array without a count field gets its length from the size of this block: for extras, three
  // values are copied and the record shows 3,9,10,11 though no field was set to 3.
  mda_Malloc(0, image, values.size() * sizeof(T), reinterpret_cast<void **>(&field));
  std::ranges::copy(values, field);
}

// Fills the rows in one copy from field[0], which works because the rows follow one another in a
// single block. With 2 rows of 3 columns, the fourth value lands in field[1][0]. Fewer values than
// cells may be given: the expected text shows zeros for the last two cells of grid.
template <typename T>
void setMatrix(void *image, T **&field, int rows, int columns, std::initializer_list<T> values) {
  mda_MallocArray(0, image, sizeof(T), reinterpret_cast<void **>(&field), 2, rows, columns);
  std::ranges::copy(values, field[0]);
}

// The helpers fill the empty model of the fixture. Entities are numbered in order of creation, and
// the references between them use fixed numbers from 1 to 10, so addData() must run before
// addNested() and no entity may be added in between.
class SavedFormat : public SavedModelTest {
 protected:
  // References may point ahead: the point, entity 2, names entity 3 before that exists. The
  // entities are those of records 1 to 5.
  void addData() {
    add<Empty>([](Empty &) {});
    add<Point>([&](Point &e) { e = {e.header, 1, 2.5, -1.0 / 3, ptr(3)}; });
    // The assignment replaces the whole image apart from the header it copies from itself. Strings
    // and arrays must therefore be attached after it, or their pointers would be overwritten by
    // null.
    add<Scalars>([&](Scalars &e) {
      // The float 0.1F is written as a double, so its own rounding error shows as
      // 0.1000000014901161. The letter '\x80' comes out as the signed number -128.
      e = {e.header, '\x80', INT16_MIN, INT32_MIN, INT32_MAX, 0.1F, 1e20, {}, nullptr, ptr(2)};
      std::memcpy(e.code, "filled", sizeof e.code);
      mda_Strdup(0, &e, "a \"b\" \\\n  c", &e.text);
    });
    // The count n is 2, yet knots receives four values, since its length is twice n. That product
    // is derived and does not appear in the record, where the four knots directly follow the 2.
    add<Arrays>([&](Arrays &e) {
      e = {e.header, {{1, 2}, {3, 4}}, {"ab", ""}, 2, 0, {}, {}, {}, {}, {}, {}};
      setArray(&e, e.knots, {5, 6, 7, 8});
      setMatrix(&e, e.grid, 2, 3, {0.0, 0.0, 0.5, 100.0});
      setArray<char *>(&e, e.names, {nullptr, nullptr});
      mda_Strdup(0, &e, "name", &e.names[1]);
      setArray<db_ptr>(&e, e.children, {MDA_NULL_PTR, ptr(2)});
      setArray(&e, e.extras, {9, 10, 11});
      // The block of these three has room for a fourth, which counts.
      setMatrix<int16_t>(&e, e.triples, 1, 3, {12, 13, 14});
    });
    // A count of 3 with no blocks behind it: the four arrays that depend on it become a blank
    // apiece, while the two arrays sized by their blocks are written as a 0 and then a blank.
    add<Arrays>([](Arrays &e) { e.n = 3; });
  }

  void addNested() {
    // In the record, sides gives 1,"" and 2,"top", then n is 2. The first loop has no edges and
    // gives 0 and a blank before its style 3,"". The second gives 2,1:1,1:2 and then 4,"".
    add<Structures>([&](Structures &e) {
      e = {e.header, {{1, nullptr}, {2, nullptr}}, 2, {}, {}, {}, 8};
      mda_Strdup(0, &e, "top", &e.sides[1].layer);
      setArray(&e, e.loops, {{0, nullptr, {3, nullptr}}, {2, nullptr, {4, nullptr}}});
      // The loops must be allocated before this, as the edges hang from an element of that block.
      // The count 2 of this loop was already set with the element.
      setArray(&e, e.loops[1].edges, {ptr(1), ptr(2)});
      setMatrix(&e, e.cells, 2, 2, {{0}, {0}, {0}, {5}});
      setArray(&e, e.extras, {{6, nullptr}, {7, nullptr}});
    });
    add<Structures>([](Structures &e) { e.n = 2, e.last = 9; });
    // A union is written as the number of its kind followed by the selected member alone. So the
    // style becomes 2,1,"in", the number 0,1.5 and the entity 6,1:1; an entity left empty gives
    // 6,NULL.
    add<Unions>([&](Unions &e) {
      e = {e.header, {Value::kStyle, {.style = {1, nullptr}}}, 2, {}, {}, 2};
      mda_Strdup(0, &e, "in", &e.value.style.layer);
      setArray(&e, e.values, {{Value::kNumber, {1.5}}, {Value::kEntity, {.entity = ptr(1)}}});
      setArray(&e, e.extras, {{Value::kText, {}}, {Value::kEntity, {}}});
      mda_Strdup(0, &e, "out", &e.extras[0].text);
    });
    add<Unions>([](Unions &e) { e.n = 1, e.last = 3; });
    // This is the tenth entity, so ptr(10) makes it refer to itself.
    add<Composite>([&](Composite &e) { e = {e.header, 1, {2, 3, 4, ptr(2)}, ptr(10)}; });
  }
};

TEST_F(SavedFormat, WritesEveryKindOfField) {
  // A model without entities must still be written, as the two enclosing lines with nothing
  // between them.
  EXPECT_EQ(savedText(), fileOf(""));
  addData();
  addNested();
  EXPECT_EQ(savedText(), fileOf(kEveryKind));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// Restoring and saving again must give the same text under each of the three option sets. The
// model is freed and allocated anew for each, because the options are fixed at allocation.
TEST_F(SavedFormat, ReadsEveryKindOfFieldIntoEveryKindOfModel) {
  for (const int options : {0, MDA_MEMORY_ONLY, MDA_NO_DELAYED_WRITE}) {
    mda_FreeModel(0, model);
    model = newModel(ddf(), options);
    ASSERT_EQ(restore(fileOf(kEveryKind)), 0);
    EXPECT_EQ(savedText(), fileOf(kEveryKind));
    // This has to come before the calls of get(), which leave their entities locked.
    EXPECT_EQ(lockedEntities(), 0);

    // What the text cannot show: the rows of arrays, let fields, and what is null.
    const auto &arrays = get<Arrays>(4);
    // The text holds no value for this field, so the 4 must have been computed from n, which is 2,
    // during the restore.
    EXPECT_EQ(arrays.twice, 4);
    EXPECT_EQ(arrays.grid[1][0], 100.0);
    EXPECT_EQ(arrays.triples[0][2], 14);
    EXPECT_EQ(arrays.names[0], nullptr);
    const auto &nulls = get<Arrays>(5);
    // A blank must come back as a null pointer rather than an empty block, even though n is 3 in
    // this entity.
    EXPECT_FALSE(nulls.knots || nulls.grid || nulls.names || nulls.extras || nulls.triples);
    EXPECT_EQ(get<Structures>(6).cells[1][1].value, 5);
    EXPECT_FALSE(get<Structures>(7).loops || get<Structures>(7).cells || get<Unions>(9).values);
    EXPECT_EQ(get<Scalars>(3).ratio, 0.1F);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// The head of the record takes 75 columns: 5 for "#1 = ", 69 for the name and 1 for the
// parenthesis. "12," then ends in column 78 and stays, whereas "123," would reach column 79 and
// moves to the next line. The blank for an empty array obeys the same limit: it stays in column 78
// in the first case and wraps in the second.
TEST_F(SavedFormat, WrapsAValueThatWouldReachColumn79) {
  // Restores the given layout into a model whose type bears the long name, and returns what saving
  // makes of it. The round trip avoids building the entity by hand; the layout of the result is
  // the writer's own.
  const auto textWith = [&](const std::string &name, const std::string &head) {
    mda_FreeModel(0, model);
    model = newModel(
        SchemaBuilder("sample", 3, 2)
            .entity(name, 1, {intField("a"), fstringField("s", 80), intField("b").unsized()})
            .load());
    EXPECT_EQ(restore(fileOf("#1 = " + name + "(" + head + ");\n")), 0);
    return savedText();
  };
  const std::string name(69, 'n');
  // In the file this is 70 characters: a quote, 67 letters and an escaped backslash, which takes
  // two columns. After the indent of three, the string so far ends in column 73.
  const std::string text = '"' + std::string(67, 't') + "\\\\";
  const std::string digits(35, '1');
  std::string ones;
  for (const char digit : digits) ones += {',', digit};

  for (const std::string &values : {
           "12,\n   " + text + "\",0, ",
           "\n   123,\n   " + text + "t\",0,\n    ",
           "1,\n   " + text + "ttt\",\n   36" + ones + ",\n   1",
       }) {
    EXPECT_EQ(textWith(name, values), fileOf("#1 = " + name + "(" + values + ");\n"));
  }
}

TEST_F(SavedFormat, SpellsIntegersOfEveryLengthAndEscapesAtEveryPlaceInAString) {
  std::vector<int32_t> integers = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1};
  // Numbers just below, at and above each power of ten change the count of digits. The arithmetic
  // is in 64 bits since 9 * power exceeds the range of int32_t at the last power, 1,000,000,000;
  // such products are skipped.
  for (int64_t power = 1; power <= INT32_MAX; power *= 10) {
    for (const int64_t integer : {power - 1, power, power + 1, 2 * power - 1, 9 * power}) {
      if (integer <= INT32_MAX)
        integers.insert(integers.end(), {int32_t(integer), -int32_t(integer)});
    }
  }
  for (const int32_t integer : integers) {
    add<Scalars>([&](Scalars &e) {
      e.letter = static_cast<char>(integer), e.little = static_cast<int16_t>(integer);
      e.medium = integer, e.large = -integer / 7;
    });
  }
  std::vector<std::string> texts;
  // Puts a quote and then a backslash at each place of strings of up to 40 characters, which with
  // the plain strings makes 1,681 texts.
  for (size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, 'x');
    texts.push_back(plain);
    for (size_t place = 0; place < length; ++place) {
      for (const char escaped : {'"', '\\'})
        texts.push_back(std::string(plain).replace(place, 1, 1, escaped));
    }
  }
  texts.push_back("\"\\\"\\\\\"\"\\x\"\"\"\"\"\"\"\"\\\\\\\\\\\\\\\\\\\\y");
  for (const std::string &text : texts) addLabel(text);
  const std::string saved = savedText();

  size_t cursor = 0;
  for (int64_t number = 1; const int32_t integer : integers) {
    // Searching from the cursor instead of the start keeps the check linear, and requires the
    // records to stand in the order of their numbers.
    const std::string head = std::string("#").append(std::to_string(number++)) + " = scalars(";
    cursor = saved.find(head, cursor) + head.size();
    // The expected numbers repeat the narrowing casts used when the entity was filled, so 128 is
    // expected as -128 in the first field. The explicit signed char matters because plain char is
    // unsigned on some platforms.
    const std::string expected = std::to_string(static_cast<signed char>(integer)) + "," +
                                 std::to_string(static_cast<int16_t>(integer)) + "," +
                                 std::to_string(integer) + "," + std::to_string(-integer / 7) + ",";
    ASSERT_EQ(saved.substr(cursor, expected.size()), expected);
  }
  // The labels were added after the scalars, so their numbers continue from the count of integers.
  for (int64_t number = static_cast<int64_t>(integers.size()) + 1;
       const std::string &text : texts) {
    std::string record = std::string("#").append(std::to_string(number++)) + " = label(\n   \"";
    // The quote and the backslash are the characters that take a backslash. The string itself
    // starts on a line of its own, after three blanks.
    for (const char c : text) {
      if (c == '"' || c == '\\') record += '\\';
      record += c;
    }
    record += "\");\n";
    cursor = saved.find('#', cursor);
    ASSERT_EQ(saved.substr(cursor, record.size()), record);
    cursor += record.size();
  }
}

/// "%#.16g" less the zeros that end a fraction, or with 17 digits if 16 do not read back as the C++
/// library reads them, which rounds them correctly on every system. The 16 digits of the largest
/// double lie beyond the range, and the reader takes them for it. A NaN is "nan", after a minus if
/// its sign is set, which not every C library prints.
std::string spelling(double value) {
  // Handled first because a NaN equals nothing, itself included, so the test for reading back
  // below could not succeed.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  std::string text;
  // Sixteen digits are tried first. For 0.1 + 0.2 they give 0.3, which reads back as a different
  // double, so the second round yields 0.30000000000000004.
  for (const int digits : {16, 17}) {
    std::ostringstream stream;
    stream << std::showpoint << std::setprecision(digits) << value;
    text = stream.str();
    // With showpoint, 100 comes as 100.0000000000000 and is cut to 100.0, keeping one digit after
    // the point. A text with an exponent keeps its zeros, as in 1.000000000000000e+20.
    while (text.find('e') == text.npos && text.ends_with('0') && !text.ends_with(".0"))
      text.pop_back();
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (error == std::errc() ? read == value : std::fabs(value) == DBL_MAX) break;
  }
  return text;
}

// Expects the spelling to match the model function above and the restored bits to equal the
// original ones. Comparing bits also tells -0.0 from 0.0, which compare equal as doubles.
TEST_F(SavedFormat, SpellsDoublesWithSixteenDigitsOrTheSeventeenthThatBringsThemBack) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.1,
                                1e-4,
                                1e-5,
                                9.9999999999999999e-5,
                                1e15,
                                1e16,
                                1e14,
                                9.3,
                                1e100,
                                9999999999999998.0,
                                1e23,
                                1e-300,
                                5e-324,
                                DBL_MIN,
                                0.5e-3,
                                1234567890123456.5,
                                0.1 + 0.2,
                                std::nextafter(1.0, 2.0),
                                std::nextafter(DBL_MIN, 1.0)};
  std::mt19937_64 random(1);
  while (values.size() < 20'000) {
    // Few bits make ties, and endings of zeros.
    const auto digits = static_cast<double>(static_cast<int64_t>(random()) >> random() % 63);
    // The exponent added lies between -80 and 19, so the values range from tiny fractions to large
    // integers.
    values.push_back(std::ldexp(digits, static_cast<int>(random() % 100) - 80));
  }
  for (const double value : values) add<Point>([&](Point &point) { point.x = value; });

  // The text has to be taken first: savedText() also writes the file, and restore() clears the
  // model before reading that file back.
  std::istringstream lines(savedText());
  ASSERT_EQ(restore(), 0);
  for (int64_t number = 1; const double value : values) {
    std::string text;
    std::getline(lines, text, '(');
    std::getline(lines, text, ',');
    ASSERT_EQ(text, spelling(value));
    ASSERT_EQ(std::bit_cast<int64_t>(get<Point>(number++).x), std::bit_cast<int64_t>(value));
  }
}

/// Doubles of every kind that the spelling treats apart: all the ranges of exponents, the digits
/// of short decimals, ties at the sixteenth digit, neighbours of powers of ten and of two, zeros
/// and subnormals.
std::vector<double> variedDoubles(uint64_t seed, size_t count) {
  std::vector<double> values = {0.0,
                                -0.0,
                                12.5,
                                0.1,
                                1e-7,
                                9.99999999999999e-8,
                                2.5e-8,
                                4.5e15,
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740993.0,
                                1e16,
                                9999999999999999.0,
                                5e-324,
                                -DBL_MIN};
  // Starts three doubles below the power of ten and then stores six in a row, from two below it to
  // three above. The line after adds a power of two, with exponents from -90 to 90 in steps of
  // three.
  for (int exponent = -30; exponent <= 30; ++exponent) {
    double power = std::pow(10.0, exponent);
    for (int step = 0; step < 3; ++step) power = std::nextafter(power, 0);
    for (int step = 0; step < 6; ++step) values.push_back(power = std::nextafter(power, INFINITY));
    values.push_back(std::ldexp(1.0, exponent * 3));
  }
  std::mt19937_64 random(seed);
  const auto below = [&](uint64_t end) { return random() % end; };
  while (values.size() < count) {
    constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
    double value = 0;
    switch (below(6)) {
      case 0: value = std::bit_cast<double>(random()); break;  // Any exponent, subnormals too.
      case 1: {                                                // Every bit of the mantissa, near 1.
        // Biased exponents from 983 to 1082 give magnitudes from 2^-40 up to just under 2^60.
        const uint64_t exponent = 1023 - 40 + below(100);
        value = std::bit_cast<double>(exponent << 52 | (random() & kMantissa));
        break;
      }
      case 2: value = std::bit_cast<double>(random() & kMantissa); break;  // Subnormal.
      case 3: {  // Short decimals, such as 12.5 or 0.0625.
        value = static_cast<double>(below(100'000)) / std::pow(10.0, below(8));
        break;
      }
      case 4: {  // Halfway between two values of sixteen digits.
        // The sum stays below 4.5e15 and thus below 2^52, where a double can still hold a half
        // exactly. Its integer part has sixteen digits, so the .5 is a true tie.
        value = static_cast<double>(1'000'000'000'000'000 + below(3'500'000'000'000'000)) + 0.5;
        break;
      }
      default:
        value = std::ldexp(static_cast<double>(below(1 << 20)), static_cast<int>(below(200)) - 100);
    }
    // Random bits can form an infinity or a NaN. These are dropped, and the loop goes on until
    // enough finite values are stored.
    if (std::isfinite(value)) values.push_back(random() % 2 ? -value : value);
  }
  return values;
}

TEST_F(SavedFormat, SpellsAndReadsBackDoublesOfEveryKind) {
  constexpr uint64_t kSeed = 20261229;
  const std::vector<double> values = variedDoubles(kSeed, 60'000);
  for (size_t i = 0; i < values.size(); i += 3) {
    add<Point>([&](Point &point) {
      point.x = values[i];
      // If the count is not a multiple of three, the last value is repeated to fill the point. The
      // check below clamps its index in the same way.
      point.y = values[std::min(i + 1, values.size() - 1)];
      point.z = values[std::min(i + 2, values.size() - 1)];
    });
  }
  const std::string text = savedText();
  ASSERT_EQ(restore(), 0);

  size_t cursor = 0;
  for (size_t i = 0; i < values.size(); i += 3) {
    cursor = text.find('(', cursor) + 1;
    const Point &point = get<Point>(static_cast<int64_t>(i / 3 + 1));
    const double restored[] = {point.x, point.y, point.z};
    for (size_t j = 0; j < 3; ++j) {
      const size_t end = text.find(',', cursor);
      std::string spelt = text.substr(cursor, end - cursor);
      // A value may have been wrapped to a new line, which leaves a line break and an indent in
      // front of it.
      std::erase_if(spelt, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
      cursor = end + 1;
      const double value = values[std::min(i + j, values.size() - 1)];
      ASSERT_EQ(spelt, spelling(value)) << "seed " << kSeed << ", value " << i + j;
      // The restored double is held against what strtod() makes of the written text, so this
      // checks the reader on its own, apart from the spelling checked above.
      const double read = std::strtod(spelt.c_str(), nullptr);
      ASSERT_EQ(std::bit_cast<int64_t>(restored[j]), std::bit_cast<int64_t>(read)) << spelt;
    }
  }
}

/// Doubles where finding the digits could go wrong: every binary and decimal exponent, values at
/// and beside the ties of 16 and of 17 digits, integers whose digits lie half a gap from them, and
/// the ends of the range.
std::vector<double> boundaryDoubles(uint64_t seed) {
  std::vector<double> values = {0.0,
                                -0.0,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                -DBL_MIN,
                                5e-324,
                                -5e-324,
                                INFINITY,
                                -INFINITY,
                                NAN,
                                -NAN,
                                FLT_MAX,
                                FLT_MIN,
                                std::nextafter(DBL_MAX, 0),
                                std::nextafter(DBL_MIN, 0),
                                std::nextafter(DBL_MIN, 1)};
  std::mt19937_64 random(seed);
  constexpr uint64_t kMantissa = (uint64_t{1} << 52) - 1;
  // Stores 2 * steps + 1 doubles centred on the value: with steps of 2, the value itself and two
  // on either side. An infinity starts instead from the largest finite double.
  const auto neighbours = [&](double value, int steps) {
    for (int step = 0; step < steps; ++step) value = std::nextafter(value, 0);
    for (int step = 0; step < 2 * steps + 1; ++step, value = std::nextafter(value, INFINITY)) {
      values.push_back(value);
    }
  };
  // Covers the biased exponents from 0, for zero and subnormals, to 2046. The next one, 2047,
  // stands for infinities and NaNs, which the list above contains. Each exponent gets its smallest
  // and largest mantissa and four random ones.
  for (uint64_t biased = 0; biased < 2047; ++biased) {
    values.push_back(std::bit_cast<double>(biased << 52));
    values.push_back(std::bit_cast<double>(biased << 52 | kMantissa));
    for (int i = 0; i < 4; ++i) {
      values.push_back(std::bit_cast<double>(biased << 52 | (random() & kMantissa)));
    }
  }
  for (int exponent = -323; exponent <= 308; ++exponent) {
    neighbours(std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr), 2);
  }
  // The double nearest a decimal of 16 or 17 digits and a 5, and its neighbours.
  for (int i = 0; i < 6'000; ++i) {
    // Alternates between 16 and 17 digits before the final 5. With the largest exponents, the
    // decimal exceeds the range and strtod() returns infinity.
    const int digits = 16 + i % 2;
    std::string text = std::to_string(1 + random() % 9);
    while (static_cast<int>(text.size()) < digits) text += static_cast<char>('0' + random() % 10);
    text += "5e" + std::to_string(static_cast<int>(random() % 630) - 330);
    neighbours(std::strtod(text.c_str(), nullptr), 1);
  }
  // Integers of up to 60 bits with their last few bits clear, many of whose digits lie exactly
  // half a gap from them; and the same scaled by powers of two.
  for (int i = 0; i < 6'000; ++i) {
    const int bits = 50 + static_cast<int>(random() % 11);
    // Setting the top bit makes the integer exactly as many bits wide as chosen, whatever the
    // random bits were.
    const uint64_t integer = (random() >> (64 - bits)) | uint64_t{1} << (bits - 1);
    const double value = static_cast<double>(integer >> (random() % 4) << (random() % 4));
    values.push_back(i % 2 ? value : std::ldexp(value, static_cast<int>(random() % 200) - 100));
  }
  for (int i = 0; i < 6'000; ++i) values.push_back(std::bit_cast<double>(random()));
  // Signs are chosen last so that they reach the values of all the groups above, zeros, infinities
  // and NaNs among them.
  for (double &value : values) {
    if (random() % 2) value = -value;
  }
  return values;
}

TEST_F(SavedFormat, SpellsEveryExponentAndTheBoundariesOfItsDigitsAsPrintfDoes) {
  constexpr uint64_t kSeed = 20261230;
  const std::vector<double> values = boundaryDoubles(kSeed);
  for (size_t i = 0; i < values.size(); i += 3) {
    add<Point>([&](Point &point) {
      point.x = values[i];
      point.y = values[std::min(i + 1, values.size() - 1)];
      point.z = values[std::min(i + 2, values.size() - 1)];
    });
  }
  std::string text = savedText();
  // Removing the whitespace joins wrapped lines, so a value can be cut out between two commas. No
  // strings are in these records that this could damage.
  std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });

  size_t cursor = 0;
  for (size_t i = 0; i < values.size(); i += 3) {
    cursor = text.find('(', cursor) + 1;
    for (size_t j = 0; j < 3; ++j) {
      const size_t end = text.find(',', cursor);
      const double value = values[std::min(i + j, values.size() - 1)];
      ASSERT_EQ(text.substr(cursor, end - cursor), spelling(value))
          << "seed " << kSeed << ", value " << i + j << ", bits " << std::hex
          << std::bit_cast<uint64_t>(value);
      cursor = end + 1;
    }
  }
}

TEST_F(SavedFormat, WritesTheFieldsOfAPlainTypeAsTheSameFieldsInAStructure) {
  // A point's fields lie in its image alone; within a composite, the same fields form a structure.
  constexpr uint64_t kSeed = 20261230;
  const std::vector<double> values = variedDoubles(kSeed, 30'000);
  for (size_t i = 0; i + 3 <= values.size(); i += 3) {
    const PointFields fields = {values[i], values[i + 1], values[i + 2], ptr(1)};
    add<Point>([&](Point &e) { e = {e.header, fields.x, fields.y, fields.z, fields.next}; });
    // The first field 0 and the null reference at the end frame the structure, hence the expected
    // "0," and ",NULL" around the text of the point.
    add<Composite>([&](Composite &e) { e = {e.header, 0, fields, MDA_NULL_PTR}; });
  }
  std::string text = savedText();
  std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });

  // Returns the values of the next record and moves the cursor to its end. The calls must
  // therefore follow the order in which the entities were added, a point and then its composite.
  const auto valuesOf = [&](size_t &cursor, std::string_view type) {
    cursor = text.find('=', cursor) + 1;
    EXPECT_EQ(text.substr(cursor, type.size() + 1), std::string(type) + "(");
    const size_t begin = cursor + type.size() + 1;
    cursor = text.find(");", begin);
    return text.substr(begin, cursor - begin);
  };
  size_t cursor = text.find('#');
  for (size_t i = 0; i + 3 <= values.size(); i += 3) {
    const std::string point = valuesOf(cursor, "point");
    ASSERT_EQ(valuesOf(cursor, "composite"), "0," + point + ",NULL") << "seed " << kSeed;
  }
}

TEST_F(SavedFormat, WritesALongArrayOfDoublesAsTheSameArrayInAStructure) {
  constexpr int kLength = 21;
  SchemaBuilder schema("sample", 3, 2);
  schema.entity("flat", 1, {doubleField("v").array(kLength)});
  schema.entity("boxed", 2, {structField("s", {doubleField("v").array(kLength)})});
  mda_FreeModel(0, model);
  model = newModel(schema.load());

  constexpr uint64_t kSeed = 20261231;
  const std::vector<double> values = variedDoubles(kSeed, 40 * kLength);
  std::ostringstream records;
  // Seventeen significant digits are enough for any finite double to read back exactly, so the
  // entities hold the very values that spelling() is given later.
  records << std::setprecision(17);
  // The 840 values make 40 groups of 21, and each group is written twice in a row, flat and then
  // boxed, giving 80 records. The check below walks them in the same order.
  for (size_t i = 0, number = 1; i + kLength <= values.size(); i += kLength) {
    for (const char *type : {"flat", "boxed"}) {
      records << '#' << number++ << " = " << type << '(';
      for (int j = 0; j < kLength; ++j) records << (j ? "," : "") << values[i + j];
      records << ");\n";
    }
  }
  ASSERT_EQ(restore(fileOf(records.str())), 0);
  std::string text = savedText();
  std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });

  size_t cursor = 0;
  for (size_t i = 0; i + kLength <= values.size(); i += kLength) {
    std::string expected;
    for (int j = 0; j < kLength; ++j) {
      if (j > 0) expected += ',';
      expected += spelling(values[i + j]);
    }
    for (const std::string type : {"flat(", "boxed("}) {
      cursor = text.find('=', cursor) + 1;
      const size_t end = text.find(");", cursor);
      ASSERT_EQ(text.substr(cursor, end - cursor), type + expected) << "seed " << kSeed;
    }
  }
}

TEST_F(SavedFormat, KeepsTheEndsOfTheRange) {
  add<Point>([](Point &e) { e = {e.header, DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0), 0}; });
  add<Point>([](Point &e) { e = {e.header, INFINITY, -INFINITY, NAN, 0}; });
  add<Scalars>([](Scalars &e) { e.ratio = FLT_MAX; });
  EXPECT_THAT(savedText(), HasSubstr("point(inf,-inf,nan,NULL)"));
  ASSERT_EQ(restore(), 0);

  const Point &large = get<Point>(1);
  // Collecting the fields in an array lets one matcher check them. The NaN further down needs a
  // matcher of its own, because it would not equal NAN.
  EXPECT_THAT((std::array{large.x, large.y, large.z}),
              ElementsAre(DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0)));
  const Point &beyond = get<Point>(2);
  EXPECT_THAT((std::array{beyond.x, beyond.y, beyond.z}),
              ElementsAre(INFINITY, -INFINITY, testing::IsNan()));
  EXPECT_EQ(get<Scalars>(3).ratio, FLT_MAX);
}

TEST_F(SavedFormat, KeepsStringsByteForByte) {
  std::vector<std::string> texts = {
      "\n\n  indented\n\n", "dos\r\nmac\r", "\n#9 = empty();\nEND_MODEL 1\n", ";", "\\", "", ""};
  // The byte 0 is left out, since the strings end at the first zero.
  for (int byte = 1; byte < 256; ++byte) texts[5] += static_cast<char>(byte);
  // Of an odd period, so that each of its characters comes to lie at the end of a buffer.
  while (texts[6].size() < 400'000) texts[6] += "\"\r\n\\ xy";
  for (const std::string &text : texts) addLabel(text);
  ASSERT_EQ(save(), 0);

  const std::string native = readFile(path);
  std::string crlf;
  for (const char c : native) crlf += c == '\n' ? "\r\n" : std::string(1, c);
  // Looks at the character before the first line break to learn which ending the platform writes.
  // The loop then restores the file as saved and once more with the other ending; both must give
  // the same strings, including those with carriage returns of their own.
  const bool is_lf = native[native.find('\n') - 1] != '\r';
  for (const std::string &file : {native, is_lf ? crlf : readText(path)}) {
    ASSERT_EQ(restore(file), 0);
    for (int64_t number = 1; const std::string &text : texts) {
      EXPECT_TRUE(get<Label>(number).text == text) << number;
      ++number;
    }
  }
}

// The version to save as is the version times 100 plus the release: 301 writes "sample 3 1" and
// leaves out origin, and 100 keeps just the first and last fields. A 0 keeps the current format.
TEST_F(SavedFormat, LeavesOutLaterFieldsWithAllThatTheyContain) {
  const struct {
    int save_version;
    const char *ddf, *values;
    std::vector<int> warnings;
  } cases[] = {
      {0, "sample 3 2", "1,2,2,3,\n   \"\",4,\n   \"\",2,5,\n   \"\",6.0,0.0,0.0,NULL,7", {}},
      {301, "sample 3 1", "1,2,2,3,\n   \"\",4,\n   \"\",2,5,\n   \"\",7", {MDA_OLDER_DBRELEASE}},
      {209, "sample 2 9", "1,2,7", {MDA_OLDER_DBVERSION}},
      {100, "sample 1 0", "1,7", {MDA_OLDER_DBVERSION}},
  };
  const auto record = [](const std::string &values) { return "#1 = versioned(" + values + ");\n"; };
  for (const auto &[save_version, ddf, values, warnings] : cases) {
    // Starts from the complete record in each case, so that fields dropped by the case before are
    // present again.
    ASSERT_EQ(restore(fileOf(record(cases[0].values))), 0);
    mda__Model[model].save_version = save_version;
    EXPECT_EQ(savedText(), fileOf(record(values), ddf));

    ASSERT_EQ(restore(), 0);
    // Reading an older format succeeds with status 0, but leaves a warning that tells an older
    // release from an older version.
    EXPECT_EQ(takeErrors(), warnings);
    EXPECT_EQ(savedText(), fileOf(record(values), ddf));
    // A field absent from the file comes back as zero, while the 6.0 survives when nothing was
    // left out. The last field must still be read correctly after the gap.
    EXPECT_EQ(get<Versioned>(1).origin.x, save_version ? 0 : 6);
    EXPECT_EQ(get<Versioned>(1).last, 7);
  }
}

TEST_F(SavedFormat, NestsDeeperThanItsStackThroughSubentities) {
  // Wraps the field in ten structures, each an array that writes its own count. With the subentity
  // inside the outer type, the nesting reaches twenty levels.
  const auto nested = [](FieldDecl field) {
    for (int level = 0; level < 10; ++level) field = structField("s", {field}).unsized();
    return field;
  };
  SchemaBuilder schema("sample", 3, 2);
  schema.entity("inner", 1, {nested(intField("value"))});
  schema.entity("outer", 2, {nested(subentField("inner", 1)), intField("last")});
  mda_FreeModel(0, model);
  model = newModel(schema.load());

  // The first ten numbers are the counts of the outer levels, nine 1s and a 2. The first of those
  // two elements holds eight 1s, a 2 and the lists 1,7 and 2,8,9. The second is empty at once,
  // giving 0 and a blank, and 5 is the last field.
  const std::string text =
      fileOf("#1 = outer(1,1,1,1,1,1,1,1,1,2,1,1,1,1,1,1,1,1,2,1,7,2,8,9,0, ,5);\n");
  ASSERT_EQ(restore(text), 0);
  EXPECT_EQ(savedText(), text);
}

TEST_F(SavedFormat, GivesABlankToTheFirstMemberIfThatCanBeEmpty) {
  // The length m is computed as 2 and is not written, so the array is the first thing in the
  // structure that appears in the file.
  const auto weights = structField("inner", {letField("m", 2), intField("weights").array("m")});
  SchemaBuilder schema("sample", 3, 2);
  schema.entity("rows", 1,
                {countField("n"), structField("rows", {weights, intField("id")}).array("n")});
  mda_FreeModel(0, model);
  model = newModel(schema.load());

  // Of the two rows, the first has no weights, so a blank stands before its id 1. The second has
  // the weights 5 and 6 and the id 2. Without the blank, the 1 would be taken for a weight.
  const std::string text = fileOf("#1 = rows(2, ,1,5,6,2);\n");
  ASSERT_EQ(restore(text), 0);
  EXPECT_EQ(savedText(), text);
}

}  // namespace
}  // namespace vyx::testkit
