/*
 * Checks the text that mpm_Sprintf() makes of its directives in angle brackets, alone and mixed
 * with standard conversions. Expected texts are written out or worked out here, and compared whole
 * except where a running clock or a long table makes that awkward. Tests about models and origins
 * first build small models in memory and fill entities with raw bytes. The reports read state that
 * the whole library shares, such as the current model, the message counts and the clock bases, so
 * the order of calls within a test decides what they print.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kCircle = DDF_MAKE_TF(100, 0);
constexpr int32_t kLine = DDF_MAKE_TF(110, 2);
constexpr int32_t kPoint = DDF_MAKE_TF(116, 0);

class Directives : public LibraryTest {};

// The call passes no buffer size, so the text must stay below 2000 characters. Arguments go on
// with the type the caller gave them, which must be as wide as the directive reads; hence casts
// such as int64_t{-2} at the calls.
template <typename... Args>
std::string formatted(const char *format, Args... args) {
  char text[2000];
  mpm_Sprintf(text, format, args...);
  return text;
}

// Only "line" gets a field and a description; "circle" and "point" stay bare. A failed allocation
// is recorded by EXPECT_EQ but does not stop the test, and the number returned is then 0 unless
// the call set another.
int newModel(const std::string &ddf_name, const FieldDecl &first_field = intField("id")) {
  MdaModelParams params;
  mda_GetModelDefaults(0, &params);
  params.ddf = SchemaBuilder(ddf_name)
                   .entity("circle", kCircle, {})
                   .entity("line", kLine, {first_field}, "Straight line")
                   .entity("point", kPoint, {})
                   .load();
  int32_t model = 0;
  EXPECT_EQ(mda_AllocateModel(MDA_MEMORY_ONLY, &params, &model), 0);
  return model;
}

// The bytes land directly behind the entity header, where the first field starts. Nothing checks
// their length against the type, so they must fit its fields.
db_ptr newEntity(int model, int32_t tf, std::string_view first_bytes = "") {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  EXPECT_EQ(mda_AllocateEntity2(0, model, tf, &image, &entity), 0);
  first_bytes.copy(static_cast<char *>(image) + sizeof(MdaEntityHdr), first_bytes.size());
  // The image may be written only until this call, which also marks the entity as modified.
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  return entity;
}

// Replaces whatever origin the entity had, so one entity can serve a whole series of origins. The
// write is expected to succeed even for an origin that does not exist; only the description then
// comes out empty.
std::string describedOrigin(db_ptr entity, db_ptr origin) {
  EXPECT_EQ(mda_WriteOrigDbptr(MDA_FORCE_ORIG, entity, origin), 0);
  return formatted("%<OrigDesc>", entity);
}

TEST_F(Directives, PrintTypesHandlesAndNumbers) {
  EXPECT_EQ(formatted("%<TF> %<TF> %<TF> %<TF>", kLine, DDF_ANY_TF, DDF_MAKE_TF(16001, -2),
                      DDF_MAKE_TF(-3, 16000)),
            "110:2 *:* *:-2 -3:16000");

  // The three arguments cover a full record, one without a DDF and a null pointer. The 5 behind
  // them shows that each directive took exactly one argument.
  const DdfDtf lines{SchemaBuilder("iges").load(), DDF_MAKE_TF(110, DDF_ANY_FORM)};
  const DdfDtf homeless{nullptr, kCircle};
  EXPECT_EQ(formatted("%<DTF> %<DTF> %<DTF> %d", &lines, &homeless,
                      static_cast<const DdfDtf *>(nullptr), 5),
            "iges:110:* NULL:100:0 NULL:NULL:NULL 5");

  // The top 7 bits are the model and the low 57 the entity: 0x200000100000005 is 2^57 +
  // 0x100000005, so model 1 and entity 4294967301. With only bit 63 set the model is 64, not -64,
  // so the shift must be unsigned.
  EXPECT_EQ(formatted("%<PTR> %<PTR2> %<PTR> %<PTR>", 0x200000100000005, 0x200000000000005,
                      0x8000000000000007, db_ptr{0}),
            "#1:4294967301 0x200000000000005 #64:7 #0:0");
  EXPECT_EQ(formatted("%<lld> %<llx> %s", INT64_MIN, int64_t{-2}, "end"),
            "-9223372036854775808 fffffffffffffffe end");
}

/// What one directive prints for an argument, worked out without the library.
struct DirectiveCase {
  // What follows the % sign, after an argument number, flags and width.
  const char *conversion;
  // Gets the whole 64-bit slot and narrows it as the directive does. The named directives ignore
  // flags and width, so only "d" and "x" use the second parameter.
  std::string (*print)(int64_t value, const std::string &flags_and_width);
};

std::string printed(const char *format, auto value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Either half prints as "*" when it is 16001, which is 0x3E81: the value 0x3E810005 gives "*:5",
// and 0x3E81 gives "0:*".
std::string typeOrForm(int16_t half) { return half == 16001 ? "*" : std::to_string(half); }

const DirectiveCase kDirectiveCases[] = {
    {"d",
     [](int64_t v, const std::string &f) {
       // Only the low 32 bits of the slot count: 0x100000005 prints as 5.
       return printed(std::string("%").append(f).append("d").c_str(), static_cast<int32_t>(v));
     }},
    {"x",
     [](int64_t v, const std::string &f) {
       return printed(std::string("%").append(f).append("x").c_str(), static_cast<uint32_t>(v));
     }},
    {"<lld>", [](int64_t v, const std::string &) { return std::to_string(v); }},
    {"<llx>",
     [](int64_t v, const std::string &) {
       return printed("%llx", static_cast<unsigned long long>(v));
     }},
    {"<PTR>",
     [](int64_t v, const std::string &) {
       const auto bits = static_cast<uint64_t>(v);
       return std::string("#")
           .append(std::to_string(bits >> 57))
           .append(":")
           .append(std::to_string(bits & ((uint64_t{1} << 57) - 1)));
     }},
    {"<PTR2>",
     [](int64_t v, const std::string &) {
       return std::string("0x").append(printed("%llx", static_cast<unsigned long long>(v)));
     }},
    {"<TF>",
     [](int64_t v, const std::string &) {
       const auto tf = static_cast<uint32_t>(v);
       // Both halves are signed, so a low half of 0xFFFE prints as -2.
       return typeOrForm(static_cast<int16_t>(tf >> 16)) + ":" +
              typeOrForm(static_cast<int16_t>(tf & 0xffff));
     }},
};

// Templates that mix named directives with standard conversions, with flags and widths, implicit
// or explicit argument numbers in any order, and repeated numbers: each directive takes the slot
// of its number and prints what the arithmetic above gives. VYX_TEMPLATE_ROUNDS lengthens the run.
TEST_F(Directives, TakeTheirOwnArgumentsInTemplatesOfEveryShape) {
  const char *const rounds_variable = std::getenv("VYX_TEMPLATE_ROUNDS");
  const int rounds = rounds_variable ? std::atoi(rounds_variable) : 3'000;
  // The fixed seed repeats the same templates in each run, so a failure can be reproduced.
  std::mt19937_64 random(5);
  const std::string widths[] = {"", "-7", "08", "3", "+", " ", "#12"};
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    int64_t values[6];
    for (int64_t &value : values) {
      // Drawing the bit length first, from 1 to 64, makes short values as frequent as long ones;
      // plain random 64-bit values would nearly all be huge.
      const int bits = static_cast<int>(random() % 64) + 1;
      value = static_cast<int64_t>(random() >> (64 - bits)) * (random() % 4 ? 1 : -1);
      // Sometimes a type or a form that prints as "*".
      if (random() % 8 == 0) value = random() % 2 ? 0x3E810000 | (value & 0xffff) : 0x3E81;
    }
    const int count = static_cast<int>(random() % 6) + 1;
    const bool numbered = random() % 2;
    int order[6] = {1, 2, 3, 4, 5, 6};
    // Shuffling just the first `count` numbers leaves no gap below the highest one used. POSIX
    // requires this of numbered arguments, since the type of a skipped slot would be unknown.
    std::shuffle(order, order + count, random);
    // Indexed by argument number, which starts at 1, so element 0 stays unused.
    const DirectiveCase *kinds[7] = {};
    std::string widths_of[7];
    std::string format;
    std::string expected;
    for (int i = 0; i < count + 1; ++i) {
      // The last directive repeats an earlier number, and prints as the first with that number.
      const bool repeat = i == count;
      // The extra round happens in about half of the numbered templates; without numbers a further
      // directive would take a new argument.
      if (repeat && (!numbered || random() % 2)) break;
      const int number = repeat ? order[random() % count] : numbered ? order[i] : i + 1;
      const DirectiveCase &kind = kDirectiveCases[random() % std::size(kDirectiveCases)];
      const std::string width = widths[random() % std::size(widths)];
      if (!repeat) {
        kinds[number] = &kind;
        widths_of[number] = width;
      }
      const char *separator = random() % 2 ? " " : "ab";
      format.append(separator).append("%");
      if (numbered) format.append(std::to_string(number)).append("$");
      format.append(width).append(kind.conversion);
      expected.append(separator);
      // A repeat appends its own conversion and width to the format, but the expected text uses
      // those of the first: "%1$d %1$<TF>" should print the decimal number twice.
      expected.append(kinds[number]->print(values[number - 1], widths_of[number]));
    }
    char buffer[2000];
    // The call passes six values whatever the count; those beyond the last slot used are ignored.
    mpm_Sprintf(buffer, format.c_str(), values[0], values[1], values[2], values[3], values[4],
                values[5]);
    ASSERT_EQ(buffer, expected) << format;
  }
}

TEST_F(Directives, TellTheDateAndTime) {
  const auto expected = [] {
    const std::time_t now = std::time(nullptr);
    char text[40];
    std::strftime(text, sizeof text, "%a, %b %d, %Y %H:%M:%S 7", std::localtime(&now));
    // Index 9 is the tens digit of the day, as in "Thu, Jan 05". The directive pads with a space
    // where strftime() writes a zero.
    if (text[9] == '0') text[9] = ' ';
    return std::string(text);
  };
  std::string before;
  std::string text;
  // The second may change between the two clock readings. Equal texts before and after show that
  // the directives ran within that one second; otherwise the round is repeated.
  do {
    before = expected();
    text = formatted("%<CurDate> %<CurTime> %d", 7);
  } while (before != expected());
  EXPECT_EQ(text, before);
}

TEST_F(Directives, CountHoursBeyondADay) {
  vyx_ResetElapsedTime(0);
  // The clock base counts seconds and the process base milliseconds. Moving them back by 25:02:00
  // and 01:59:00 feigns that much elapsed time; the last digit of the seconds is left open for the
  // time the test itself takes.
  vyx__ClockTime -= 25 * 3600 + 120;
  vyx__ProcessTime -= (3600 + 59 * 60) * 1000;
  EXPECT_THAT(formatted("%<ElapsedClock>"), testing::StartsWith("25:02:0"));
  EXPECT_THAT(formatted("%<ElapsedCPU>"), testing::StartsWith("01:59:0"));

  // A base as far from now as it goes prints the most hours, or none for a base in the future.
  vyx__ClockTime = INT64_MIN;
  // The elapsed time stops at INT64_MAX seconds, which leaves 1807 after whole hours, or 30:07,
  // and the hours stop at INT32_MAX.
  EXPECT_EQ(formatted("%<ElapsedClock>"), "2147483647:30:07");
  vyx__ClockTime = INT64_MAX;
  EXPECT_EQ(formatted("%<ElapsedClock>"), "00:00:-2147483648");
}

TEST_F(Directives, SummariseMessagesInTheOrderOfTheirCodes) {
  EXPECT_EQ(formatted("%<ErrorSummary>"), "No errors.\n");

  // A message cleared from the stack must vanish from the summary too, so the fatal count stays 0.
  mpm__SetError(0, DDF_ID_ERR, MPM_FATAL, "taken back");
  mpm_ClearStack(0);
  mpm__SetError(0, DDF_READ_ERR, MPM_ERROR, "a");
  mpm__SetError(0, OLM_NULLPOINTER, MPM_WARNING);
  mpm__SetError(0, DDF_READ_ERR, MPM_ERROR, "b");
  // The second round shows that printing the summary does not reset its counts. The message text
  // appears with its "%s" unfilled, since one entry stands for several issues.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(formatted("%<ErrorSummary>"),
              "The following message was issued 1 time(s)\nNULL pointer\n\n"
              "The following message was issued 2 time(s)\nError reading DDF file %s.\n\n"
              "Information: 0\nStatus:      0\nWarning:     1\nError:       2\nFatal:       0\n");
  }
}

TEST_F(Directives, ListTheCurrentModelWhicheverDdfIsCurrent) {
  EXPECT_EQ(formatted("%<ModelList>"), "No model active.\n");

  const int model = newModel("shapes");
  // No line is created, and the list leaves out types without entities.
  for (const int32_t tf : {kPoint, kCircle, kPoint, kPoint}) newEntity(model, tf);
  const char *expected =
      " Name                                                                    Count\n"
      "------------------------------------------------------------------------------\n"
      " circle                                                                      1\n"
      " point                                                                       3\n"
      "------------------------------------------------------------------------------\n"
      "                                                              Total          4\n";
  EXPECT_EQ(formatted("%<ModelList>"), expected);

  // The names must come from the model's own DDF; this one does not know the types used.
  ddf__Current = SchemaBuilder().entity("other", 1, {}).load();
  ddf__SavedTF = DDF_NO_TF;
  EXPECT_EQ(formatted("%<ModelList>"), expected);
}

TEST_F(Directives, DescribeAnOriginInTheTermsOfItsFormat) {
  // The DDF's name, together with the first field, selects the wording. "\33" is octal for 27 and
  // fills only the lowest byte of the number, so the origin reads DE#27.
  const struct {
    const char *ddf_name;
    FieldDecl first_field;
    const char *first_bytes;
    const char *text;
  } cases[] = {
      {"IGES", intField("id"), "", "MDA line model:entity #2:1"},
      {"iges", intField("de"), "\33", "IGES 110:2 Straight line DE#27"},
      {"dxfi", fstringField("handle", 8), "1F3", "DXF Straight line handle:1F3"},
      {"vdaf", fstringField("name", 8), "CURVE123", "VDAFS Straight line name:CURVE123"},
      {"AUTOMOTIVE_DESIGN_CC1", intField("id"), "\1", "STEP line PFID #1"},
      {"AUTOMOTIVE_DESIGN_CC2", intField("id"), "\2", "STEP line PFID #2"},
      {"CONFIG_CONTROL_DESIGN", intField("id"), "\3", "STEP line PFID #3"},
  };
  const int target = newModel("target");
  const db_ptr entity = newEntity(target, kPoint);
  EXPECT_EQ(formatted("%<OrigDesc>", entity), "MDA point model:entity #1:1");

  DdfRecord *switched_to = SchemaBuilder().load();
  for (const auto &[ddf_name, first_field, first_bytes, text] : cases) {
    const db_ptr origin = newEntity(newModel(ddf_name, first_field), kLine, first_bytes);
    // Neither the current model nor the current DDF belongs to the origin now. The description has
    // to look into the origin's model and leave both settings as they were.
    mda_SetCurModel(target);
    ddf__Current = switched_to;
    EXPECT_EQ(describedOrigin(entity, origin), text);
    EXPECT_EQ(mda__CurModelNum, target);
    EXPECT_EQ(ddf__Current, switched_to);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Directives, DescribeNothingWhereThereIsNoOrigin) {
  const int source = newModel("iges");
  const db_ptr fieldless = newEntity(source, kCircle);
  const db_ptr deleted = newEntity(source, kLine);
  ASSERT_EQ(mda_DeepDeleteEntity(0, deleted), 0);
  const db_ptr entity = newEntity(newModel("target"), kPoint);

  // In turn: no origin, a type without fields, a deleted entity, an entity number far past the
  // last one, and a pointer with all bits set.
  for (const db_ptr origin : {db_ptr{0}, fieldless, deleted, deleted + 9999, ~db_ptr{0}}) {
    EXPECT_EQ(describedOrigin(entity, origin), "") << origin;
  }
  // Drops what the loop left on the stack, so that the final check sees just the error of the next
  // call.
  mpm_ClearStack(0);
  EXPECT_EQ(formatted("[%<OrigDesc>] %d", ~db_ptr{0}, 5), "[] 5");
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_PTR));
}

// The reports describe the library as it is since its latest start-up, with nothing left over
// from the runs before it.
TEST_F(Directives, ReportOnlyTheLatestRun) {
  const std::string one_warning =
      "The following message was issued 1 time(s)\nNULL pointer\n\n"
      "Information: 0\nStatus:      0\nWarning:     1\nError:       0\nFatal:       0\n";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(formatted("%<ErrorSummary>"), "No errors.\n");
    EXPECT_EQ(formatted("%<ModelList>"), "No model active.\n");
    EXPECT_THAT(formatted("%<ElapsedClock>"), testing::StartsWith("00:00:0"));

    const int model = newModel("shapes");
    EXPECT_EQ(model, 1);
    // Each run creates one line more than the last, so a count left over from an earlier run would
    // show.
    for (int i = 0; i <= run; ++i) newEntity(model, kLine);
    const std::string count = std::to_string(run + 1);
    // " line" takes 5 columns, the gap 72 and the digit 1, which makes the 78 columns of the
    // table.
    EXPECT_THAT(
        formatted("%<ModelList>"),
        testing::HasSubstr(std::string(" line").append(72, ' ').append(count).append("\n")));
    mpm__SetError(0, OLM_NULLPOINTER, MPM_WARNING);
    EXPECT_EQ(formatted("%<ErrorSummary>"), one_warning);
    // The point follows run + 1 lines, so its entity number is run + 2.
    EXPECT_EQ(formatted("%<OrigDesc>", newEntity(model, kPoint)),
              std::string("MDA point model:entity #1:").append(std::to_string(run + 2)));
    vyx_Terminate(0);
    vyx_Initialize(0);
  }
}

}  // namespace
}  // namespace vyx::testkit
