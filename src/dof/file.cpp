// Opening and closing a paged file.

#include "dof/file.h"

#include <cerrno>

#include "dof/handle.h"
#include "platform/platform.h"
#include "ugn/files.h"

namespace vyx::dof {
namespace {

constexpr int kDefaultBuffers = 16;
constexpr int kDefaultPageSize = 4096;
constexpr int kPermissions = 0666;
constexpr int kExisting = DOF_UPDATE | DOF_READONLY;

struct HandleDeleter {
  void operator()(DofFile *file) const {
    std::destroy_at(file);
    std::free(file);
  }
};

/// Owns a handle's memory, but not its descriptor.
using Handle = std::unique_ptr<DofFile, HandleDeleter>;

/// A handle with empty buffers; null if memory ran out.
Handle createHandle(int flags, int buffer_count, int page_size) {
  DofFile *memory = allocate<DofFile>().release();
  if (!memory) return nullptr;
  Handle file(std::construct_at(memory));
  file->flags = flags;
  file->buffer_count = buffer_count;
  file->page_size = page_size;
  file->buffers = allocateArray<DofPage>(buffer_count);
  file->buffer_bytes = allocateArray<std::byte>(int64_t{buffer_count} * page_size);
  if (!file->buffers || !file->buffer_bytes) return nullptr;

  std::byte *bytes = file->buffer_bytes.get();
  for (DofPage &page : file->pages()) {
    page.number = kNoPage;
    page.data = std::exchange(bytes, bytes + page_size);
  }
  file->recent = file->buffers.get();
  return file;
}

int openMode(const DofFile &file) {
  if (file.has(DOF_READONLY)) return platform::kOpenReadOnly;
  if (file.has(DOF_UPDATE)) return platform::kOpenReadWrite;
  return platform::kOpenReadWrite | platform::kOpenCreate | platform::kOpenTruncate;
}

int openNamed(DofFile &file, const char *path) {
  file.path = duplicate(path);
  if (!file.path) return fail(DOF_MALLOC_ERR);
  file.descriptor = ugn_Open(path, openMode(file) | platform::kOpenBinary, kPermissions);
  if (file.descriptor < 0) return file.fail(DOF_OPEN_ERR);

  if (file.has(kExisting)) file.end = file.size = platform::fileSize(file.descriptor);
  if (file.size >= 0) return 0;
  platform::closeFile(file.descriptor);
  return file.fail(DOF_OPEN_ERR);
}

int openTemporary(DofFile &file) {
  // Whatever exists under a new name is somebody else's.
  if (file.has(kExisting)) return fail(DOF_OPEN_ERR, "");
  auto [descriptor, name] = ugn::createTempFile();
  file.descriptor = descriptor;
  file.path = std::move(name);
  if (descriptor >= 0) return 0;
  return errno == ENOMEM ? fail(DOF_MALLOC_ERR) : file.fail(DOF_OPEN_ERR);
}

/// Writes every changed page that it can.
int flushAll(DofFile &file) {
  int result = 0;
  for (DofPage &page : file.pages()) {
    if (const int error = page.dirty ? dof_FlushPage(&file, &page) : 0) result = error;
  }
  return result;
}

/// Makes the file reach the end of the allocated area, where a block that was never written to its
/// end leaves it short: opened again, the file begins its allocated area at its size, which must
/// then lie behind every block. What was never written reads as zeros.
int coverBlocks(DofFile &file) {
  if (file.end <= file.size) return 0;
  DofPage *page = nullptr;
  if (const int error = dof_GetPage(&file, (file.end - 1) / file.page_size, &page)) return error;
  return file.size < file.end ? dof_FlushPage(&file, page) : 0;
}

}  // namespace

int open(int flags, const char *path, int buffers, int page_size, OwnedFile &file) {
  DofFile *opened = nullptr;
  const int error = dof_Open(flags, path, buffers, page_size, &opened);
  file.reset(opened);
  return error;
}

void expectAppending(DofFile &file) { file.appending = true; }

int64_t sizeOf(const DofFile &file) {
  const int64_t partial_page = file.size / file.page_size;
  const bool will_be_whole = std::ranges::any_of(
      file.pages(), [=](const DofPage &page) { return page.number == partial_page && page.dirty; });
  return will_be_whole ? roundUp(file.size, file.page_size) : file.size;
}

}  // namespace vyx::dof

using namespace vyx;
using namespace vyx::dof;

int dof_Open(int flags, const char *path, int buffers, int page_size, DofFile **file) {
  *file = nullptr;
  Handle handle = createHandle(flags, buffers > 0 ? buffers : kDefaultBuffers,
                               page_size > 0 ? page_size : kDefaultPageSize);
  if (!handle) return fail(DOF_MALLOC_ERR);
  const int error = flags & DOF_TEMP ? openTemporary(*handle) : openNamed(*handle, path);
  if (!error) *file = handle.release();
  return error;
}

int dof_Close(int /*options*/, DofFile *file) {
  const Handle owner(file);
  if (file->has(DOF_STATS)) dof_DbgDumpStats(file);
  int flush_error = 0;
  if (!file->has(DOF_TEMP | DOF_READONLY)) {
    flush_error = flushAll(*file);
    if (const int error = coverBlocks(*file); !flush_error) flush_error = error;
  }
  platform::unmap(std::exchange(file->view, nullptr), file->view_size);
  const bool closed = platform::closeFile(std::exchange(file->descriptor, -1));
  if (file->has(DOF_TEMP)) ugn::removeTempFile(file->path.get());
  return closed ? flush_error : file->fail(DOF_CLOSE_ERR);
}
