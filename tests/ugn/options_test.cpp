/*
 * Exercises ugn_ParseCommandLine and ugn_PrintUsage, first on cases written out by hand and then
 * on random tables whose results are compared with a second, simpler model of the same rules.
 * Tables are kept as vectors without an end mark, and an empty entry is pushed just before the
 * library call; the models walk the whole vector, so they must see it without that entry. The
 * parser edits the argument array and the count in place, and the fixture keeps the last count and
 * status for the assertions. Values arrive through the destination pointers in the table, which
 * therefore have to outlive the parse.
 */
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// Label and description stay null, so a usage text built from such an entry shows neither. With
// the name alone it makes a group bracket, or an entry that lacks its type.
UgnOption option(const char *name, const char *type = nullptr, void *destination = nullptr) {
  return {name, type, nullptr, destination, nullptr};
}

// Each parse overwrites `status` and `count`, so a test has to check them before it parses again.
class Options : public LibraryTest {
 protected:
  /// Parses the words of a line and returns those that remain, with "_" for an emptied slot.
  std::string parse(std::vector<UgnOption> table, const std::string &line) {
    // The first word stands for the program's name. Splitting at blanks means that no word can be
    // empty or hold a blank; parseDouble passes its text whole for that reason.
    std::istringstream stream("tool " + line);
    words_.assign(std::istream_iterator<std::string>(stream), {});
    std::vector<char *> arguments;
    // The pointers are taken once all words are in place, as a growing vector could move the
    // strings and leave them dangling.
    for (std::string &word : words_) arguments.push_back(word.data());
    table.push_back({});
    count = static_cast<int32_t>(arguments.size());
    status = ugn_ParseCommandLine(0, table.data(), &count, arguments.data());

    std::string left = arguments[0];
    // Goes over the original number of slots and not over `count`, so the null slots behind the
    // remaining words show up as "_".
    for (size_t i = 1; i < arguments.size(); ++i) {
      left.append(" ").append(arguments[i] ? arguments[i] : "_");
    }
    return left;
  }

  /// What "-d" and the one word `text` make of a double that held `before`.
  double parseDouble(const char *text, double before) {
    // A value that the caller recognises shows afterwards whether the parser stored anything at
    // all.
    double real = before;
    char *arguments[] = {const_cast<char *>("tool"), const_cast<char *>("-d"),
                         const_cast<char *>(text)};
    const UgnOption table[] = {option("d", "d", &real), {}};
    count = 3;
    status = ugn_ParseCommandLine(0, table, &count, arguments);
    return real;
  }

  int status = 0;
  int32_t count = 0;

 private:
  // Owns the characters that the arguments point to. As a member it outlives parse(), so a string
  // option's destination can still be read afterwards, until the next parse replaces the words.
  std::vector<std::string> words_;
};

std::string usage(std::vector<UgnOption> table, const char *program, const char *trailer = nullptr,
                  const char *const *notes = nullptr) {
  table.push_back({});
  // Both the text and its line breaks are taken from what the call writes to stderr.
  return stderrOf([&] { ugn_PrintUsage(0, table.data(), program, trailer, notes); });
}

// Eleven of the fourteen words are consumed, which leaves three words and eleven empty slots. The
// last "-v" stays because "in.igs" has already ended the options.
TEST_F(Options, StoresEveryTypeAndKeepsWhatFollowsTheOptions) {
  int32_t flag = 0, integer = 0, wide[2] = {0, 7}, tf = 0;
  double real = 0;
  char *text = nullptr;
  EXPECT_EQ(parse({option("v", "f", &flag), option("n", "i", &integer), option("l", "l", wide),
                   option("tf", "t", &tf), option("d", "d", &real), option("o", "s+", &text)},
                  "-v -n -5 -l -6 -tf 124:-1 -d -2.5e3 -o out.igs in.igs -v"),
            "tool in.igs -v _ _ _ _ _ _ _ _ _ _ _");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(integer, -5);
  // The 7 behind the destination shows that type "l" writes 32 bits and leaves the next element
  // alone.
  EXPECT_THAT(wide, ElementsAre(-6, 7));
  // The type goes into the upper half and the form into the lower 16 bits: 124 << 16 is 0x7C0000,
  // and -1 fills the rest with 0xFFFF.
  EXPECT_EQ(tf, 0x7CFFFF);
  EXPECT_EQ(real, -2500);
  EXPECT_STREQ(text, "out.igs");
}

TEST_F(Options, ReadsEntityHandles) {
  // The number before the colon is shifted left by 57 bits and the one behind it fills the low 32
  // bits, so 3 gives 0x06 in the top byte and -1 gives 0xFFFFFFFF without spreading its sign
  // upwards. Text that does not convert leaves the 99 in place, also when only the second number
  // is bad.
  const std::pair<std::string, uint64_t> cases[] = {{"3:17", 0x0600'0000'0000'0011},
                                                    {"17", 17},
                                                    {"64:-1", 0x8000'0000'FFFF'FFFF},
                                                    {"3:x", 99},
                                                    {"x", 99}};
  for (const auto &[text, expected] : cases) {
    uint64_t handle = 99;
    parse({option("m", "m", &handle)}, "-m " + text);
    EXPECT_EQ(handle, expected) << text;
  }
}

TEST_F(Options, ReadsDoublesAsTheCLibraryDoes) {
  for (const char *text : {"0x1p4", "-0X.8", "+0x1", " 0x1.8p-1", "1e3", "-2.5", "inf"}) {
    double expected = 99;
    ASSERT_EQ(std::sscanf(text, "%lf", &expected), 1);
    EXPECT_EQ(parseDouble(text, 99), expected) << text;
    EXPECT_EQ(status, 0) << text;
  }

  // As the C library reads them, where another system's may differ: without a digit behind the
  // "0x" there is no number, and one beyond the range is infinite or zero.
  constexpr double kUnchanged = 99;
  // The limits are met from both sides. 0x1.fffffffffffff8p1023 lies halfway between DBL_MAX and
  // the next power of two and rounds to infinity, while 0x100p-1082 is 2^(8-1082) = 2^-1074, the
  // smallest subnormal. 0x0.0001p-1070 is 2^-1086 and becomes zero.
  const std::pair<const char *, double> cases[] = {
      {"0x-1p4", kUnchanged},
      {"-0x-1p4", kUnchanged},
      {"0x+1", kUnchanged},
      {"0x 1", kUnchanged},
      {"0x", kUnchanged},
      {"0xp1", kUnchanged},
      {"0xinf", kUnchanged},
      {"0xnan", kUnchanged},
      {"0x1p99999", INFINITY},
      {"-0x1.fffffffffffff8p1023", -INFINITY},
      {"0x1000p1020", INFINITY},
      {"0x0.0001p-1070", 0},
      {"-0x1p-99999999999999999999", -0.0},
      {"0x1.fffffffffffffp1023", DBL_MAX},
      {"0x0.0000000000001p-1022", DBL_TRUE_MIN},
      {"0x100p-1082", DBL_TRUE_MIN},
  };
  for (const auto &[text, expected] : cases) {
    const double real = parseDouble(text, kUnchanged);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(real, expected) << text;
    // Zero and minus zero compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(real), std::signbit(expected)) << text;
  }
}

// "-b" has no destination, so it may follow "-a" of the same group and come twice, and its words
// stay for the caller. Its value is still stepped over, or "x" would end the options before "-v".
TEST_F(Options, AnOptionWithoutDestinationStaysAndMayRepeatOrConflict) {
  int32_t a = 0, v = 0;
  EXPECT_EQ(parse({option("["), option("a", "f", &a), option("b", "?"), option("]"),
                   option("v", "f", &v)},
                  "-a -b x -b y -v file"),
            "tool -b x -b y file _ _");
  EXPECT_EQ(status, 0);
}

TEST_F(Options, ReportsTheFirstFaultInTheArguments) {
  int64_t any = 0;
  // All destinations share one variable, as the texts of the faults are checked here and not the
  // values. The second group has no closing bracket and runs to the end of the table.
  const std::vector<UgnOption> table = {option("["),
                                        option("a", "f", &any),
                                        option("b", "f", &any),
                                        option("]"),
                                        option("s", "s", &any),
                                        option("t", "t", &any),
                                        option("q", "q", &any),
                                        option("r", "i+", &any),
                                        option("["),
                                        option("c", "f", &any),
                                        option("d", "f", &any)};
  // A conflict names the option at hand first and the earlier one second. In "-b -c -a" the "-c"
  // lies in another group and does not clash. "file -r 1" fails because "file" ends the options
  // before "-r" is reached.
  const std::pair<const char *, const char *> cases[] = {
      {"-A", "Unknown option \"-A\" found.\n"},
      {"-[", "Unknown option \"-[\" found.\n"},
      {"-a -a", "Option \"-a\" was specified more than once.\n"},
      {"-b -c -a", "Options \"-a\" and \"-b\" can not be specified at the same time.\n"},
      {"-a -c -d", "Options \"-d\" and \"-c\" can not be specified at the same time.\n"},
      {"-r", "Option \"-r\" requires a value to be specified.\n"},
      {"-s -a", "Option \"-s\" requires a value to be specified.\n"},
      {"-t 124", "Invalid type/form \"124\" specified for option \"-t\".\n"},
      {"-q 1", "Type \"q\" for option \"q\" is not a known type.\n"},
      {"file -r 1", "Required option \"-r\" not specified.\n"},
  };
  mpm__Option = MPM_NOBANNER;
  for (const auto &[line, text] : cases) {
    parse(table, line);
    EXPECT_EQ(status, mpm__LastError);
    EXPECT_EQ(takeErrorText(), text);
  }

  // A fault leaves the array half done: the slots of "-s x" are already empty, nothing has moved
  // up and the count is still 5.
  EXPECT_EQ(parse(table, "-s x -z file"), "tool _ _ -z file");
  EXPECT_EQ(count, 5);
}

TEST_F(Options, ReportsFaultsInTheTable) {
  // These are parsed with no argument but the program's name, so the faults have to come from the
  // table itself.
  const std::pair<std::vector<UgnOption>, const char *> cases[] = {
      {{option("a", "f"), option("", "f")},
       "Zero length name found in options structure at index 1"},
      {{option("a")}, "Invalid type string found in options structure at index 0"},
      {{option("a", "")}, "Invalid type string found in options structure at index 0"},
      {{option("["), option("[")}, "Invalid group found in options structure at index 1"},
      {{option("]")}, "Invalid group found in options structure at index 0"},
      {{option("["), option("a", "f+")}, "Required option \"-a\" is inside an option group"},
  };
  for (const auto &[table, text] : cases) {
    parse(table, "");
    EXPECT_EQ(status, mpm__LastError);
    EXPECT_THAT(takeErrorText(), HasSubstr(text));
  }
}

/// The parse of a table and arguments as a plain reading of the rules would do it, with the C
/// library's sscanf converting the values.
class ReferenceParse {
 public:
  // Wide enough for the largest value stored, a double or a 64-bit handle.
  static constexpr size_t kSlotSize = 8;

  // All the work is done here, and the accessors read just the results. The table is held by
  // reference and must have no end entry, whose null name would be dereferenced.
  ReferenceParse(const std::vector<UgnOption> &table, std::vector<const char *> arguments,
                 std::vector<std::array<unsigned char, kSlotSize>> slots)
      : table_(table),
        arguments_(std::move(arguments)),
        slots_(std::move(slots)),
        unknown_(table.size()) {
    count_ = static_cast<int32_t>(arguments_.size());
    status_ = checkTable();
    if (!status_) status_ = walk();
    // Skipped after a fault, so emptied slots stay where they are and the count keeps its first
    // value.
    if (!status_) compact();
  }

  int status() const { return status_; }
  int32_t count() const { return count_; }
  const std::vector<const char *> &arguments() const { return arguments_; }
  /// Whether the slot holds what the rules fix; a value that sscanf reads only in part does not.
  bool isKnown(size_t slot) const { return !unknown_[slot]; }
  const std::array<unsigned char, kSlotSize> &slot(size_t index) const { return slots_[index]; }

 private:
  // The first character alone decides, so "[g" opens a group too and cannot be given as an option.
  static bool isBracket(const UgnOption &entry) {
    return entry.name[0] == '[' || entry.name[0] == ']';
  }
  static bool isRequired(const UgnOption &entry) {
    return !isBracket(entry) && entry.type && entry.type[0] && entry.type[1] == '+';
  }

  // The entry with the lowest index decides the fault, and within one entry the order of the
  // checks does: name, type, group, then a required option inside a group. A bracket may have a
  // null type but not an empty one.
  int checkTable() const {
    bool open = false;
    for (size_t i = 0; i < table_.size(); ++i) {
      const UgnOption &entry = table_[i];
      if (!entry.name[0]) return UGN_OPTS_INVALID_NAME;
      if ((!entry.type && !isBracket(entry)) || (entry.type && !entry.type[0])) {
        return UGN_OPTS_INVALID_TYPE;
      }
      if ((entry.name[0] == '[' && open) || (entry.name[0] == ']' && !open)) {
        return UGN_OPTS_INVALID_GROUP;
      }
      // Set before the next check, so that it judges an option by the brackets in front of it.
      // Other entries leave the state as it was.
      if (isBracket(entry)) open = entry.name[0] == '[';
      if (open && isRequired(entry)) return UGN_OPTS_REQUIRED_IN_GROUP;
    }
    return 0;
  }

  /// The group in which each entry lies, or -1.
  std::vector<int> groups() const {
    // A group is known by the index of its opening bracket. For "[", a, b, "]", c the result is
    // -1, 0, 0, -1, -1.
    std::vector<int> group;
    int current = -1;
    for (size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].name[0] == '[') current = static_cast<int>(i);
      if (table_[i].name[0] == ']') current = -1;
      group.push_back(isBracket(table_[i]) ? -1 : current);
    }
    return group;
  }

  // Relies on checkTable() having passed: each option then has a type of at least one character.
  // Stops at the first fault, with the earlier options already stored and their slots emptied.
  int walk() {
    const std::vector<int> group = groups();
    std::vector<bool> seen(table_.size());
    // Ends at the first word without a dash, an empty one included. A lone "-" does enter the loop
    // and is an unknown option, since no name is empty.
    for (size_t i = 1; i < arguments_.size() && arguments_[i][0] == '-';) {
      size_t found = 0;
      // The whole name has to match, and the first of several equal names wins, so a later
      // duplicate is never marked as seen.
      while (found < table_.size() &&
             (isBracket(table_[found]) || std::strcmp(table_[found].name, arguments_[i] + 1))) {
        ++found;
      }
      if (found == table_.size()) return UGN_OPTS_UNKNOWN_OPTION;
      const UgnOption &entry = table_[found];
      if (seen[found] && entry.destination) return UGN_OPTS_REPEATED_OPTION;
      // Just an option with a destination is tested, but against all members seen, with or without
      // one. Hence "-a -b x" passes where "-b x -a" is a conflict if "-b" has no destination.
      for (size_t other = 0; group[found] >= 0 && entry.destination && other < table_.size();
           ++other) {
        if (other != found && group[other] == group[found] && seen[other]) return UGN_OPTS_CONFLICT;
      }
      seen[found] = true;
      if (entry.type[0] == 'f') {
        if (entry.destination) {
          storeInt(found, 1);
          arguments_[i] = nullptr;
        }
        ++i;
        continue;
      }
      const char *value = i + 1 < arguments_.size() ? arguments_[i + 1] : nullptr;
      // A leading dash may be a minus sign for d, i and l. For the other types it counts as the
      // next option, so "-3:-4" is a missing value for m and t.
      if (!value || (value[0] == '-' && !std::strchr("dil", entry.type[0]))) {
        return UGN_OPTS_VALUE_MISSING;
      }
      if (entry.destination) {
        // Converted before the slots are emptied, so a value that is refused stays among the
        // arguments together with its option.
        if (const int status = convert(found, value)) return status;
        arguments_[i] = arguments_[i + 1] = nullptr;
      }
      i += 2;
    }
    // Comes after the walk, so any fault in the arguments takes precedence over a missing required
    // option. One without a destination counts as given too.
    for (size_t i = 0; i < table_.size(); ++i) {
      if (isRequired(table_[i]) && !seen[i]) return UGN_OPTS_REQUIRED_NOT_FOUND;
    }
    return 0;
  }

  template <typename T>
  void storeValue(size_t slot, T value) {
    // Copies just the bytes of the value. The rest of the slot keeps its fill, so a library write
    // that is too wide shows in the comparison.
    std::memcpy(slots_[slot].data(), &value, sizeof value);
  }
  void storeInt(size_t slot, int32_t value) { storeValue(slot, value); }

  int convert(size_t slot, const char *value) {
    const char letter = table_[slot].type[0];
    // Stays -1 unless sscanf gets as far as %n, which tells a failed conversion from a complete
    // one.
    int used = -1;
    int first = 0;
    int second = 0;
    double real = 0;
    const bool paired = std::strchr(value, ':');
    switch (letter) {
      case 'd':
        if (std::sscanf(value, "%lf%n", &real, &used) == 1) storeValue(slot, real);
        break;
      case 'i':
      case 'l':
        if (std::sscanf(value, "%d%n", &first, &used) == 1) storeInt(slot, first);
        break;
      case 'm':
        if (paired ? std::sscanf(value, "%d:%d%n", &first, &second, &used) == 2
                   : std::sscanf(value, "%d%n", &second, &used) == 1) {
          // Shifting by 57 keeps the low seven bits of the first number. Without a colon the text
          // goes into `second` and the upper part is zero.
          storeValue(slot, uint64_t{static_cast<uint32_t>(paired ? first : 0)} << 57 |
                               static_cast<uint32_t>(second));
        }
        break;
      // Stores the pointer itself and returns at once, as `used` is still -1 and would mark the
      // slot as unknown.
      case 's': storeValue(slot, value); return 0;
      case 't':
        if (!paired) return UGN_OPTS_INVALID_TF;
        if (std::sscanf(value, "%d:%d%n", &first, &second, &used) == 2) {
          // The cast to 16 bits keeps a negative second number out of the upper half: "3:17" gives
          // 0x30011.
          storeInt(slot, static_cast<int32_t>(static_cast<uint32_t>(first) << 16 |
                                              static_cast<uint16_t>(second)));
        }
        break;
      default: return UGN_OPTS_ILLEGAL_TYPE;
    }
    // Values that are not numbers through and through are the implementer's affair.
    if (used < 0 || value[used] != '\0') unknown_[slot] = true;
    return 0;
  }

  // Moves the remaining words up in their order and fills the end with nulls to the old length, so
  // the whole array can be compared with the library's.
  void compact() {
    std::vector<const char *> left;
    for (const char *argument : arguments_) {
      if (argument) left.push_back(argument);
    }
    count_ = static_cast<int32_t>(left.size());
    left.resize(arguments_.size(), nullptr);
    arguments_ = left;
  }

  // Refers to the caller's vector and is read during construction alone, so the test may add the
  // end entry afterwards.
  const std::vector<UgnOption> &table_;
  std::vector<const char *> arguments_;
  std::vector<std::array<unsigned char, kSlotSize>> slots_;
  std::vector<bool> unknown_;
  int32_t count_ = 0;
  int status_ = 0;
};

// The words, the count, the status, the reported errors and the stored bytes must all match the
// model, also after a fault.
TEST_F(Options, AgreeWithAPlainReadingOfTheRules) {
  static constexpr const char *kNames[] = {"a", "b", "ab", "x", "[", "]", "", "[g"};
  static constexpr const char *kTypes[] = {"f", "f",  "d",  "i",  "l", "m", "s",
                                           "t", "f+", "s+", "i+", "q", "",  nullptr};
  static constexpr const char *kWords[] = {
      "-a",  "-b",    "-ab", "-x",   "-",     "--a",  "-[", "5",  "-5",   "3:17",  "124",
      "x:1", "-3:-4", "1e3", "2.5x", "64:-1", "file", "",   " 7", "+0x1", "1:2:3", "-2147483648"};
  // VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  // Without a seed from the environment each run draws the same cases, so the round in a failure
  // can be found again.
  std::mt19937 random(seed ? std::atoi(seed) : 1);
  const auto pick = [&](const auto &choices) { return choices[random() % std::size(choices)]; };
  for (int round = 0, rounds = steps ? std::atoi(steps) : 4000; round < rounds; ++round) {
    std::vector<UgnOption> table;
    for (size_t size = 1 + random() % 6; table.size() < size;) {
      const char *name = pick(kNames);
      // Three of four empty names are replaced, as an empty name makes the whole table invalid and
      // the arguments would not be looked at.
      if (!name[0] && random() % 4) name = "a";
      const char *type = pick(kTypes);
      if (name[0] == '[' || name[0] == ']') {
        // Brackets mostly get a null type; one draw in eight keeps the picked one, which may be
        // empty and thus a fault.
        type = random() % 8 ? nullptr : type;
      } else if (!type && random() % 4) {
        type = "f";
      }
      table.push_back({name, type, nullptr, nullptr, nullptr});
    }
    std::vector<std::array<unsigned char, ReferenceParse::kSlotSize>> slots(table.size());
    // A fill other than zero makes bytes that were not written stand out.
    for (auto &slot : slots) slot.fill(0xA5);
    auto stored = slots;
    for (size_t i = 0; i < table.size(); ++i) {
      // Points into `stored`, which must not be resized from here on. One entry in four stays
      // without a destination.
      if (random() % 4) table[i].destination = stored[i].data();
    }
    std::vector<const char *> words = {"tool"};
    for (size_t length = random() % 7; words.size() <= length;) words.push_back(pick(kWords));

    // Gets the untouched slots and the table before its end entry is pushed.
    const ReferenceParse expected(table, words, slots);
    std::vector<char *> arguments;
    for (const char *word : words) arguments.push_back(const_cast<char *>(word));
    count = static_cast<int32_t>(arguments.size());
    table.push_back({});
    status = ugn_ParseCommandLine(0, table.data(), &count, arguments.data());
    table.pop_back();

    std::string shown;
    for (size_t i = 0; i < table.size(); ++i) {
      shown.append(table[i].name).append("=").append(table[i].type ? table[i].type : "null");
      shown.append(table[i].destination ? "* " : " ");
    }
    shown += "|";
    for (const char *word : words) shown.append(" ").append(word);
    SCOPED_TRACE(shown + " in round " + std::to_string(round));

    ASSERT_EQ(status, expected.status());
    // A fault is to be reported exactly once, and success not at all.
    ASSERT_EQ(takeErrors(), status ? std::vector{status} : std::vector<int>{});
    ASSERT_EQ(count, status ? static_cast<int32_t>(words.size()) : expected.count());
    // Compares addresses and not texts, so the words left must be the caller's own pointers.
    ASSERT_EQ(std::vector<const char *>(arguments.begin(), arguments.end()), expected.arguments());
    for (size_t i = 0; i < table.size(); ++i) {
      // A value such as "2.5x" is read by sscanf up to the "x"; what is stored for it is left
      // open.
      if (expected.isKnown(i)) {
        ASSERT_EQ(stored[i], expected.slot(i)) << "slot " << i;
      }
    }
  }
}

TEST_F(Options, UsageShowsSynopsisDescriptionsAndNotes) {
  const char *const notes[] = {"100% free", nullptr};
  // The label of a flag is not shown, a missing description becomes one blank, and the percent
  // signs have to come out unformatted.
  EXPECT_EQ(usage({{"v", "f", "unseen", nullptr, "verbose output"},
                   {"out", "s+", "file", nullptr, "output file"},
                   option("["),
                   option("a", "f"),
                   {"b", "i", "%d", nullptr, nullptr},
                   option("]")},
                  "C:\\bin\\tool.exe", "input", notes),
            "Usage:\n\n"
            "tool.exe [-v] -out file [-a | -b %d] input\n\n"
            "   -v     verbose output\n"
            "   -out   output file\n"
            "   -a      \n"
            "   -b      \n\n"
            "100% free\n\n");
  EXPECT_EQ(usage({}, dir.path("tool").c_str()), "Usage:\n\ntool \n\n\n\n");
}

// The name "tool" and its blank take 5 columns and the option with its dash and blank 72, which
// makes 77. Two more characters give 79 and fit; three give 80 and go to a new line, indented by
// 5.
TEST_F(Options, UsageWrapsBeforeColumn80) {
  const std::string name(70, 'n');
  const std::vector<UgnOption> table = {option(name.c_str(), "f+")};
  EXPECT_THAT(usage(table, "tool", "ab"), HasSubstr("tool -" + name + " ab\n"));
  EXPECT_THAT(usage(table, "tool", "abc"), HasSubstr("tool -" + name + " \n     abc\n"));
}

}  // namespace
}  // namespace vyx::testkit

namespace vyx::testkit {
namespace {

/// The usage text of a valid table as a plain reading of the rules gives it.
std::string referenceUsage(const std::vector<UgnOption> &table, const std::string &program,
                           const char *trailer) {
  const auto isBracket = [](const UgnOption &entry) {
    return entry.name[0] == '[' || entry.name[0] == ']';
  };
  // Without a separator find_last_of gives npos, and adding 1 wraps it to 0, which keeps the whole
  // name.
  const std::string name = program.substr(program.find_last_of("\\/") + 1);
  std::string text = "Usage:\n\n" + name + " ";
  const size_t indent = name.size() + 1;
  size_t column = indent;
  const auto put = [&](const std::string &token) {
    // The blank that ends a token counts as well. A token wider than the line is not split; it
    // just starts on a new one.
    if (token.size() + column >= 80) {
      text += "\n" + std::string(indent, ' ');
      column = indent;
    }
    text += token;
    column += token.size();
  };
  bool in_group = false;
  // Holds the bracket back until the next option, so that both form one token and no line break
  // can come between them.
  std::string opening;
  for (size_t i = 0; i < table.size(); ++i) {
    const UgnOption &entry = table[i];
    if (entry.name[0] == '[') {
      in_group = true;
      opening = "[";
      continue;
    }
    if (entry.name[0] == ']') {
      in_group = false;
      continue;
    }
    const bool required = entry.type[1] == '+';
    std::string token = std::exchange(opening, "");
    if (!in_group && !required) token += "[";
    token += std::string("-") + entry.name;
    if (entry.type[0] != 'f' && entry.label) token += std::string(" ") + entry.label;
    // The last entry of the table gets neither "]" nor " |" if its group is left open. A closing
    // bracket is joined to the option before it and skipped.
    if (in_group && i + 1 < table.size()) {
      if (table[i + 1].name[0] == ']') {
        token += "]";
        in_group = false;
        ++i;
      } else {
        token += " |";
      }
    } else if (!in_group && !required) {
      token += "]";
    }
    put(token + " ");
  }
  if (trailer) put(trailer);
  text += "\n\n";
  size_t width = 0;
  // Bracket entries count towards the width too, although they get no line of their own.
  for (const UgnOption &entry : table) width = std::max(width, std::strlen(entry.name));
  for (const UgnOption &entry : table) {
    if (isBracket(entry)) continue;
    std::string line = std::string("   -") + entry.name;
    // The 4 covers three blanks and the dash, so the descriptions line up behind the longest name.
    line.resize(4 + width, ' ');
    text += line + "   " + (entry.description ? entry.description : " ") + "\n";
  }
  return text + "\n\n";
}

TEST_F(Options, UsageAgreesWithAPlainReadingOfTheRules) {
  // Two of these do not fit on one line, so the random tables reach the wrapping as well.
  const std::string long_name(40, 'w');
  const char *const names[] = {"a", "bc", "verbose", "o", long_name.c_str()};
  const char *const types[] = {"f", "s", "i+", "d", "f+"};
  const char *const labels[] = {nullptr, "file", "n", "a-rather-long-label"};
  const char *const programs[] = {"tool", "C:\\bin\\tool.exe", "/usr/bin/x", "p"};
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::vector<UgnOption> table;
    // Groups of at least one option, whose members are not required.
    for (int i = 0, size = 1 + static_cast<int>(random() % 10); i < size; ++i) {
      const bool group = random() % 4 == 0;
      if (group) table.push_back(option("["));
      for (int member = 0, members = group ? 1 + static_cast<int>(random() % 3) : 1;
           member < members; ++member) {
        const char *type = types[random() % std::size(types)];
        // A required option inside a group would make the table invalid.
        if (group && type[1] == '+') type = "f";
        table.push_back({names[random() % std::size(names)], type,
                         labels[random() % std::size(labels)], nullptr,
                         random() % 3 ? "described" : nullptr});
      }
      // One group in four is left open, and the options that follow then belong to it.
      if (group && random() % 4) table.push_back(option("]"));
    }
    const char *program = programs[random() % std::size(programs)];
    const char *trailer = random() % 2 ? "file ..." : nullptr;
#ifdef _WIN32
    // Placed after all draws of the round, so skipping it does not change the tables of later
    // rounds.
    if (std::strchr(program, '/')) continue;  // Only Linux divides a program's name at a slash.
#endif
    EXPECT_EQ(usage(table, program, trailer), referenceUsage(table, program, trailer))
        << "round " << round;
  }
}

}  // namespace
}  // namespace vyx::testkit
