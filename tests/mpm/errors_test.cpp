/*
 * Checks how the message system records, counts, limits, prints and drops errors, and which
 * exceptions it raises on the way. Most tests go through report(), whose number ends up in the
 * text, so the output tells which records survived. Callbacks set by watch() note the raised
 * exceptions in a static vector. The random test makes the same calls on the library and on
 * ErrorModel, then compares last error, exceptions, counts and stack after each step.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Raised = std::pair<uint32_t, uint32_t>;

class Errors : public LibraryTest {
 protected:
  // The vector is static and outlives a fixture, so entries from an earlier test must go before
  // this one starts.
  Errors() { raised.clear(); }

  // Notes each raised exception in order, with the message code that came with it. An exception
  // whose code is not listed leaves no entry, so a test has to watch whatever it wants to see or
  // rule out.
  static void watch(std::initializer_list<int> codes) {
    for (const int code : codes) {
      mpm_SetException(code, [](uint32_t exception, uint32_t message) {
        raised.emplace_back(exception, message);
        return 0;
      });
    }
  }

  // Static because the callbacks are lambdas without captures and cannot reach a fixture object.
  static inline std::vector<Raised> raised;
};

/// Records "Invalid size = `number`".
void report(int number, int options = MPM_NOBANNER, int level = MPM_ERROR) {
  // The code comes back whatever the options, and also when a limit keeps the record off the
  // stack.
  EXPECT_EQ(mpm__SetError(options, OLM_INVALIDSIZE, level, number), OLM_INVALIDSIZE);
}

// The array starts at MPM_INFO, so a level becomes an index by subtracting that.
int errorCount() { return mpm__ErrorLevelCount[MPM_ERROR - MPM_INFO]; }

/// A client's own reporting function, which passes its arguments on.
void reportWithPrefix(const char *prefix, ...) {
  va_list args;
  va_start(args, prefix);
  // The prefix is a heap copy that the call takes over, so nothing is freed here. The chain token
  // passes a pointer to the va_list, from which the format arguments are read.
  mpm__SetError(MPM_TOKENS | MPM_NOBANNER, OLM_SIZENOTEQ, MPM_ERROR, MPM_TK_PREFIX, strdup(prefix),
                MPM_TK_CHAIN, &args);
  va_end(args);
}

TEST_F(Errors, ARecordHasItsBannerAndItsFormattedText) {
  report(5, 0, MPM_WARNING);
  EXPECT_EQ(mpm__LastError, OLM_INVALIDSIZE);
  EXPECT_EQ(mpm__LastErrorLevel, MPM_WARNING);
  // Raw text skips the formatting, so the %d stays in the text although a number is passed.
  report(5, MPM_RAWTEXT, MPM_INFO);
  mpm__SetError(0, 0x630001, MPM_FATAL);
  EXPECT_EQ(takeErrorText(),
            "*** Warning (OLM_INVALIDSIZE) ***\nInvalid size = 5\n"
            "*** Information (OLM_INVALIDSIZE) ***\nInvalid size = %d\n"
            "*** Fatal (UNKNOWN) ***\n..... INVALID MESSAGE .....\n");
}

TEST_F(Errors, ADumpPrintsTheSelectedRecordsAndDropsAll) {
  // The digits name the records in the order printed. The newest comes first, so asking for both
  // ends gives 3 and then 1.
  const std::pair<int, std::string> cases[] = {{0, ""},
                                               {MPM_DUMP_OLDEST, "1"},
                                               {MPM_DUMP_NEWEST, "3"},
                                               {MPM_DUMP_OLDEST | MPM_DUMP_NEWEST, "31"},
                                               {MPM_DUMP_ALL, "321"}};
  for (const auto &[options, numbers] : cases) {
    // Each dump empties the stack, so every case starts from three new records, even where the
    // case before printed none.
    for (const int number : {1, 2, 3}) report(number);
    std::string expected;
    for (const char number : numbers) expected += std::string("Invalid size = ") + number + "\n\n";
    EXPECT_EQ(stderrOf([bits = options] { mpm_DumpStack(bits); }), expected);
    EXPECT_EQ(mpm__LastError, 0);
    EXPECT_THAT(takeErrors(), IsEmpty());
  }
}

TEST_F(Errors, ADumpPrintsTheRecordsOfItsStartWhileTheHookRecordsMore) {
  static std::string printed;
  mpm__Output = [](const char *line, FILE *) {
    // The blank line after a record has no '='. Without this check it would also be stored and
    // would record one more message.
    if (std::strchr(line, '=')) {
      printed += line;
      report(100, MPM_NOBANNER, MPM_WARNING);  // as a hook whose output fails might
    }
    return 0;
  };
  const std::pair<int, std::string> cases[] = {{MPM_DUMP_ALL, "321"},
                                               {MPM_DUMP_OLDEST | MPM_DUMP_NEWEST, "31"}};
  for (const auto &[options, numbers] : cases) {
    printed.clear();
    for (const int number : {1, 2, 3}) report(number);
    mpm_DumpStack(options);
    std::string expected;
    std::string recorded_meanwhile;
    for (const char number : numbers) {
      expected += std::string("Invalid size = ") + number + "\n";
      // One new record is expected per printed one: three for "321" and two for "31". They must
      // outlive the dump, which drops just the records that were there when it began.
      recorded_meanwhile += "Invalid size = 100\n";
    }
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(takeErrorText(), recorded_meanwhile);
  }
}

TEST_F(Errors, PrintingAtOnceTreatsTheStackAsTheOptionsSay) {
  const auto issue = [](int options) {
    return stderrOf([&] { mpm__IssueError(options | MPM_NOBANNER, OLM_NULLPOINTER, MPM_INFO); });
  };
  report(1);
  EXPECT_EQ(stderrOf([] { report(2, MPM_IMMEDIATE | MPM_NONEWLINE, MPM_STATUS); }),
            "*** Status (OLM_INVALIDSIZE) ***\nInvalid size = 2\n");
  // Without a dump the message is printed alone; record 1 stays on the stack for the next call.
  EXPECT_EQ(issue(MPM_NODUMP), "NULL pointer\n\n");
  EXPECT_EQ(mpm__LastError, OLM_NULLPOINTER);

  // Now the dump follows the message, prints record 1 and sets the last error back to 0.
  EXPECT_EQ(issue(MPM_DUMP_ALL), "NULL pointer\n\nInvalid size = 1\n\n");
  EXPECT_EQ(mpm__LastError, 0);

  report(3);
  // Clearing wins over dumping here, so record 3 goes unprinted.
  EXPECT_EQ(issue(MPM_DUMP_ALL | MPM_CLEARSTACK), "NULL pointer\n\n");
  // Record 1 was dumped and remains counted, record 3 was cleared and is not, and the other
  // messages had other levels, which leaves 1.
  EXPECT_EQ(errorCount(), 1);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

/// The counts, limits, stack and exceptions of the message system as a plain model.
class ErrorModel {
 public:
  struct Record {
    int code, level;
    // False for a record made with MPM_NOLIMIT, which added nothing to the counts and so must not
    // be subtracted when cleared.
    bool counted;
  };
  struct Counter {
    int limit, issued, total;
  };

  /// mpm__SetError(); `exception` is the definition's, 0 for an unknown code.
  void set(int options, int code, int level, uint32_t exception) {
    // An immediate message never reaches the stack. MPM_NOLIMIT has no effect on this path, since
    // issue() counts the message in any case.
    if (options & MPM_IMMEDIATE) return issue(options | MPM_NODUMP, code, level, exception);
    last = code;
    // The option has to be tested first: passes() counts as a side effect, and the short circuit
    // is what keeps an unlimited record uncounted.
    if (options & MPM_NOLIMIT || passes(code, level)) {
      stack.insert(stack.begin(), {code, level, !(options & MPM_NOLIMIT)});
    } else {
      // A refused message raises this before its own exception and level, which still follow.
      raised.emplace_back(VYX_EXC_MAXERROR, code);
    }
    raiseRest(code, level, exception);
  }

  /// mpm__IssueError().
  void issue(int options, int code, int level, uint32_t exception) {
    last = code;
    if (!passes(code, level)) raised.emplace_back(VYX_EXC_MAXERROR, code);
    raiseRest(code, level, exception);
    if (options & MPM_NODUMP) return;
    // Both empty the stack and reset the last error, but clearing also takes the counts back.
    options &MPM_CLEARSTACK ? clearStack() : dump();
  }

  // Leaves the counts alone, so dumped records still use up their limits.
  void dump() {
    stack.clear();
    last = 0;
  }

  // Takes back what passes() added for each counted record, then empties the stack. Messages that
  // were refused or printed at once have no record here, so their counts remain.
  void clearStack() {
    for (const Record &record : stack) {
      if (!record.counted) continue;
      if (const auto found = counters.find(record.code); found != counters.end()) {
        --found->second.issued;
        --found->second.total;
      }
      if (isLevel(record.level)) --levels[record.level - MPM_INFO];
    }
    dump();
  }

  // Keeps max_error and the level limits. With its counter gone, though, a code takes up the
  // current max_error at its next counted issue.
  void clearError() {
    clearStack();
    counters.clear();
    levels = {};
  }

  std::vector<Record> stack;  ///< Newest first.
  // By code. An entry appears when the code is first counted, so a code seen just with MPM_NOLIMIT
  // has none.
  std::map<int, Counter> counters;
  std::array<int, MPM_LEVELS> levels = {};
  // Indexed like levels, with -1 for no limit.
  std::array<int, MPM_LEVELS> level_limits = {-1, -1, -1, -1, -1};
  int max_error = MPM_UNLIMITED;
  int last = 0;
  std::vector<Raised> raised;

 private:
  static bool isLevel(int level) { return level >= MPM_INFO && level <= MPM_FATAL; }

  // Counts first and compares afterwards. A limit of 3 thus lets three messages pass, and the
  // fourth is refused but counted all the same.
  bool passes(int code, int level) {
    // An existing counter is left as it is, so a later change of max_error does not reach a code
    // that already has one.
    Counter &counter = counters.try_emplace(code, Counter{max_error, 0, 0}).first->second;
    ++counter.issued;
    ++counter.total;
    if (isLevel(level)) ++levels[level - MPM_INFO];
    const bool over_level = isLevel(level) && level_limits[level - MPM_INFO] != -1 &&
                            levels[level - MPM_INFO] > level_limits[level - MPM_INFO];
    return !(counter.limit != -1 && counter.issued > counter.limit) && !over_level;
  }

  // The order matters, as the test compares the raised list element by element.
  void raiseRest(int code, int level, uint32_t exception) {
    if (exception) raised.emplace_back(exception, code);
    raised.emplace_back(level, code);
  }
};

TEST_F(Errors, AgreeWithAPlainModelOfCountsLimitsAndTheStack) {
  const struct {
    int code;
    uint32_t exception;
  } messages[] = {{OLM_NOMEMORY, VYX_EXC_MEMORY},
                  {OLM_INVALIDSIZE, VYX_EXC_NONE},
                  {OLM_NULLPOINTER, VYX_EXC_NONE},
                  {0x630001, 0}};
  const int levels[] = {MPM_INFO, MPM_STATUS, MPM_WARNING, MPM_ERROR, MPM_FATAL, 0x20001};
  // No limit is listed twice, to be drawn two times in five; otherwise most messages would soon be
  // refused.
  const int limits[] = {-1, -1, 0, 1, 3};
  watch({VYX_EXC_NONE, VYX_EXC_MEMORY, VYX_EXC_MAXERROR, MPM_INFO, MPM_STATUS, MPM_WARNING,
         MPM_ERROR, MPM_FATAL, 0x20001});
  // Swallows the output of the immediate messages and dumps.
  mpm__Output = [](const char *, FILE *) { return 0; };
  ErrorModel model;
  // VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  // The fixed default seed makes a failure repeatable.
  std::mt19937 random(seed ? std::atoi(seed) : 1);
  for (int step = 0, count = steps ? std::atoi(steps) : 4000; step < count; ++step) {
    const auto &[code, exception] = messages[random() % std::size(messages)];
    const int level = levels[random() % std::size(levels)];
    int options = static_cast<int>(random() % 8);
    // Of sixteen choices eight record, two issue, three empty the stack in different ways and
    // three change a limit.
    const auto choice = random() % 16;
    SCOPED_TRACE(testing::Message() << "step " << step << ", choice " << choice << ", options "
                                    << options << ", code " << code << ", level " << level);
    if (choice < 8) {
      options = (options & 1 ? MPM_NOLIMIT : 0) | (options & 2 ? MPM_IMMEDIATE : 0);
      EXPECT_EQ(mpm__SetError(options, code, level, step), code);
      model.set(options, code, level, exception);
    } else if (choice < 10) {
      options = (options & 1 ? MPM_NODUMP : 0) | (options & 2 ? MPM_CLEARSTACK : 0) |
                (options & 4 ? MPM_NOLIMIT : 0);
      EXPECT_EQ(mpm__IssueError(options, code, level, step), code);
      model.issue(options, code, level, exception);
    } else if (choice == 10) {
      // The raw draw serves as options: whatever it selects for printing, the model expects an
      // empty stack afterwards.
      mpm_DumpStack(options);
      model.dump();
    } else if (choice == 11) {
      mpm_ClearStack(0);
      model.clearStack();
    } else if (choice == 12) {
      mpm_ClearError(0);
      model.clearError();
    } else if (choice == 13) {
      // One draw sets both sides, so library and model cannot drift apart here.
      mpm__MaxError = model.max_error = limits[random() % std::size(limits)];
    } else {
      const size_t index = random() % MPM_LEVELS;
      mpm__MaxErrorLevel[index] = model.level_limits[index] = limits[random() % std::size(limits)];
    }

    ASSERT_EQ(mpm__LastError, model.last);
    ASSERT_EQ(raised, model.raised);
    // Emptied on both sides after each step, so a mismatch belongs to the step named in the trace.
    raised.clear();
    model.raised.clear();
    ASSERT_THAT(mpm__ErrorLevelCount, testing::ElementsAreArray(model.levels));
    for (const auto &each : messages) {
      const auto *counter =
          static_cast<const MpmErrorCount *>(otm_GetObject(OTM_QUIET, mpm__ErrorTree, &each.code));
      const auto expected = model.counters.find(each.code);
      // A counter must also be absent where the model has none, for instance after
      // mpm_ClearError().
      ASSERT_EQ(counter != nullptr, expected != model.counters.end()) << each.code;
      if (!counter) continue;
      ASSERT_EQ(counter->limit, expected->second.limit);
      ASSERT_EQ(counter->issued, expected->second.issued);
      ASSERT_EQ(counter->total, expected->second.total);
    }
    ASSERT_EQ(mpm__ErrorStack->count, std::ssize(model.stack));
    for (int i = 0; i < mpm__ErrorStack->count; ++i) {
      // List positions start at 1 and the model's index at 0; both run from newest to oldest.
      const auto *record =
          static_cast<const MpmErrorRecord *>(olm_GetObject(0, mpm__ErrorStack, i + 1));
      ASSERT_EQ(record->code, model.stack[i].code) << "record " << i;
      ASSERT_EQ(record->level, model.stack[i].level) << "record " << i;
    }
  }
}

TEST_F(Errors, ACodeKeepsTheLimitOfItsFirstIssue) {
  mpm__MaxError = 2;
  report(1);
  // Comes too late for this code, whose counter took the limit of 2 at the first report, so 3 is
  // refused.
  mpm__MaxError = MPM_UNLIMITED;
  report(2);
  report(3);
  report(4, MPM_NOBANNER | MPM_NOLIMIT);
  // MPM_NOLIMIT helps a record but not an immediate message: 5 is counted, found over the limit
  // and not printed.
  EXPECT_EQ(stderrOf([] { report(5, MPM_IMMEDIATE | MPM_NOLIMIT); }), "");
  // Reports 1, 2, 3 and 5 count, refused or not; 4 does not.
  EXPECT_EQ(errorCount(), 4);
  EXPECT_EQ(takeErrorText(), "Invalid size = 1\nInvalid size = 2\nInvalid size = 4\n");
}

TEST_F(Errors, ClearedRecordsStopCountingAndDumpedOnesDoNot) {
  mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = 1;
  report(1);
  // Brings the count from 1 back to 0, which makes room for report 2 under the limit of 1.
  mpm_ClearStack(0);
  report(2);
  EXPECT_EQ(mpm__ErrorStack->count, 1);

  // The count stays at 1 this time, so 3 is refused. The warning passes because its level has a
  // limit of its own.
  mpm_DumpStack(0);
  report(3);
  report(4, MPM_NOBANNER, MPM_WARNING);
  EXPECT_EQ(takeErrorText(), "Invalid size = 4\n");

  // Resets the counts but not the level limit: 5 passes and 6 does not.
  mpm_ClearError(0);
  report(5);
  report(6);
  EXPECT_EQ(takeErrorText(), "Invalid size = 5\n");
}

TEST_F(Errors, ClearingRecordsThatWereNeverCountedKeepsTheLimits) {
  int32_t *const limits[] = {&mpm__MaxError, &mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO]};
  for (int32_t *limit : limits) {
    // Removes the counter too, since the code would otherwise keep the limit it got in the round
    // before.
    mpm_ClearError(0);
    // Both limits are opened before one is set to 2, so each round tests a single limit.
    mpm__MaxError = mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = MPM_UNLIMITED;
    *limit = 2;
    for (int i = 1; i <= 5; ++i) report(i, MPM_NOBANNER | MPM_NOLIMIT);
    mpm_ClearStack(0);
    EXPECT_EQ(errorCount(), 0);
    // Had the clearing subtracted the five uncounted records, the count would start at -5 and all
    // six would pass. From 0, just 11 and 12 do.
    for (int i = 11; i <= 16; ++i) report(i);
    EXPECT_EQ(takeErrorText(), "Invalid size = 11\nInvalid size = 12\n");
  }
}

TEST_F(Errors, ClearingAMixedStackUnCountsTheCountedRecordsAlone) {
  report(1, MPM_NOBANNER | MPM_NOLIMIT);
  report(2, MPM_NOBANNER);
  report(3, MPM_NOBANNER | MPM_NOLIMIT);
  EXPECT_EQ(errorCount(), 1);
  // Subtracts one for record 2 alone; taking off all three would give -2.
  mpm_ClearStack(0);
  EXPECT_EQ(errorCount(), 0);
  // The records keep the layout that clients read from the stack.
  EXPECT_EQ(mpm__ErrorStack->object_size, int32_t{sizeof(MpmErrorRecord)});
}

TEST_F(Errors, EmptyingAStackOfManyUncountedRecordsTakesNoLongerThanRecordingThem) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRecords = 40'000;  // Of which one in four is counted.
  for (const auto empty : {mpm_ClearStack, mpm_DumpStack}) {
    // Formatting each record costs far more than taking it off again, by about five times; a
    // search of every record for each would take about five times longer instead. A trial that a
    // busy machine interrupts is tried again.
    bool quicker = false;
    for (int trial = 0; trial < 3 && !quicker; ++trial) {
      // The dump leaves its 10,000 counts behind, so each trial has to start from zero for the
      // checks below to hold.
      mpm_ClearError(0);
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < kRecords; ++i) {
        report(i, i % 4 ? MPM_NOBANNER | MPM_NOLIMIT : MPM_NOBANNER);
      }
      const Clock::duration recording = Clock::now() - start;
      EXPECT_EQ(errorCount(), kRecords / 4);
      empty(0);
      // The time since the recording ended, as both durations are measured from the same start.
      const Clock::duration emptying = Clock::now() - start - recording;
      EXPECT_EQ(errorCount(), empty == mpm_DumpStack ? kRecords / 4 : 0);
      EXPECT_EQ(mpm__ErrorStack->count, 0);
      quicker = emptying < recording;
    }
    EXPECT_TRUE(quicker);
  }
}

TEST_F(Errors, RaiseTheLimitThenTheirExceptionThenTheirLevel) {
  watch({VYX_EXC_NONE, VYX_EXC_MEMORY, VYX_EXC_MAXERROR, MPM_ERROR});
  mpm__SetError(0, 0x630001, MPM_ERROR);
  // The unknown code above already has its counter. OLM_NOMEMORY gets one now, with limit 0, so
  // its first issue is over the limit.
  mpm__MaxError = 0;
  mpm__SetError(0, OLM_NOMEMORY, MPM_ERROR);
  EXPECT_THAT(raised,
              ElementsAre(Raised(MPM_ERROR, 0x630001), Raised(VYX_EXC_MAXERROR, OLM_NOMEMORY),
                          Raised(VYX_EXC_MEMORY, OLM_NOMEMORY), Raised(MPM_ERROR, OLM_NOMEMORY)));
  // The last error is set although the message was refused.
  EXPECT_EQ(mpm__LastError, OLM_NOMEMORY);

  raised.clear();
  // A null callback removes the one that watch() set, so raising the level again leaves no entry.
  mpm_SetException(MPM_ERROR, nullptr);
  mpm__RaiseException(0, MPM_ERROR, 0);
  EXPECT_THAT(raised, IsEmpty());
}

TEST_F(Errors, ACallbackThatEmptiesTheStackDoesNotHideAFailure) {
  // The callback runs while olm_AddArray() is still failing and wipes the record of that failure.
  // The call must return its code all the same, not conclude from an empty stack that all went
  // well.
  mpm_SetException(MPM_ERROR, [](uint32_t, uint32_t) { return mpm_ClearStack(0); });
  OlmListHdr *list = olm_CreateList(0, 1, 1, nullptr);
  olm_AddObject(0, list, OLM_LAST, "A");
  EXPECT_EQ(olm_AddArray(0, list, 5, 1, "B"), OLM_INVALIDPOSITION);
  olm_DeleteList(0, list);
}

TEST_F(Errors, TokensCarryPrefixesAPlaceAndTheArguments) {
  constexpr int kUnknownToken = 3;
  // The unknown token is passed over without taking an argument, and a null prefix adds nothing.
  // The "%d: " prefix stays as it is, so the 7 goes to the message's own %d.
  mpm__SetError(MPM_TOKENS, OLM_INVALIDSIZE, MPM_ERROR, MPM_TK_PREFIX, strdup("one "),
                kUnknownToken, MPM_TK_FILELINE, "in.igs", 12, MPM_TK_PREFIX, nullptr, MPM_TK_PREFIX,
                strdup("%d: "), MPM_TK_END, 7);
  EXPECT_EQ(takeErrorText(), "*** Error (OLM_INVALIDSIZE) ***\none %d: Invalid size = 7\n");
  EXPECT_STREQ(mpm__File, "in.igs");
  EXPECT_EQ(mpm__Line, 12);

  reportWithPrefix("> ", 4, 8);
  EXPECT_EQ(takeErrorText(), "> Data size one (4) does not equal data size two (8)\n");

  // With no error allowed, the message is refused before it is recorded, yet the prefix handed
  // over must still be released. A leak checker would notice if it were not.
  mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = 0;
  reportWithPrefix("freed although suppressed", 4, 8);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Errors, ATokenChoosesTheStream) {
  EXPECT_EQ(stdoutOf([] {
              // The format arguments follow MPM_TK_END, so the 1 is not taken for a token.
              mpm__SetError(MPM_TOKENS | MPM_IMMEDIATE | MPM_NOBANNER, OLM_INVALIDSIZE, MPM_ERROR,
                            MPM_TK_STREAM, stdout, MPM_TK_END, 1);
            }),
            "Invalid size = 1\n\n");
}

TEST_F(Errors, AMessageThatIsOnlyPrintedLeavesNoTrace) {
  watch({VYX_EXC_NONE});
  EXPECT_EQ(stderrOf([] {
              mpm_IssueMessage(MPM_TOKENS, OLM_INVALIDSIZE, MPM_TK_PREFIX, strdup("> "),
                               MPM_TK_STREAM, stderr, MPM_TK_END, 1);
            }),
            "> Invalid size = 1\n\n");
  mpm__Option = MPM_TOKENS;  // Counts only when the call itself gives it.
  // If the global option counted, the 2 would be read as a token instead of the number to print.
  EXPECT_EQ(stdoutOf([] { mpm_IssueMessage(0, OLM_INVALIDSIZE, 2); }), "Invalid size = 2\n\n");
  EXPECT_EQ(mpm__LastError, 0);
  // Not even a counter is made for the code, unlike with mpm__IssueError().
  EXPECT_EQ(mpm__ErrorTree->count, 0);
  EXPECT_THAT(raised, IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
