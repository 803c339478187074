#include <cstring>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Raised = std::pair<uint32_t, uint32_t>;

class Errors : public LibraryTest {
 protected:
  Errors() { raised.clear(); }

  static void watch(std::initializer_list<int> codes) {
    for (const int code : codes) {
      mpm_SetException(code, [](uint32_t exception, uint32_t message) {
        raised.emplace_back(exception, message);
        return 0;
      });
    }
  }

  static inline std::vector<Raised> raised;
};

/// Records "Invalid size = `number`".
void report(int number, int options = MPM_NOBANNER, int level = MPM_ERROR) {
  EXPECT_EQ(mpm__SetError(options, OLM_INVALIDSIZE, level, number), OLM_INVALIDSIZE);
}

int errorCount() { return mpm__ErrorLevelCount[MPM_ERROR - MPM_INFO]; }

/// A client's own reporting function, which passes its arguments on.
void reportWithPrefix(const char *prefix, ...) {
  va_list args;
  va_start(args, prefix);
  mpm__SetError(MPM_TOKENS | MPM_NOBANNER, OLM_SIZENOTEQ, MPM_ERROR, MPM_TK_PREFIX, strdup(prefix),
                MPM_TK_CHAIN, &args);
  va_end(args);
}

TEST_F(Errors, ARecordHasItsBannerAndItsFormattedText) {
  report(5, 0, MPM_WARNING);
  EXPECT_EQ(mpm__LastError, OLM_INVALIDSIZE);
  EXPECT_EQ(mpm__LastErrorLevel, MPM_WARNING);
  report(5, MPM_RAWTEXT, MPM_INFO);
  mpm__SetError(0, 0x630001, MPM_FATAL);
  EXPECT_EQ(takeErrorText(),
            "*** Warning (OLM_INVALIDSIZE) ***\nInvalid size = 5\n"
            "*** Information (OLM_INVALIDSIZE) ***\nInvalid size = %d\n"
            "*** Fatal (UNKNOWN) ***\n..... INVALID MESSAGE .....\n");
}

TEST_F(Errors, ADumpPrintsTheSelectedRecordsAndDropsAll) {
  const std::pair<int, std::string> cases[] = {{0, ""},
                                               {MPM_DUMP_OLDEST, "1"},
                                               {MPM_DUMP_NEWEST, "3"},
                                               {MPM_DUMP_OLDEST | MPM_DUMP_NEWEST, "31"},
                                               {MPM_DUMP_ALL, "321"}};
  for (const auto &[options, numbers] : cases) {
    for (const int number : {1, 2, 3}) report(number);
    std::string expected;
    for (const char number : numbers) expected += std::string("Invalid size = ") + number + "\n\n";
    EXPECT_EQ(stderrOf([bits = options] { mpm_DumpStack(bits); }), expected);
    EXPECT_EQ(mpm__LastError, 0);
    EXPECT_THAT(takeErrors(), IsEmpty());
  }
}

TEST_F(Errors, PrintingAtOnceTreatsTheStackAsTheOptionsSay) {
  const auto issue = [](int options) {
    return stderrOf([&] { mpm__IssueError(options | MPM_NOBANNER, OLM_NULLPOINTER, MPM_INFO); });
  };
  report(1);
  EXPECT_EQ(stderrOf([] { report(2, MPM_IMMEDIATE | MPM_NONEWLINE, MPM_STATUS); }),
            "*** Status (OLM_INVALIDSIZE) ***\nInvalid size = 2\n");
  EXPECT_EQ(issue(MPM_NODUMP), "NULL pointer\n\n");
  EXPECT_EQ(mpm__LastError, OLM_NULLPOINTER);

  EXPECT_EQ(issue(MPM_DUMP_ALL), "NULL pointer\n\nInvalid size = 1\n\n");
  EXPECT_EQ(mpm__LastError, 0);

  report(3);
  EXPECT_EQ(issue(MPM_DUMP_ALL | MPM_CLEARSTACK), "NULL pointer\n\n");
  EXPECT_EQ(errorCount(), 1);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Errors, ACodeKeepsTheLimitOfItsFirstIssue) {
  mpm__MaxError = 2;
  report(1);
  mpm__MaxError = MPM_UNLIMITED;
  report(2);
  report(3);
  report(4, MPM_NOBANNER | MPM_NOLIMIT);
  EXPECT_EQ(stderrOf([] { report(5, MPM_IMMEDIATE | MPM_NOLIMIT); }), "");
  EXPECT_EQ(errorCount(), 4);
  EXPECT_EQ(takeErrorText(), "Invalid size = 1\nInvalid size = 2\nInvalid size = 4\n");
}

TEST_F(Errors, ClearedRecordsStopCountingAndDumpedOnesDoNot) {
  mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = 1;
  report(1);
  mpm_ClearStack(0);
  report(2);
  EXPECT_EQ(mpm__ErrorStack->count, 1);

  mpm_DumpStack(0);
  report(3);
  report(4, MPM_NOBANNER, MPM_WARNING);
  EXPECT_EQ(takeErrorText(), "Invalid size = 4\n");

  mpm_ClearError(0);
  report(5);
  report(6);
  EXPECT_EQ(takeErrorText(), "Invalid size = 5\n");
}

TEST_F(Errors, ClearingRecordsThatWereNeverCountedKeepsTheLimits) {
  int32_t *const limits[] = {&mpm__MaxError, &mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO]};
  for (int32_t *limit : limits) {
    mpm_ClearError(0);
    mpm__MaxError = mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = MPM_UNLIMITED;
    *limit = 2;
    for (int i = 1; i <= 5; ++i) report(i, MPM_NOBANNER | MPM_NOLIMIT);
    mpm_ClearStack(0);
    EXPECT_EQ(errorCount(), 0);
    for (int i = 11; i <= 16; ++i) report(i);
    EXPECT_EQ(takeErrorText(), "Invalid size = 11\nInvalid size = 12\n");
  }
}

TEST_F(Errors, ClearingAMixedStackUnCountsTheCountedRecordsAlone) {
  report(1, MPM_NOBANNER | MPM_NOLIMIT);
  report(2, MPM_NOBANNER);
  report(3, MPM_NOBANNER | MPM_NOLIMIT);
  EXPECT_EQ(errorCount(), 1);
  mpm_ClearStack(0);
  EXPECT_EQ(errorCount(), 0);
  // The records keep the layout that clients read from the stack.
  EXPECT_EQ(mpm__ErrorStack->object_size, int32_t{sizeof(MpmErrorRecord)});
}

TEST_F(Errors, RaiseTheLimitThenTheirExceptionThenTheirLevel) {
  watch({VYX_EXC_NONE, VYX_EXC_MEMORY, VYX_EXC_MAXERROR, MPM_ERROR});
  mpm__SetError(0, 0x630001, MPM_ERROR);
  mpm__MaxError = 0;
  mpm__SetError(0, OLM_NOMEMORY, MPM_ERROR);
  EXPECT_THAT(raised,
              ElementsAre(Raised(MPM_ERROR, 0x630001), Raised(VYX_EXC_MAXERROR, OLM_NOMEMORY),
                          Raised(VYX_EXC_MEMORY, OLM_NOMEMORY), Raised(MPM_ERROR, OLM_NOMEMORY)));
  EXPECT_EQ(mpm__LastError, OLM_NOMEMORY);

  raised.clear();
  mpm_SetException(MPM_ERROR, nullptr);
  mpm__RaiseException(0, MPM_ERROR, 0);
  EXPECT_THAT(raised, IsEmpty());
}

TEST_F(Errors, ACallbackThatEmptiesTheStackDoesNotHideAFailure) {
  mpm_SetException(MPM_ERROR, [](uint32_t, uint32_t) { return mpm_ClearStack(0); });
  OlmListHdr *list = olm_CreateList(0, 1, 1, nullptr);
  olm_AddObject(0, list, OLM_LAST, "A");
  EXPECT_EQ(olm_AddArray(0, list, 5, 1, "B"), OLM_INVALIDPOSITION);
  olm_DeleteList(0, list);
}

TEST_F(Errors, TokensCarryPrefixesAPlaceAndTheArguments) {
  constexpr int kUnknownToken = 3;
  mpm__SetError(MPM_TOKENS, OLM_INVALIDSIZE, MPM_ERROR, MPM_TK_PREFIX, strdup("one "),
                kUnknownToken, MPM_TK_FILELINE, "in.igs", 12, MPM_TK_PREFIX, nullptr, MPM_TK_PREFIX,
                strdup("%d: "), MPM_TK_END, 7);
  EXPECT_EQ(takeErrorText(), "*** Error (OLM_INVALIDSIZE) ***\none %d: Invalid size = 7\n");
  EXPECT_STREQ(mpm__File, "in.igs");
  EXPECT_EQ(mpm__Line, 12);

  reportWithPrefix("> ", 4, 8);
  EXPECT_EQ(takeErrorText(), "> Data size one (4) does not equal data size two (8)\n");

  mpm__MaxErrorLevel[MPM_ERROR - MPM_INFO] = 0;
  reportWithPrefix("freed although suppressed", 4, 8);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Errors, ATokenChoosesTheStream) {
  EXPECT_EQ(stdoutOf([] {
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
  EXPECT_EQ(stdoutOf([] { mpm_IssueMessage(0, OLM_INVALIDSIZE, 2); }), "Invalid size = 2\n\n");
  EXPECT_EQ(mpm__LastError, 0);
  EXPECT_EQ(mpm__ErrorTree->count, 0);
  EXPECT_THAT(raised, IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
