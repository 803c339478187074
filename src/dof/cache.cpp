// The page cache, and transfers of any range through it.
//
// At every return, and at every report of a failure:
// - a buffer that names a page holds its bytes, and the file holds at least the first of them;
// - a changed page is still marked dirty unless all of it was written.

#include "dof/file.h"
#include "dof/handle.h"
#include "platform/platform.h"

namespace vyx::dof {
namespace {

// Halving keeps every score below 2 * kScorePerUse * kHalvingPeriod.
constexpr int32_t kScorePerUse = 128;
constexpr uint32_t kHalvingPeriod = 16;

DofPage *findResident(const DofFile &file, int64_t number) {
  if (file.recent->number == number) return file.recent;
  for (DofPage &page : file.pages()) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

/// A later buffer is preferred only if it is older and scores no higher.
DofPage &chooseVictim(const DofFile &file) {
  const auto age = [&](const DofPage &page) { return file.stats.page_requests - page.last_use; };
  DofPage *victim = file.buffers.get();
  for (DofPage &page : file.pages()) {
    if (page.score <= victim->score && age(page) > age(*victim)) victim = &page;
  }
  return *victim;
}

int writePage(DofFile &file, int64_t number, const void *bytes) {
  const int64_t offset = number * file.page_size;
  if (platform::writeAt(file.descriptor, bytes, file.page_size, offset) != file.page_size) {
    return file.fail(DOF_WRITE_ERR);
  }
  file.size = std::max(file.size, offset + file.page_size);
  return 0;
}

int readPage(DofFile &file, int64_t number, void *bytes) {
  const int64_t offset = number * file.page_size;
  const int64_t stored = std::min<int64_t>(file.page_size, file.size - offset);
  if (platform::readAt(file.descriptor, bytes, stored, offset) != stored) {
    return file.fail(DOF_READ_ERR);
  }
  std::memset(byteAt(bytes, stored), 0, file.page_size - stored);
  ++file.stats.physical_reads;
  return 0;
}

/// The pages that a temporary file written at its end claims at once, from the one that it needs
/// on: an eighth of those that it has, so that no more than that lies unused, and no more than one
/// call of the system writes well. A file that is kept claims only the page that it needs, since it
/// must end with its last page.
constexpr int64_t kClaimFraction = 8;
constexpr int64_t kLargestClaim = 32;
static_assert(kLargestClaim < platform::kMostPieces);

int claimStep(const DofFile &file) {
  if (!file.has(DOF_TEMP)) return 1;
  return static_cast<int>(std::clamp(file.pageCount() / kClaimFraction, int64_t{1}, kLargestClaim));
}

/// Writes, in one call of the system, the changed pages that lie just below a new one, and then
/// `pages` pages of zeros from that one on, which the file holds for its growth from then on. False
/// if there is only the new page to write, or if the write fails; then no page is marked clean.
bool claimRoom(DofFile &file, int64_t number, const void *zeros, int pages) {
  platform::Piece pieces[platform::kMostPieces];
  DofPage *run[platform::kMostPieces];
  int count = 0;
  for (int64_t below = number - 1; below >= 0 && count + pages < platform::kMostPieces; --below) {
    DofPage *page = findResident(file, below);
    if (!page || !page->dirty) break;
    run[count++] = page;
  }
  if (count == 0 && pages == 1) return false;
  for (int i = 0; i < count; ++i) pieces[i] = {run[count - 1 - i]->data, size_t(file.page_size)};
  for (int i = 0; i < pages; ++i) pieces[count + i] = {zeros, size_t(file.page_size)};
  const int64_t start = (number - count) * file.page_size;
  const int64_t length = int64_t{count + pages} * file.page_size;
  if (platform::writePiecesAt(file.descriptor, pieces, count + pages, start) != length) {
    return false;
  }
  for (int i = 0; i < count; ++i) run[i]->dirty = 0;
  file.stats.physical_writes += static_cast<uint32_t>(count);
  file.claimed = std::max(file.claimed, (number + pages) * file.page_size);
  return true;
}

/// Writes a new last page of zeros. The system fills the gap, whose pages count as written too.
///
/// Whether the disk has room for a page is known only once it is written, so that the call that
/// needs the room is the one that fails. A file that is written at its end would then write each
/// page twice, as zeros and with its bytes, so there the changed pages below go along with the
/// zeros, and a temporary file claims room for several pages at once; a page in that room needs no
/// call of the system. Should that write fail, the new page alone is written as in any file, and
/// the failure reported is its own.
int growTo(DofFile &file, int64_t number, void *bytes) {
  const int64_t added = number + 1 - file.pageCount();
  const int64_t end = (number + 1) * file.page_size;
  std::memset(bytes, 0, file.page_size);
  const bool at_end =
      file.appending && number == file.pageCount() && file.size % file.page_size == 0;
  if (at_end && (end <= file.claimed || claimRoom(file, number, bytes, claimStep(file)))) {
    file.size = end;
  } else if (const int error = writePage(file, number, bytes)) {
    return error;
  }
  file.stats.physical_writes += static_cast<uint32_t>(added);
  return 0;
}

/// Writes a changed page, and in a file that is written at its end, also the changed pages beside
/// it in the same call of the system, so that such a file sends its pages in runs rather than one
/// by one. Only pages that lie wholly within the file go along, so that the run needs no room that
/// the page alone would not. Should the run fail, the page is written alone, and the failure
/// reported is its own; the others stay changed.
int flushWithNeighbours(DofFile &file, DofPage &page) {
  const int64_t whole = file.size / file.page_size;
  if (!file.appending || page.number == kNoPage || page.number >= whole) {
    return dof_FlushPage(&file, &page);
  }
  DofPage *below[platform::kMostPieces];
  DofPage *above[platform::kMostPieces];
  int lower = 0;
  int upper = 0;
  for (DofPage *next = nullptr; lower + upper + 1 < platform::kMostPieces; ++lower) {
    const int64_t number = page.number - 1 - lower;
    if (number < 0 || !(next = findResident(file, number)) || !next->dirty) break;
    below[lower] = next;
  }
  for (DofPage *next = nullptr; lower + upper + 1 < platform::kMostPieces; ++upper) {
    const int64_t number = page.number + 1 + upper;
    if (number >= whole || !(next = findResident(file, number)) || !next->dirty) break;
    above[upper] = next;
  }
  if (lower + upper == 0) return dof_FlushPage(&file, &page);

  platform::Piece pieces[platform::kMostPieces];
  int count = 0;
  for (int i = lower - 1; i >= 0; --i) pieces[count++] = {below[i]->data, size_t(file.page_size)};
  pieces[count++] = {page.data, size_t(file.page_size)};
  for (int i = 0; i < upper; ++i) pieces[count++] = {above[i]->data, size_t(file.page_size)};
  const int64_t start = (page.number - lower) * file.page_size;
  if (platform::writePiecesAt(file.descriptor, pieces, count, start) !=
      int64_t{count} * file.page_size) {
    return dof_FlushPage(&file, &page);
  }
  for (int i = 0; i < lower; ++i) below[i]->dirty = 0;
  for (int i = 0; i < upper; ++i) above[i]->dirty = 0;
  page.dirty = 0;
  file.stats.physical_writes += static_cast<uint32_t>(count);
  return 0;
}

/// Puts a page in the place of another, whose buffer becomes the recent one.
[[gnu::noinline]] int loadPage(DofFile &file, int64_t number) {
  if (number >= INT64_MAX / file.page_size) return file.fail(DOF_SEEK_ERR);
  DofPage &victim = chooseVictim(file);
  if (const int error = victim.dirty ? flushWithNeighbours(file, victim) : 0) return error;

  victim.number = kNoPage;
  const auto fill = number * file.page_size < file.size ? readPage : growTo;
  if (const int error = fill(file, number, victim.data)) return error;
  victim.number = number;
  victim.score = kScorePerUse;
  victim.last_use = file.stats.page_requests;
  file.recent = &victim;
  return 0;
}

/// How far the view of the file reaches, when the bytes up to `end` are wanted from it. Once the
/// file has grown well beyond it, it is made anew: a file that grows while it is read is then
/// mapped a few times, not for every page. Without one, reads go to the file.
int64_t viewOf(DofFile &file, int64_t end) {
  constexpr int64_t kLeastGrowth = 64;  // Pages.
  const bool worth_it =
      file.size - file.view_tried >= std::max(file.view_tried / 4, kLeastGrowth * file.page_size);
  if (end > file.view_size && worth_it) {
    platform::unmap(std::exchange(file.view, nullptr), file.view_size);
    file.view_tried = file.size;
    file.view = platform::mapForReading(file.descriptor, file.size);
    file.view_size = file.view ? file.size : 0;
  }
  return file.view_size;
}

/// Makes a page resident, in the buffer that is then the recent one.
inline int requestPage(DofFile &file, int64_t number) {
  if (++file.stats.page_requests % kHalvingPeriod == 0) {
    for (DofPage &page : file.pages()) page.score >>= 1;
  }
  DofPage *page = findResident(file, number);
  if (!page) return loadPage(file, number);
  page->score += kScorePerUse;
  page->last_use = file.stats.page_requests;
  ++file.stats.page_hits;
  file.recent = page;
  return 0;
}

}  // namespace
}  // namespace vyx::dof

using namespace vyx;
using namespace vyx::dof;

namespace vyx::dof {

int readAhead(DofFile &file, int64_t offset, int most, std::byte *buffer, const std::byte *&bytes,
              int &count) {
  bytes = buffer;
  const bool has_changes =
      std::ranges::any_of(file.pages(), [](const DofPage &page) { return page.dirty != 0; });
  // Only a changed page can reach beyond the bytes on disk.
  count = static_cast<int>(std::clamp<int64_t>((has_changes ? sizeOf(file) : file.size) - offset, 0,
                                               offset < 0 ? 0 : most));
  if (count == 0) return 0;
  const int64_t first = offset / file.page_size;
  const int64_t end = offset + count;
  const bool in_view = end <= viewOf(file, end);
  if (has_changes || (!in_view && file.recent->number == first - 1)) {
    count = static_cast<int>(std::min<int64_t>(count, (first + 1) * file.page_size - offset));
    return dof_ReadWrite(DOF_READ, &file, count, offset, buffer);
  }

  // Without changes in the cache, the file holds every page as the buffers do.
  ++file.stats.read_requests;
  if (in_view) {
    bytes = file.view + offset;
    return 0;
  }
  ++file.stats.physical_reads;
  return platform::readAt(file.descriptor, buffer, count, offset) == count
             ? 0
             : file.fail(DOF_READ_ERR);
}

int writeInPlace(DofFile &file, int64_t offset, int count, std::byte *&bytes) {
  bytes = nullptr;
  const int64_t number = offset / file.page_size;
  const auto start = static_cast<int>(offset % file.page_size);
  if (offset < 0 || count <= 0 || count > file.page_size - start) return 0;

  ++file.stats.write_requests;
  if (const int error = requestPage(file, number)) return error;
  if (offset + count > file.size && file.has(DOF_READONLY)) return file.fail(DOF_WRITE_ERR);
  DofPage &page = *file.recent;
  page.dirty = 1;
  bytes = byteAt(page.data, start);
  return 0;
}

}  // namespace vyx::dof

int dof_GetPage(DofFile *file, int64_t number, DofPage **page) {
  const int error = number < 0 ? file->fail(DOF_SEEK_ERR) : requestPage(*file, number);
  *page = error ? nullptr : file->recent;
  return error;
}

int dof_FlushPage(DofFile *file, DofPage *page) {
  if (page->number == kNoPage) return file->fail(DOF_SEEK_ERR);
  if (const int error = writePage(*file, page->number, page->data)) return error;
  ++file->stats.physical_writes;
  page->dirty = 0;
  return 0;
}

int dof_ReadWrite(int write, DofFile *file, int count, int64_t offset, void *bytes) {
  ++(write ? file->stats.write_requests : file->stats.read_requests);
  if (count < 0) return file->fail(DOF_BAD_SIZE);
  if (offset < 0) return file->fail(DOF_BAD_OFFSET);

  while (count > 0) {
    const int64_t number = offset / file->page_size;
    const auto start = static_cast<int>(offset % file->page_size);
    const int piece = std::min(count, file->page_size - start);
    if (const int error = requestPage(*file, number)) return error;
    offset += piece;
    // Going beyond the end fails alike whether or not the last page is partial.
    if (offset > file->size && file->has(DOF_READONLY)) return file->fail(DOF_WRITE_ERR);

    DofPage &page = *file->recent;
    if (write) {
      std::memmove(byteAt(page.data, start), bytes, piece);
      page.dirty = 1;
    } else {
      std::memmove(bytes, byteAt(page.data, start), piece);
    }
    bytes = byteAt(bytes, piece);
    count -= piece;
  }
  return 0;
}
