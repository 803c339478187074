// Issuing a message: its counts and limits, the error stack and the exceptions.

#include "mpm/internal.h"
#include "olm/list.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/scope.h"

int32_t mpm__Option = 0;
int32_t mpm__LastError = 0;
int32_t mpm__LastErrorLevel = 0;
int32_t mpm__MaxError = MPM_UNLIMITED;
int32_t mpm__MaxErrorLevel[MPM_LEVELS];
int32_t mpm__ErrorLevelCount[MPM_LEVELS];
OlmListHdr *mpm__ErrorStack = nullptr;
OtmTreeHdr *mpm__ErrorTree = nullptr;
OtmTreeHdr *mpm__ExceptionTree = nullptr;
MpmExceptionNode mpm__Exception;
MpmErrorCount *mpm__ErrorCountPtr = nullptr;
MpmErrorCount mpm__ErrorCount;
MpmErrorRecord mpm__Text;

namespace vyx::mpm {
namespace {

constexpr int kRecordsPerBlock = 10;

bool isLevel(int level) { return level >= MPM_INFO && level <= MPM_FATAL; }

bool exceeds(int32_t count, int32_t limit) { return limit != MPM_UNLIMITED && count > limit; }

MpmErrorCount *counterOf(int32_t code) { return otm::find<MpmErrorCount>(mpm__ErrorTree, &code); }

/// Adds to the counts of a message and of its level. They stop at the ends of their range.
void addToCounts(int code, int level, int step) {
  const auto add = [step](int32_t &count) {
    count = static_cast<int32_t>(std::clamp<int64_t>(int64_t{count} + step, INT32_MIN, INT32_MAX));
  };
  if (MpmErrorCount *counter = counterOf(code)) {
    add(counter->issued);
    add(counter->total);
  }
  if (isLevel(level)) add(mpm__ErrorLevelCount[level - MPM_INFO]);
}

/// The banner, the prefix and the message; null if memory ran out.
Owned<char[]> recordText(int options, int code, int level, const Tokens &tokens, va_list *args) {
  Text text;
  if (!(options & MPM_NOBANNER)) appendBanner(text, options, code, level);
  if (tokens.prefix) text.append(tokens.prefix.get());
  appendMessage(text, options, code, args);
  return handOut(text);
}

/// The texts of the stacked records that were never counted (#MPM_NOLIMIT), by address, so that
/// clearing the stack un-counts only what was counted. The records keep the layout that clients
/// read and add. A tree, since a stack may hold millions of them; null while it would be empty.
OtmTreeHdr *uncounted_texts = nullptr;

bool rememberUncounted(const char *text) {
  if (!uncounted_texts) {
    uncounted_texts = otm::createQuietly(sizeof text, compareLeading<uintptr_t>).release();
  }
  return uncounted_texts && otm::insertQuietly(*uncounted_texts, &text);
}

/// Whether a record that is leaving the stack was never counted; it is forgotten either way, since
/// its text is about to be freed and the address may come back.
bool wasUncounted(const char *text) {
  if (!otm::find<const char *>(uncounted_texts, &text)) return false;
  {
    // A client's removal from a tree of its own may be under way, if its order reported this.
    const ScopedValue removal(otm__Tree, otm__Tree);
    otm_RemoveObject(0, uncounted_texts, &text);
  }
  if (uncounted_texts->count == 0) otm_DeleteTree(0, std::exchange(uncounted_texts, nullptr));
  return true;
}

void push(int code, int level, Owned<char[]> text, bool counted) {
  if (!text || !mpm__ErrorStack) return;
  // Without room to remember it, an uncounted record would be un-counted when cleared.
  if (!counted && !rememberUncounted(text.get())) return raiseOutOfMemory();
  auto *record = static_cast<MpmErrorRecord *>(olm::insertQuietly(*mpm__ErrorStack, {}, {}));
  if (!record) {
    if (!counted) wasUncounted(text.get());
    return raiseOutOfMemory();
  }
  *record = {level, code, text.release()};
}

int stackDepth() { return mpm__ErrorStack ? mpm__ErrorStack->count : 0; }

/// Takes a record, counted from the newest; its text becomes the caller's. Says whether the record
/// was counted.
MpmErrorRecord take(int position, bool &counted) {
  const auto record = load<MpmErrorRecord>(olm_GetObject(0, mpm__ErrorStack, position));
  olm_RemoveObject(0, mpm__ErrorStack, position);
  counted = !wasUncounted(record.text);
  return record;
}

/// Counts a message, stacks or prints it, and raises its exceptions.
void issue(int options, int code, int level, va_list *args) {
  const Tokens tokens = readTokens(options, args);
  const bool at_once = options & MPM_IMMEDIATE;
  mpm__SetGlobal(options, code, level);

  const bool counted = at_once || !(options & MPM_NOLIMIT);
  if (counted && !mpm__CheckErrorCount(code, level)) {
    mpm__RaiseException(options, VYX_EXC_MAXERROR, code);
  } else {
    Owned<char[]> text = recordText(options, code, level, tokens, args);
    mpm__SetGlobal(options, code, level);  // A directive may have reported a failure of its own.
    if (at_once) {
      mpm__IssueMessage(options, tokens.stream ? tokens.stream : stderr, text.release());
    } else {
      push(code, level, std::move(text), counted);
    }
  }

  if (const MpmMsgDef *message = definitionOf(code)) {
    mpm__RaiseException(options, message->exception, code);
  }
  mpm__RaiseException(options, level, code);
}

}  // namespace
}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

int mpm__Compare(const void *key, const void *stored) {
  return compareLeading<int32_t>(key, stored);
}

int mpm__SetGlobal(int /*options*/, int code, int level) {
  mpm__LastError = code;
  mpm__LastErrorLevel = level;
  return 0;
}

int mpm__CheckErrorCount(int code, int level) {
  const MpmErrorCount first = {code, mpm__MaxError, 0, 0};
  if (mpm__ErrorTree && !otm::insertQuietly(*mpm__ErrorTree, &first)) raiseOutOfMemory();
  addToCounts(code, level, 1);
  return mpm__CheckErrorCount2(code, level);
}

int mpm__CheckErrorCount2(int code, int level) {
  const MpmErrorCount *counter = counterOf(code);
  if (!counter) return 1;
  if (exceeds(counter->issued, counter->limit)) return 0;
  return !isLevel(level) ||
         !exceeds(mpm__ErrorLevelCount[level - MPM_INFO], mpm__MaxErrorLevel[level - MPM_INFO]);
}

int mpm__SetError(int options, int code, int level, ...) {
  va_list args;
  va_start(args, level);
  issue(options | mpm__Option, code, level, &args);
  va_end(args);
  return code;
}

int mpm__IssueError(int options, int code, int level, ...) {
  options |= mpm__Option;
  va_list args;
  va_start(args, level);
  issue(options | MPM_IMMEDIATE, code, level, &args);
  va_end(args);

  if (!(options & MPM_NODUMP)) (options & MPM_CLEARSTACK ? mpm_ClearStack : mpm_DumpStack)(options);
  return code;
}

int mpm_DumpStack(int options) {
  options |= mpm__Option;
  // The hook may report errors of its own. Those go in front of the records that were there at
  // the start, which are taken from behind them, so that the new ones wait for the next dump.
  const int depth = stackDepth();
  for (int taken = 0; taken < depth; ++taken) {
    const int newer = stackDepth() - (depth - taken);
    if (newer < 0) break;  // The hook has emptied the stack itself.
    bool counted;
    Owned<char[]> text(take(newer == 0 ? OLM_FIRST : newer + 1, counted).text);
    const bool selected = (options & MPM_DUMP_ALL) || (options & MPM_DUMP_NEWEST && taken == 0) ||
                          (options & MPM_DUMP_OLDEST && taken == depth - 1);
    if (selected) mpm__IssueMessage(0, stderr, text.release());
  }
  return mpm__SetGlobal(options, 0, 0);
}

int mpm_ClearStack(int options) {
  while (stackDepth() > 0) {
    bool counted;
    const MpmErrorRecord record = take(OLM_FIRST, counted);
    if (counted) addToCounts(record.code, record.level, -1);
    std::free(record.text);
  }
  return mpm__SetGlobal(options, 0, 0);
}

int mpm_ClearError(int options) {
  mpm_ClearStack(options);
  if (!mpm__ErrorStack) {
    mpm__ErrorStack = olm::createQuietly(sizeof(MpmErrorRecord), kRecordsPerBlock).release();
  }
  otm_DeleteTree(0, mpm__ErrorTree);
  mpm__ErrorTree = otm::createQuietly(sizeof(MpmErrorCount), mpm__Compare).release();
  mpm__ErrorCountPtr = nullptr;
  std::ranges::fill(mpm__ErrorLevelCount, 0);
  if (!mpm__ErrorStack || !mpm__ErrorTree) raiseOutOfMemory();
  return 0;
}

MpmExceptionNode *mpm_SetException(int code, MpmExceptionCallback callback) {
  mpm__Exception = {code, callback};
  auto *node =
      static_cast<MpmExceptionNode *>(otm_AddObject(0, mpm__ExceptionTree, &mpm__Exception));
  if (node) node->callback = callback;
  return node;
}

int mpm__RaiseException(int /*options*/, uint32_t code, uint32_t message) {
  const auto *node = otm::find<MpmExceptionNode>(mpm__ExceptionTree, &code);
  if (node && node->callback) node->callback(code, message);
  return 0;
}
