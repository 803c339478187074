// Naming, creating and finally deleting temporary files.

#include "mpm/report.h"
#include "olm/list.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/format.h"
#include "ugn/files.h"
#include "ugn/internal.h"
#include "ugn/system_text.h"

OlmListHdr *ugn__TempNameList = nullptr;
int32_t ugn__TmpNum = 0;
char ugn__TmpNam[UGN_TEMP_NAME_SIZE];

namespace vyx::ugn {
namespace {

constexpr int kNamesPerBlock = 5;

/// Ends the search in a directory that calls every name taken.
constexpr int kMaxAttempts = 1 << 20;

/// Counts the names made in the system's directory. It never restarts, so none is made twice.
uint32_t system_names = 0;

/// The addresses of those listed names whose files are deleted already, and so no longer ours.
OtmTreeHdr *given_up = nullptr;

/// The directory that the client has chosen, or null.
const char *chosenDirectory() {
  char *directory = nullptr;
  ugn_GetEnv(0, "RAVIRA_TMP", &directory);
  return directory && *directory ? directory : nullptr;
}

void appendDirectory(Text &path, std::string_view directory) {
  path.append(directory);
  if (!directory.ends_with(platform::kPathSeparator)) path.append(platform::kPathSeparator);
}

/// Gives no name and leaves the reason in errno for the callers that open the file, after
/// recording the code if there is one: a failed conversion has recorded its own.
std::nullptr_t noName(int reason, int code = 0) {
  if (code) fail(code);
  errno = reason;
  return nullptr;
}

/// Why a text from the system or for it did not convert, as the conversion has recorded.
int conversionFailure() { return mpm__LastError == UNL_MALLOC_ERR ? ENOMEM : EILSEQ; }

Owned<char[]> copyOf(const Text &name) {
  Owned<char[]> copy = name.copy();
  if (!copy) noName(ENOMEM, UGN_MALLOC_ERR);
  return copy;
}

Owned<char[]> nextNameIn(const char *directory) {
  const auto number = static_cast<uint32_t>(ugn__TmpNum);
  Text name;
  appendDirectory(name, directory);
  appendFormat(name, "t%4.4x%03x.%03x", ugn_GetPID(), number & 0xFF, number >> 8);
  if (name.size() >= sizeof ugn__TmpNam) return noName(ENAMETOOLONG, UGN_ENV_VAR_TOO_LONG);
  if (name.ok()) copyText(ugn__TmpNam, name.view());
  ugn__TmpNum = static_cast<int32_t>(number + 1);
  return copyOf(name);
}

/// The next name in the system's directory that nothing has at the moment.
Owned<char[]> nextSystemName() {
  const Owned<char[]> directory = decode(platform::tempDirectory());
  if (!directory) return noName(conversionFailure());
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Text name;
    appendDirectory(name, directory.get());
    appendFormat(name, "tmp%4.4x_%u", ugn_GetPID(), ++system_names);
    const Encoded path(name.c_str());
    if (!path) return noName(conversionFailure());
    if (!name.ok() || !platform::exists(path.text())) return copyOf(name);
  }
  return noName(EEXIST);
}

/// The next name in the client's directory that nothing has at the moment, not even a link.
Owned<char[]> nextChosenName(const char *directory) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Owned<char[]> name = nextNameIn(directory);
    if (!name) return nullptr;
    const Encoded path(name.get());
    if (!path) return noName(conversionFailure());
    if (!platform::exists(path.text())) return name;
  }
  return noName(EEXIST);
}

/// A name that is free when it is made, so that shut-down, which deletes what is listed, deletes
/// only what was put there afterwards.
Owned<char[]> nextName(const char *directory) {
  return directory ? nextChosenName(directory) : nextSystemName();
}

/// Lists a name for shut-down. Gives the list's own name, or null on failure.
char *record(Owned<char[]> name) {
  const char *address = name.get();
  if (!name || !olm_AddObject(0, ugn__TempNameList, OLM_CURRENT, &address)) return nullptr;
  return name.release();
}

/// Creates a file and lists its name, or does neither.
int createRecorded(const char *name) {
  const Encoded path(name);
  const int descriptor = path ? platform::createPrivateFile(path.text()) : -1;
  if (descriptor < 0 || record(duplicate(name))) return descriptor;
  platform::closeFile(descriptor);
  platform::removeFile(path.text());
  errno = ENOMEM;
  return -1;
}

/// Keeps shut-down from deleting under a listed name.
void giveUp(std::string_view name) {
  int position = 0;
  for (char *listed : olm::Objects<char *>(ugn__TempNameList)) {
    ++position;
    if (listed != name) continue;
    if (!given_up) {
      given_up = otm::createQuietly(sizeof listed, compareLeading<uintptr_t>).release();
    }
    if (!given_up || !otm::insertQuietly(*given_up, &listed)) {
      // Out of memory. A name missing from the list does less harm than a stranger's file lost.
      olm_RemoveObject(0, ugn__TempNameList, position);
      std::free(listed);
    }
    return;
  }
}

}  // namespace

TempFile createTempFile() {
  const char *directory = chosenDirectory();
  TempFile file;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    file.name = nextName(directory);
    if (!file.name) break;  // The reason is in errno.
    file.descriptor = createRecorded(file.name.get());
    if (file.descriptor >= 0 || errno != EEXIST) break;
  }
  return file;
}

void removeTempFile(const char *name) {
  if (removeFile(name) || errno == ENOENT) giveUp(name);
}

void startTempFiles() {
  ugn__TmpNum = 0;
  if (ugn__TempNameList) return;
  ugn__TempNameList = olm_CreateList(0, sizeof(char *), kNamesPerBlock, nullptr);
}

void endTempFiles() {
  const olm::OwnedList names(std::exchange(ugn__TempNameList, nullptr));
  const otm::OwnedTree not_ours(std::exchange(given_up, nullptr));
  for (char *name : olm::Objects<char *>(names.get())) {
    if (!otm::find<char *>(not_ours.get(), &name)) removeFile(name);
    std::free(name);
  }
}

}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

char *ugn_TempFile() {
  const char *directory = chosenDirectory();
  char *name = record(nextName(directory));
  return name && directory ? ugn__TmpNam : name;
}

int ugn_GetTempFileName(int /*options*/, int32_t *count, char ***names) {
  *count = 0;
  *names = nullptr;
  if (!ugn__TempNameList || ugn__TempNameList->count == 0) return 0;
  auto array = allocateArray<char *>(ugn__TempNameList->count);
  if (!array) return fail(UGN_MALLOC_ERR);
  ugn__TempNameList->cycle = 0;
  while (const void *name = olm_CycleList(0, ugn__TempNameList)) {
    array[(*count)++] = load<char *>(name);
  }
  *names = array.release();
  return 0;
}
