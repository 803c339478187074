// What a restore accepts and refuses, and what it leaves behind.

#include <array>
#include <bit>
#include <cstdlib>
#include <random>
#include <vector>

#include "file_fixture.h"

namespace vyx::testkit {
namespace {

using namespace sample;
using namespace std::string_literals;

using Restore = SavedModelTest;

// The records come out of order and point at numbers that are created later, so the pointers and
// back pointers must come from the numbers alone. The model part of a pointer in the file is not
// kept: 7:3 in record 5 has to come back as number 3 of the restored model.
TEST_F(Restore, KeepsNumbersAndRebuildsBackPointers) {
  model = newModel();
  mda_DeepDeleteEntity(0, addLabel("leaves a number on the free chain"));
  const int32_t current = newModel();
  writeFile(path, fileOf("#1 = point(0,0,0,1:5);\n"
                         "#5 = point(0,0,0,7:3);\n"
                         "#2 = composite(0,0,0,0,1:2000000000,1:-1);\n"));
  ASSERT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_EQ(mda__CurModelNum, current);

  EXPECT_EQ(mda__Model[model].live_count, 3);
  EXPECT_EQ(mda_IsTFAParent(Point::kTf, ptr(5)), ptr(1));
  EXPECT_EQ(get<Point>(5).next, ptr(3));
  EXPECT_EQ(get<Composite>(2).origin.next, ptr(2'000'000'000));
  EXPECT_FALSE(mda_IsValidDbptr(get<Composite>(2).other));

  void *image = nullptr;
  db_ptr hole = ptr(3);
  // Number 3 is pointed at but has no record, so it must still be free for a caller that asks for
  // it. The next number given out is then 6, one past the highest record, although 4 is unused.
  EXPECT_EQ(mda_AllocateEntity2(MDA_USE_DBPTR, model, Empty::kTf, &image, &hole), 0);
  EXPECT_EQ(addPoint(MDA_NULL_PTR), ptr(6));
}

/// A number as anyone might write it: signs, leading zeros, a point or none, digits on either side
/// of it or on one only, more digits than a double holds, and exponents of every size.
std::string spellingOfADouble(std::mt19937_64 &random) {
  const auto below = [&](uint64_t end) { return static_cast<int>(random() % end); };
  // One digit in four is drawn from a range of one and is therefore 0, the rest from ten. About a
  // third of the digits are zeros that way (1/4 + 3/4 * 1/10 = 0.325).
  const auto digits = [&](int count) {
    std::string text;
    while (count-- > 0) text += static_cast<char>('0' + below(random() % 4 ? 10 : 1));
    return text;
  };
  std::string text = std::array{"", "-", "+"}[below(3)];
  const bool point = below(5) != 0;
  std::string whole = digits(below(4) ? below(8) : below(24));
  std::string fraction = point ? digits(below(4) ? below(8) : below(24)) : "";
  if (whole.empty() && fraction.empty()) whole = "7";
  text += whole + (point ? "." : "") + fraction;
  if (below(3) == 0) {
    text += std::array{"e", "E"}[below(2)];
    text += std::array{"", "-", "+"}[below(3)];
    // One exponent in four may reach 399 or 9999, far outside the range of a double. There strtod
    // gives infinity for 1e9999 and zero for 1e-9999, and the restore must do the same.
    text += std::to_string(below(4) ? below(30) : below(below(2) ? 400 : 10'000));
  }
  return text;
}

// The fixed seed brings a failing spelling up again on the next run. Among the spellings chosen by
// hand, 9007199254740993 is 2^53 + 1 and lies halfway between two doubles, while 1e22 is the
// largest power of ten that a double holds exactly and 1e23 the first that it does not.
TEST_F(Restore, ReadsEverySpellingOfADoubleAsStrtodDoes) {
  constexpr uint64_t kSeed = 1229;
  std::mt19937_64 random(kSeed);
  std::vector<std::string> spellings = {"12.5",
                                        "0.1",
                                        "-0.0",
                                        "9007199254740993.0",
                                        "1.0e+22",
                                        "1.0e+23",
                                        "0.0000000000000000000001",
                                        "5.0e-324"};
  while (spellings.size() < 30'000) spellings.push_back(spellingOfADouble(random));
  std::string records;
  // Three spellings fill one point. The loop reads i + 1 and i + 2 unchecked, which holds as long
  // as the number of spellings, 30,000 here, divides by three.
  for (size_t i = 0; i < spellings.size(); i += 3) {
    records += "#" + std::to_string(i / 3 + 1) + " = point(" + spellings[i] + "," +
               spellings[i + 1] + "," + spellings[i + 2] + ",NULL);\n";
  }
  ASSERT_EQ(restore(fileOf(records)), 0);
  for (size_t i = 0; i < spellings.size(); i += 3) {
    const Point &point = get<Point>(static_cast<int64_t>(i / 3 + 1));
    const double read[] = {point.x, point.y, point.z};
    for (size_t j = 0; j < 3; ++j) {
      // The bits are compared and not the values, because == would take -0.0 for 0.0 and miss a
      // lost sign.
      ASSERT_EQ(std::bit_cast<uint64_t>(read[j]),
                std::bit_cast<uint64_t>(std::strtod(spellings[i + j].c_str(), nullptr)))
          << spellings[i + j] << ", seed " << kSeed;
    }
  }
}

/// Decimals of up to nineteen digits at, and a unit of their last digit or two beside, a value that
/// is a double exactly or lies halfway between two: whole numbers of 40 to 56 bits divided by a
/// power of two, whose decimals end where the division does.
std::vector<std::string> decimalsBesideTiesAndDoubles(std::mt19937_64 &random) {
  std::vector<std::string> texts;
  while (texts.size() < 30'000) {
    const int bits = 40 + static_cast<int>(random() % 17);
    // The shift leaves at most `bits` bits, the top bit makes the length exact, and the lowest
    // makes the number odd. An odd number of up to 53 bits is a double exactly; an odd one of 54
    // bits lies halfway between two.
    const uint64_t integer = (random() >> (64 - bits)) | uint64_t{1} << (bits - 1) | 1;
    // integer / 2^places = integer * 5^places / 10^places, of at most nineteen digits.
    uint64_t digits = integer;
    int places = 0;
    // Multiplying by 5 and counting a place halves the value in decimal without rounding. With
    // small numbers, 25 / 2^2 runs 25, 125, 625 with two places, which is 6.25. The bound is
    // checked before the multiplication: at most 2 * 10^17 becomes at most 10^18, which has
    // nineteen digits and fits in 64 bits.
    while (places < 19 && digits <= 1'000'000'000'000'000'000 / 5) {
      digits *= 5;
      ++places;
      if (random() % 3 == 0) break;
    }
    if (places == 0) continue;
    // A negative step turns into a huge unsigned number, and the sum wraps round to the intended
    // one: adding uint64_t(-2) gives digits - 2. The digits are far above 2, so the result does
    // not drop below zero.
    for (const int64_t step : {-2, -1, 0, 1, 2}) {
      std::string text = std::to_string(digits + static_cast<uint64_t>(step));
      if (static_cast<int>(text.size()) <= places) {
        text.insert(0, static_cast<size_t>(places + 1) - text.size(), '0');
      }
      text.insert(text.size() - static_cast<size_t>(places), 1, '.');
      if (random() % 4 == 0) text.insert(text.begin(), '-');
      texts.push_back(text);
    }
  }
  return texts;
}

TEST_F(Restore, ReadsDecimalsBesideTiesAndDoublesAsStrtodDoes) {
  constexpr uint64_t kSeed = 5309;
  std::mt19937_64 random(kSeed);
  const std::vector<std::string> texts = decimalsBesideTiesAndDoubles(random);
  std::string records;
  for (size_t i = 0; i + 3 <= texts.size(); i += 3) {
    records += "#" + std::to_string(i / 3 + 1) + " = point(" + texts[i] + "," + texts[i + 1] + "," +
               texts[i + 2] + ",NULL);\n";
  }
  ASSERT_EQ(restore(fileOf(records)), 0);
  for (size_t i = 0; i + 3 <= texts.size(); i += 3) {
    const Point &point = get<Point>(static_cast<int64_t>(i / 3 + 1));
    const double read[] = {point.x, point.y, point.z};
    for (size_t j = 0; j < 3; ++j) {
      ASSERT_EQ(std::bit_cast<uint64_t>(read[j]),
                std::bit_cast<uint64_t>(std::strtod(texts[i + j].c_str(), nullptr)))
          << texts[i + j] << ", seed " << kSeed;
    }
  }
}

// A field takes both the signed and the unsigned range of its width. A char accepts -128 to 255,
// and 255 must come back as the cast of strtoll's result gives it, which is -1 where char is
// signed.
TEST_F(Restore, ReadsEverySpellingOfAnIntegerAsStrtollDoes) {
  constexpr uint64_t kSeed = 4409;
  std::mt19937_64 random(kSeed);
  const auto below = [&](uint64_t end) { return static_cast<int64_t>(random() % end); };
  // Any sign, leading zeros, and every length of digits that each field can hold.
  const auto spelling = [&](int64_t lowest, int64_t highest) {
    // The upper bound is itself drawn, as a power of two from 1 to 2^32, which keeps short numbers
    // common. The remainder then fits the value to the field: with a highest of 255, 300 becomes
    // 300 % 256 = 44.
    const int64_t magnitude = below(uint64_t{1} << below(33)) % (highest + 1);
    const bool negative = below(2) && magnitude <= -lowest;
    std::string text = negative ? "-" : std::array{"", "+"}[below(2)];
    return text + std::string(below(4) ? 0 : below(12), '0') + std::to_string(magnitude);
  };
  constexpr int kRecords = 5'000;
  std::vector<std::array<std::string, 4>> spellings;
  std::string records;
  for (int number = 1; number <= kRecords; ++number) {
    // Braces evaluate their elements from left to right, so the draws come in one fixed order and
    // the seed keeps giving the same records. Function arguments would not promise that.
    spellings.push_back({spelling(INT8_MIN, UINT8_MAX), spelling(INT16_MIN, UINT16_MAX),
                         spelling(INT32_MIN, UINT32_MAX), spelling(INT32_MIN, UINT32_MAX)});
    const auto &[letter, little, medium, large] = spellings.back();
    records += '#';
    records += std::string(below(2), '0') + std::to_string(number) + " = scalars(" + letter + "," +
               little + "," + medium + "," + large + ",0,0,\"\",\"\",NULL);\n";
  }
  ASSERT_EQ(restore(fileOf(records)), 0);
  for (int number = 1; number <= kRecords; ++number) {
    const Scalars &scalars = get<Scalars>(number);
    const auto &[letter, little, medium, large] = spellings[number - 1];
    const auto read = [](const std::string &text) {
      return std::strtoll(text.c_str(), nullptr, 10);
    };
    ASSERT_EQ(scalars.letter, static_cast<char>(read(letter))) << letter << ", seed " << kSeed;
    ASSERT_EQ(scalars.little, static_cast<int16_t>(read(little))) << little << ", seed " << kSeed;
    ASSERT_EQ(scalars.medium, static_cast<int32_t>(read(medium))) << medium << ", seed " << kSeed;
    ASSERT_EQ(scalars.large, static_cast<int32_t>(read(large))) << large << ", seed " << kSeed;
  }
}

// The text saved afterwards shows what became of the oddities: .3e1 is 3.0, 255 in a char is -1,
// "too long" is cut to "too lo", and the gap of 100,000 blanks is one blank. The label has fields
// beyond those of its schema, which are dropped; the quoted one holds ); and a line with #1, which
// must not be taken for the end of the record.
TEST_F(Restore, AcceptsWhatTheWriterWouldNotWrite) {
  const std::string gap(100'000, ' ');
  ASSERT_EQ(restore(fileOf("a remark\n\n"
                           "  #1=point (+1,\n\n 2e0 ,.3e1,NULL); another\n"
                           "#2 = scalars(255,0,0,0,0,0,\"too long\",\"\",NULL);\n"
                           "#3 = unions(0,0,1," +
                               gap +
                               ",0,\n,4);\n"
                               "#4 = label(\"x\",5, ,\n\"of a later release);\n#1\");\n",
                           "sample 3 3") +
                    "after the end"),
            0);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_NEWER_DBRELEASE));
  EXPECT_EQ(savedText(), fileOf("#1 = point(1.0,2.0,3.0,NULL);\n"
                                "#2 = scalars(-1,0,0,0,0.0,0.0,\n   \"too lo\",\n   \"\",NULL);\n"
                                "#3 = unions(0,0.0,1, ,0, ,4);\n"
                                "#4 = label(\n   \"x\");\n"));
}

// A record may end before its last strings, and those left out come back as null pointers. Record
// 2 carries both, which shows that the short record before it does not shift the reading. The
// struct must match the layout of the schema's fields.
TEST_F(Restore, TakesStringsAfterTheEndOfARecordAsEmpty) {
  struct Note {
    enum { kTf = 1 };
    MdaEntityHdr header;
    int32_t id;
    char *title, *body;
  };
  SchemaBuilder schema("sample", 3, 2);
  schema.entity("note", Note::kTf, {intField("id"), vstringField("title"), vstringField("body")});
  model = newModel(schema.load());
  ASSERT_EQ(restore(fileOf("#1 = note(1);\n#2 = note(2,\"a\",\"b\");\n")), 0);
  EXPECT_FALSE(get<Note>(1).title || get<Note>(1).body);
  EXPECT_STREQ(get<Note>(2).body, "b");
}

// 4294967297 is 2^32 + 1 and would pass for number 1 if it were cut to 32 bits. The s suffix
// matters for the label with a NUL inside, since a plain literal would end there on its way into a
// std::string.
TEST_F(Restore, RefusesMalformedRecords) {
  const std::string arrays = "#1 = arrays(0,0,0,0,\"\",\"\",";
  for (const std::string &record : {
           "#0 = empty();"s,
           "#-1 = empty();"s,
           "#x = empty();"s,
           "#4294967297 = empty();"s,
           "#1 empty();"s,
           "#1 = empty\n();"s,
           "#1 = point(1,two,3,NULL);"s,
           "#1 = point(1, ,3,NULL);"s,
           "#1 = point(1,2x,3,NULL);"s,
           "#1 = point(1,2);"s,
           "#1 = point(1,2,3,4);"s,
           "#1 = point(1,2,3,1:);"s,
           "#1 = point(1,2,3,NULLs);"s,
           "#1 = point(1,2,3,1:144115188075855873);"s,
           "#1 = point(1,2,3,NULL\n#2 = empty();"s,
           "#1 = composite(1.5,0,0,0,NULL,NULL);"s,
           "#1 = composite(4294967296,0,0,0,NULL,NULL);"s,
           "#1 = label(text);"s,
           "#1 = label(\"a\0b\");"s,
           arrays + "0,5, , , ,0, ,0, );",
           arrays + "0, , , , ,-1, ,0, );",
           arrays + "0, , , , ,0, ,2,1,2);",
           arrays + "0, , , , ,0, ,5,1,2,3,4,5);",
           "#1 = unions(7,0,0, ,0, ,0);"s,
           "#1 = unions(-1,0,0, ,0, ,0);"s,
           "#1 = unions(0,0,0, ,2,1,\"leak\",99,0,0);"s,
       }) {
    EXPECT_EQ(restore(fileOf(record + "\n")), MDA_FILE_READ_ERR) << record;
    EXPECT_THAT(takeErrors(), testing::Contains(MDA_FILE_READ_ERR)) << record;
  }
  EXPECT_EQ(restore(fileOf(arrays + "0, , , , ,2147483647,1);\n")), MDA_MALLOC_ERR);
  EXPECT_EQ(restore(fileOf("#1 = empty();\n#1 = empty();\n")), MDA_PTR_ALREADY_CREATED);
}

/// A record's head is read in one piece where the text read ahead holds all of it, and the general
/// way where blanks after its number run beyond that text. Both must come to the same end.
TEST_F(Restore, ReadsARecordHeadAsItsBlanksAllowWhateverTheirLength) {
  constexpr uint64_t kSeed = 8111;
  std::mt19937_64 random(kSeed);
  const auto pick = [&](const std::vector<std::string> &choices) {
    return choices[random() % choices.size()];
  };
  const std::vector<std::string> numbers = {"1",  "01", "+1",         "\n1", " 2", "0",
                                            "-1", "12", "2147483648", "1e2", "x",  ""};
  const std::vector<std::string> blanks = {"", " ", "\t", " \v\f\r "};
  const std::vector<std::string> names = {"point",  "point", "point", "empty",
                                          "pointx", "",      "Point"};
  const std::vector<std::string> befores = {"", " ", " remark ", "\t", "\n", "x"};
  const std::vector<std::string> bodies = {"(0,0,0,NULL);\n", "(0,0,0,1:1);\n", "();\n", "\n"};
  const std::string long_blanks(40'000, ' ');
  // The status, the messages, the live count and the next number go into one string, so the two
  // ways of reading have to agree on failures as well as on successes.
  const auto outcome = [&](const std::string &record) {
    std::string result = std::to_string(restore(fileOf(record)));
    result += " " + takeErrorText() + " " + std::to_string(mda__Model[model].live_count) + " " +
              std::to_string(mda__Model[model].next_number);
    return result;
  };
  int read = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string number = random() % 2 ? "1" : pick(numbers), after = pick(blanks),
                      equals = random() % 8 ? "=" : "", name = pick(names), before = pick(befores),
                      body = pick(bodies);
    const std::string head = "#" + number;
    const std::string rest = after + equals + pick(blanks) + name + before + body;
    const std::string expected = outcome(head + long_blanks + rest);
    EXPECT_EQ(outcome(head + rest), expected) << head + rest << ", seed " << kSeed;
    read += expected.starts_with("0 ");
  }
  // Without this the test could pass with all 400 heads refused alike, and say nothing about heads
  // that are read.
  EXPECT_GT(read, 30);
}

// The cuts fall inside numbers, inside quoted text and between records. The loop stops one short
// of the whole text because a file that lacks just its last newline is accepted, as the last check
// shows. A further record after the end is refused, though plain text there passes in
// AcceptsWhatTheWriterWouldNotWrite.
TEST_F(Restore, RefusesAFileThatIsCutAnywhere) {
  const std::string text = fileOf("#1 = unions(1,\n   \"a\\\"\",1,6,1:2,0, ,3);\n#2 = empty();\n");
  for (size_t size = 0; size < text.size() - 1; ++size) {
    EXPECT_EQ(restore(text.substr(0, size)), MDA_FILE_READ_ERR) << size;
  }
  EXPECT_EQ(restore(text + "#3 = empty();\n"), MDA_FILE_READ_ERR);
  EXPECT_EQ(restore(text.substr(0, text.size() - 1)), 0);
}

// A good record follows every header, so a live count of 0 means that the header was refused
// before the record was used. A newer version stops the restore, while a newer release of the same
// version is merely reported.
TEST_F(Restore, ChecksTheHeaderBeforeCreatingAnything) {
  const struct {
    std::string header;
    int status;
    const char *message;
  } cases[] = {
      {"BEGIN_MODEL 1 other 3 2", MDA_INCORRECT_DBNAME, "\"other\""},
      {"BEGIN_MODEL 1 sample 4 0", MDA_NEWER_DBVERSION, "Expected 3 but found 4."},
      {"BEGIN_MODEL 1 " + std::string(192, 'n') + " 3 2", MDA_FILE_READ_ERR, "modèle.txt"},
      {"BEGIN_MODEL 1 sample 3\n2", MDA_FILE_READ_ERR, ""},
      {"BEGIN_MODEL 1 sample 3 2x", MDA_FILE_READ_ERR, ""},
      {"BEGIN_MODEL sample 3 2", MDA_FILE_READ_ERR, ""},
      {"", MDA_FILE_READ_ERR, ""},
  };
  mpm__LineWidth = 0;
  for (const auto &[header, status, message] : cases) {
    EXPECT_EQ(restore(header + "\n#1 = empty();\nEND_MODEL 1\n"), status) << header;
    EXPECT_THAT(takeErrorText(), HasSubstr(message));
    EXPECT_EQ(mda__Model[model].live_count, 0);
  }
}

// What remains depends on how far the record got. An unknown name fails before there is an entity,
// and Point is unknown because case counts. A bad value fails after the creation, so number 2
// stays, locked, with the x of 1 that was read before it.
TEST_F(Restore, LeavesOnlyTheEntityOfAFailedRecordLocked) {
  EXPECT_EQ(restore(fileOf("#1 = empty();\n#2 = Point(1,2,3,NULL);\n")), MDA_UNKNOWN_NAME);
  EXPECT_THAT(takeErrorText(), HasSubstr("\"Point\""));
  EXPECT_EQ(mda__Model[model].live_count, 1);
  EXPECT_EQ(lockedEntities(), 0);

  EXPECT_EQ(restore(fileOf("#1 = empty();\n#2 = point(1,x);\n")), MDA_FILE_READ_ERR);
  EXPECT_EQ(lockedEntities(), 1);
  EXPECT_EQ(get<Point>(2).x, 1);
}

/// The creations that a callback has seen, each as its number and the x of a point.
std::string creations;

// A point numbered 1 with an x of 1.5 is logged as " 1x1.500000", since std::to_string writes six
// decimals. The x tells whether the event came before or after the field was filled.
int logCreation(int /*event*/, db_ptr *entity) {
  void *image = nullptr;
  if (mda_LockEntity(0, *entity, &image) != 0) return 1;
  const auto &header = *static_cast<const MdaEntityHdr *>(image);
  creations += " " + std::to_string(MDA_PTR_NUMBER(*entity));
  if (header.tf == Point::kTf) creations += "x" + std::to_string(static_cast<Point *>(image)->x);
  return mda_UnlockEntity(0, *entity);
}

TEST_F(Restore, LeavesEachEntityAsItsCreationAndUnlockWouldAndAnnouncesItOnce) {
  const std::string text =
      fileOf("#1 = point(1.5,2,3,NULL);\n#3 = point(4,5,6,1:1);\n#2 = empty();\n");
  const struct {
    int64_t number;
    int32_t tf;
  } records[] = {{1, Point::kTf}, {3, Point::kTf}, {2, Empty::kTf}};
  for (const int options : {0, MDA_MEMORY_ONLY, MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE}) {
    for (const bool listening : {false, true}) {
      SCOPED_TRACE(testing::Message() << "options " << options << ", listening " << listening);
      // The same entities, created through the interface in the same order.
      const int32_t made = newModel(sample::ddf(), options);
      const auto listen = [&](int32_t of) {
        return listening ? mda_SetCallBack(0, of, MDA_EVENT_CREATED, logCreation) : 0;
      };
      ASSERT_EQ(listen(made), 0);
      for (int i = 0; i < 3; ++i) {
        db_ptr reserved = MDA_NULL_PTR;
        ASSERT_EQ(mda_ReserveEntity2(0, made, &reserved), 0);
      }
      creations.clear();
      for (const auto &[number, tf] : records) {
        void *image = nullptr;
        db_ptr entity = MDA_MAKE_PTR(made, number);
        ASSERT_EQ(mda_AllocateEntity2(MDA_USE_DBPTR, made, tf, &image, &entity), 0);
        if (tf == Point::kTf) static_cast<Point *>(image)->x = number == 1 ? 1.5 : 4;
        ASSERT_EQ(mda_UnlockEntity(0, entity), 0);
      }
      const std::string made_creations = std::exchange(creations, "");

      model = newModel(sample::ddf(), options);
      ASSERT_EQ(listen(model), 0);
      ASSERT_EQ(restore(text), 0);
      EXPECT_EQ(creations, made_creations);
      EXPECT_EQ(creations.empty(), !listening);
      EXPECT_EQ(lockedEntities(), 0);
      for (const auto &[number, tf] : records) {
        const auto entryIn = [number](int32_t of) -> const MdaDirEntry & {
          return mda__Model[of].dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
        };
        EXPECT_EQ(entryIn(model).status, entryIn(made).status) << number;
      }
    }
  }
}

// No file has been written at first, yet the skip option succeeds where the plain restore fails to
// open one. The saved texts show that a refused restore leaves the label in place.
TEST_F(Restore, NeedsAFileAndAnEmptyModel) {
  const int32_t unused = 9;
  EXPECT_EQ(mda_RestoreModel(MDA_SKIP_FILE, path.c_str(), 1, &model), 0);
  EXPECT_EQ(mda_RestoreModel(0, path.c_str(), 1, &unused), MDA_INVALID_MODEL);
  EXPECT_EQ(restore(), MDA_OPEN_ERR);
  addLabel("kept");
  const std::string before = savedText();
  EXPECT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), MDA_MODEL_NOT_EMPTY);
  EXPECT_EQ(savedText(), before);
}

// A result other than 0 from either callback becomes the result of the restore. From the first it
// also stops the work before an entity is made; from the second it comes too late for that, and
// the entities stay.
TEST_F(Restore, CallsTheModelsCallbacksAndObeysThem) {
  MdaModelRec &record = mda__Model[model];
  const std::string text = fileOf("#1 = empty();\n");
  record.on_before_restore = [](int, int number) { return 100 + number; };
  EXPECT_EQ(restore(text), 100 + model);
  EXPECT_EQ(record.live_count, 0);

  // Clearing here lets a model that holds a label be restored, so the check for an empty model has
  // to come after this callback.
  record.on_before_restore = [](int, int number) { return mda_ClearModel(0, number); };
  record.on_after_restore = [](int, int) { return mda__CurModel->backptrs ? 200 : 0; };
  newModel();
  addLabel("makes way");
  EXPECT_EQ(mda_RestoreModel(0, path.c_str(), 1, &model), 200);
  EXPECT_EQ(savedText(), text);
}

}  // namespace
}  // namespace vyx::testkit
