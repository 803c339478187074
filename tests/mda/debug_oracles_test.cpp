// The dump and the editor against values worked out without the library: a dump shows what a
// plain read of the image holds, and an edit stores what each typed line says, in a field of every
// kind, at the least and largest values, in every kind of model, and changes no other entity.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

std::string printed(const char *format, auto... values) {
  char text[400];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string pointerText(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return "NULL";
  return printed("#%d:%lld (0x%llx)", static_cast<int>(MDA_PTR_MODEL(entity)),
                 static_cast<long long>(MDA_PTR_NUMBER(entity)),
                 static_cast<unsigned long long>(entity));
}

/// The field lines that a dump of a Scalars entity gives, from a plain copy of its fields.
std::string fieldLines(const Scalars &s) {
  std::string lines;
  lines.append(printed("letter = %d\nlittle = %d\nmedium = %d\nlarge = %d\n",
                       static_cast<signed char>(s.letter), s.little, s.medium, s.large));
  lines.append(printed("ratio = %#.6g\nangle = %#.15g\n", double{s.ratio}, s.angle));
  lines.append("code = ").append(s.code, strnlen(s.code, sizeof s.code)).append("\n");
  lines.append("text = ").append(s.text ? s.text : "<NULL>").append("\n");
  return lines.append("point = ").append(pointerText(s.point)).append("\n");
}

struct Values {
  char letter;
  int16_t little;
  int32_t medium;
  int32_t large;
  float ratio;
  double angle;
  std::string code;
  std::string text;  ///< A NUL byte alone stands for a null text.
};

bool hasText(const std::string &text) { return text != std::string(1, '\0'); }

Values randomValues(std::mt19937_64 &random) {
  const auto pick = [&](auto... values) {
    using T = std::common_type_t<decltype(values)...>;
    const T all[] = {static_cast<T>(values)...};
    return all[random() % sizeof...(values)];
  };
  const int64_t integers[] = {
      0,         -1,        1,         INT8_MIN,  INT8_MAX,
      INT16_MIN, INT16_MAX, INT32_MIN, INT32_MAX, static_cast<int32_t>(random())};
  const auto integer = [&] { return integers[random() % std::size(integers)]; };
  Values v;
  v.letter = static_cast<char>(integer());
  v.little = static_cast<int16_t>(integer());
  v.medium = static_cast<int32_t>(integer());
  v.large = static_cast<int32_t>(integer());
  v.ratio = pick(0.0F, -0.0F, FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 1.0F / 3, 1e7F, 123456.5F);
  v.angle =
      pick(0.0, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1.0 / 3, 1e15, 1e16, -2.5e-300);
  v.code = pick("", "a", "abcdef", "\xC3\xA9t\xC3\xA9", "12 34");
  v.text = pick(std::string(1, '\0'), std::string(), std::string("x"), std::string(3000, 'w'),
                std::string("\xE2\x82\xAC \"quoted\""));
  return v;
}

db_ptr createScalars(int model, const Values &v, db_ptr point) {
  return create<Scalars>(model, [&](Scalars &s) {
    s.letter = v.letter;
    s.little = v.little;
    s.medium = v.medium;
    s.large = v.large;
    s.ratio = v.ratio;
    s.angle = v.angle;
    v.code.copy(s.code, sizeof s.code);
    if (hasText(v.text)) setText(&s, s.text, v.text);
    if (point) setReference(&s, s.point, point);
  });
}

std::string dumpOf(db_ptr entity) {
  return debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); });
}

/// The fields as a plain read gives them, in the dump's terms.
std::string plainRead(db_ptr entity) { return fieldLines(*Locked<Scalars>(entity)); }

/// Edits an entity with a text for standard input, and returns the result.
int edit(db_ptr entity, const std::string &input, std::string *prompts = nullptr) {
  const TempDir dir;
  int status = 0;
  EXPECT_TRUE(std::freopen(dir.write("input", input).c_str(), "r", stdin));
  stdoutOf([&] {
    const std::string shown = debugOutputOf([&] { status = mda_DbgEditEntity(0, entity); });
    if (prompts) *prompts = shown;
  });
  EXPECT_TRUE(std::freopen(kSeparator == '/' ? "/dev/null" : "NUL", "r", stdin));
  return status;
}

/// The prompts of an edit that is done at its first prompt, each but the first on a line of its
/// own.
std::string promptsOf(const Scalars &s) {
  std::string prompts;
  prompts.append(printed("letter = <%d>: little = <%d>: \nmedium = <%d>: \nlarge = <%d>: \n",
                         static_cast<signed char>(s.letter), s.little, s.medium, s.large));
  prompts.append(printed("ratio = <%#.16g>: \nangle = <%#.16g>: \n", double{s.ratio}, s.angle));
  prompts.append("code = <\"").append(s.code, strnlen(s.code, sizeof s.code)).append("\">: \n");
  prompts.append("text = <\"").append(s.text ? s.text : "<NULL>");
  return prompts.append("\">: \npoint = <").append(pointerText(s.point)).append(">: \n");
}

using DebugOracles = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(DebugOracles);

// Entities of two models, swapped out or not, locked by the caller or not: the dump's field lines
// are those of a plain read, and so are the editor's prompts. VYX_DEBUG_ORACLE_ROUNDS lengthens the
// run.
TEST_P(DebugOracles, DumpsShowWhatAPlainReadGives) {
  const int other = allocateModel(GetParam());
  const db_ptr points[] = {MDA_NULL_PTR, createPoint(model), createPoint(other)};
  const char *rounds_text = std::getenv("VYX_DEBUG_ORACLE_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 25;
  std::mt19937_64 random(41);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const int home = random() % 2 ? model : other;
    const db_ptr entity = createScalars(home, randomValues(random), points[random() % 3]);
    if (random() % 2) flushCache(home);
    const std::string expected = plainRead(entity);
    if (random() % 2) flushCache(home);
    {
      std::optional<Locked<Scalars>> held;
      if (random() % 3 == 0) held.emplace(entity);
      EXPECT_THAT(dumpOf(entity), testing::HasSubstr(expected));
    }
    EXPECT_EQ(plainRead(entity), expected);

    std::string prompts;
    EXPECT_EQ(edit(entity, "d", &prompts), 0);
    EXPECT_THAT(prompts, testing::HasSubstr(promptsOf(*Locked<Scalars>(entity))));
    EXPECT_EQ(plainRead(entity), expected);
  }
}

/// A line for a number, and the number that it gives, read without the library.
std::pair<std::string, int64_t> integerLine(std::mt19937_64 &random) {
  const int64_t values[] = {0,
                            -1,
                            INT8_MIN - 1,
                            INT8_MAX + 1,
                            INT16_MIN - 1,
                            INT16_MAX + 1,
                            INT32_MIN,
                            INT32_MAX,
                            int64_t{INT32_MAX} + 1,
                            INT64_MIN,
                            INT64_MAX,
                            static_cast<int64_t>(random())};
  const int64_t value = values[random() % std::size(values)];
  std::string line = printed(random() % 2 ? "%lld" : "+%lld", static_cast<long long>(value));
  if (line.starts_with("+-")) line.erase(0, 1);
  switch (random() % 4) {
    case 0: line.insert(0, "  \t"); break;
    case 1: line += "junk"; break;
    case 2: line.insert(line.find_first_of("0123456789"), 300, '0'); break;
    default: break;
  }
  // A line is cut to its first 255 characters.
  return {line, std::strtoll(line.substr(0, 255).c_str(), nullptr, 10)};
}

/// The lines typed at each prompt of a Scalars entity, and what the fields then hold.
struct Answers {
  std::string input;
  Values values;
  db_ptr point;
};

Answers randomAnswers(std::mt19937_64 &random, Values v, db_ptr point, const db_ptr (&points)[3]) {
  std::string input;
  const auto answer = [&](const std::string &line) { input.append(line).append("\n"); };
  // An empty or blank line keeps a value.
  const auto keep = [&] {
    if (random() % 4 != 0) return false;
    answer(random() % 2 ? "" : "  ");
    return true;
  };
  const auto integer = [&](auto &field) {
    if (keep()) return;
    const auto [line, value] = integerLine(random);
    answer(line);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  integer(v.letter);
  integer(v.little);
  integer(v.medium);
  integer(v.large);
  // Nine digits tell every float and seventeen every double, subnormal ones too.
  if (!keep()) {
    v.ratio = static_cast<float>(
        std::ldexp(double(random() % 2000) - 1000, static_cast<int>(random() % 200) - 100));
    answer(printed("%.9g", double{v.ratio}));
  }
  if (!keep()) {
    v.angle = std::ldexp(double(random()), static_cast<int>(random() % 2000) - 1100);
    answer(printed("%.17g", v.angle));
  }
  if (!keep()) {
    // As typed, blanks in front too, and at most as long as the field.
    const char *const codes[] = {"1", " 9x", "123456789", "-\xC3\xA9t\xC3\xA9", "+ +"};
    const std::string line = codes[random() % std::size(codes)];
    answer(line);
    v.code = line.substr(0, 6);
  }
  if (!keep()) {
    const std::string words[] = {
        "\"\"", "\"a b\"", "\"\xE2\x82\xAC\"",
        "5x",   "\"",      std::string("\"").append(300, 'w').append("\"")};
    const std::string line = words[random() % std::size(words)];
    answer(line);
    const std::string kept = line.substr(0, 255);
    v.text = kept.size() < 2 ? "" : kept.substr(1, kept.size() - 2);
  }
  if (!keep()) {
    point = points[1 + random() % 2];
    answer(printed("%d:%lld", static_cast<int>(MDA_PTR_MODEL(point)),
                   static_cast<long long>(MDA_PTR_NUMBER(point))));
  }
  if (random() % 4 == 0) input.pop_back();  // No line end before the end.
  return {input, v, point};
}

// Each typed line stores what it says, read back after a flush, and a neighbour stays as it was.
TEST_P(DebugOracles, EditsStoreWhatIsTyped) {
  const int other = allocateModel(GetParam());
  const db_ptr points[] = {MDA_NULL_PTR, createPoint(model), createPoint(other)};
  require(mda_SetCurModel(model));
  const char *rounds_text = std::getenv("VYX_DEBUG_ORACLE_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 25;
  std::mt19937_64 random(43);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Values before = randomValues(random);
    const db_ptr old_point = points[random() % 3];
    const db_ptr entity = createScalars(model, before, old_point);
    const db_ptr neighbour = createScalars(model, randomValues(random), points[random() % 3]);
    const std::string neighbour_fields = plainRead(neighbour);
    const Answers answers = randomAnswers(random, before, old_point, points);
    SCOPED_TRACE(answers.input.substr(0, 400));
    const std::string expected = plainRead(createScalars(other, answers.values, answers.point));

    EXPECT_EQ(edit(entity, answers.input), 0);
    flushCache(model);
    EXPECT_EQ(plainRead(entity), expected);
    EXPECT_EQ(plainRead(neighbour), neighbour_fields);
  }
  EXPECT_EQ(debugOutputOf([&] { mda_DbgCheckBackPtrs(MDA_ALL_MODELS, model); }), "");
}

// Tolerances of any name and value list in ascending order of the part of the name that counts,
// each with its latest value.
TEST_P(DebugOracles, TolerancesListAsTheirNamesSort) {
  std::mt19937_64 random(47);
  std::map<std::string, double> expected;
  const char *const stems[] = {"gap", "Gap", "\xC3\xA9", "a", "", "z z", "~"};
  const double values[] = {0, -0.0, 1e-300, DBL_MAX, -DBL_MIN, 0.1, 123456789, DBL_TRUE_MIN};
  for (int i = 0; i < 60; ++i) {
    std::string name = stems[random() % std::size(stems)];
    name.append(random() % 40, static_cast<char>('a' + random() % 3));
    const double value = values[random() % std::size(values)];
    mda_SetTol2(model, name.c_str(), value);
    expected[name.substr(0, 31)] = value;
  }
  std::string listing;
  for (const auto &[name, value] : expected) listing += name + printed(" = %g\n", value);
  EXPECT_EQ(debugOutputOf([&] { mda_DbgDumpTols(0, model); }), listing + "\n\n");
  takeErrors();
}

}  // namespace
}  // namespace vyx::testkit
