// The message-table file, whose texts replace the built-in ones.

#include <vyx/ugn.h>

#include "dof/file.h"
#include "mpm/internal.h"
#include "mpm/report.h"

DofFile *mpm__Table = nullptr;
int32_t mpm__Index[VYX_MAX_MODULES];

namespace vyx::mpm {
namespace {

constexpr int kBuffers = 32;
constexpr int kPageSize = 2048;
constexpr int32_t kNoTexts = -1;

/// Where one text lies in the file.
struct Entry {
  int32_t offset;
  int32_t length;
};

static_assert(sizeof mpm__Index == 1024 && sizeof(Entry) == 8 && offsetof(Entry, length) == 4);

int transferDirectory(int direction, DofFile *file) {
  return dof_ReadWrite(direction, file, sizeof mpm__Index, 0, mpm__Index);
}

int createTable(const char *path, dof::OwnedFile &file) {
  std::ranges::fill(mpm__Index, kNoTexts);
  if (const int error = dof::open(0, path, kBuffers, kPageSize, file)) return error;
  int64_t offset = 0;
  if (const int error = dof_AllocateBlock(file.get(), sizeof mpm__Index, &offset)) return error;
  return transferDirectory(DOF_WRITE, file.get());
}

int openTable(const char *path, bool writable, dof::OwnedFile &file) {
  const int flags = writable ? DOF_UPDATE : DOF_READONLY;
  if (const int error = dof::open(flags, path, kBuffers, kPageSize, file)) return error;
  // A writable file would make up the missing bytes instead of failing.
  if (writable && !dof::contains(*file, 0, sizeof mpm__Index)) return fail(DOF_READ_ERR, path);
  return transferDirectory(DOF_READ, file.get());
}

/// Prints the error of a paged-file operation, if it is one.
int issueFileError(int error) {
  return error ? mpm__IssueError(0, MPM_DOFERROR, MPM_ERROR, error) : 0;
}

bool readTable(int64_t offset, int count, void *bytes) {
  return dof_ReadWrite(DOF_READ, mpm__Table, count, offset, bytes) == 0;
}

/// Reads an entry and tells whether it names a text within the file.
bool readEntry(int64_t position, Entry &entry) {
  return dof::contains(*mpm__Table, position, sizeof entry) &&
         readTable(position, sizeof entry.offset, &entry.offset) &&
         readTable(position + int64_t{offsetof(Entry, length)}, sizeof entry.length,
                   &entry.length) &&
         entry.length > 0 && dof::contains(*mpm__Table, entry.offset, entry.length);
}

}  // namespace

Owned<char[]> tableText(int module, int64_t index) {
  // A read that fails reports it, and that report looks up texts of its own.
  static bool reading = false;
  if (!mpm__Table || reading || mpm__Index[module] < 0) return nullptr;
  const ScopedValue guard(reading, true);

  Entry entry = {};
  if (!readEntry(mpm__Index[module] + index * int64_t{sizeof entry}, entry)) return nullptr;
  auto text = allocateArray<char>(static_cast<size_t>(entry.length) + 1);
  if (!text) return nullptr;
  if (!readTable(entry.offset, entry.length, text.get())) {
    raiseOutOfMemory();
    return nullptr;
  }
  const bool has_marker = text[0] != '\0';
  return has_marker ? std::move(text) : nullptr;
}

}  // namespace vyx::mpm

using namespace vyx;
using namespace vyx::mpm;

int mpm_OpenTable(int options, const char *path) {
  if (const int error = mpm_CloseTable(0)) return error;
  const bool writable = options & MPM_WRITETABLE;
  dof::OwnedFile file;
  const int error = writable && !ugn_FileExist(0, path) ? createTable(path, file)
                                                        : openTable(path, writable, file);
  if (!error) mpm__Table = file.release();
  return issueFileError(error);
}

int mpm_CloseTable(int options) {
  if (!mpm__Table) return 0;
  if (options & MPM_WRITETABLE) {
    if (const int error = transferDirectory(DOF_WRITE, mpm__Table)) return issueFileError(error);
  }
  return issueFileError(dof_Close(0, std::exchange(mpm__Table, nullptr)));
}
