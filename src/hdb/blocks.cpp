// The list of tracked blocks, with its dumps and validations.

#include <algorithm>
#include <cstring>
#include <optional>

#include <vyx/hdb.h>

#include "platform/platform.h"
#include "support/format.h"

static_assert(offsetof(HdbBlockHeader, marker) + 2 == sizeof(HdbBlockHeader));

namespace vyx::hdb {
namespace {

/// Who asked for a validation.
struct Caller {
  const char *label;
  const char *file;
  int line;
};

Caller callerOf(const char *label, const char *file, int line) {
  return {label ? label : hdb__Unknown, file ? file : hdb__Unknown, line};
}

bool isActive() { return hdb__Rqst != 0; }

bool isFreed(const HdbBlockHeader &block) { return block.flags & HDB_BLOCK_FREED; }

const uint8_t *dataOf(const HdbBlockHeader &block) {
  return reinterpret_cast<const uint8_t *>(&block + 1);
}

/// The reports give sizes in 32 bits.
uint32_t printedSize(const HdbBlockHeader &block) { return static_cast<uint32_t>(block.size); }

bool isMarker(const uint8_t *bytes, uint8_t marker) {
  return bytes[0] == marker && bytes[1] == marker;
}

/// Whether two marker bytes lie at an address. The address comes from a pointer that the caller
/// vouches for, or from a stored size, and either may be wrong: that is the damage being looked
/// for. So the bytes are read by way of the system, and an address that the process may not read,
/// or that wraps around the end of memory, holds no markers.
bool hasMarkersAt(uintptr_t address, uint8_t marker) {
  uint8_t bytes[2];
  if (address > UINTPTR_MAX - sizeof bytes) return false;
  return platform::copyIfReadable(bytes, reinterpret_cast<const void *>(address), sizeof bytes) &&
         isMarker(bytes, marker);
}

/// Room for the owner's file name in a report, NUL included; a longer name is cut.
constexpr size_t kOwnerRoom = 1024;

/// The owner's file name of a record, which may hold anything: damage may have changed it, and a
/// record found by its markers alone may be no record at all. The text is read by way of the
/// system, up to its NUL, the end of `name` or memory that cannot be read, a page at a time, since
/// the process may read a page whole or not at all. "<INVALID>" if none of it can be read.
const char *ownerOf(const char *file, char (&name)[kOwnerRoom]) {
  if (!file) return nullptr;  // Which prints as such.
  constexpr uintptr_t kPage = 4096;
  auto address = reinterpret_cast<uintptr_t>(file);
  size_t length = 0;
  while (length < kOwnerRoom - 1) {
    const size_t room = std::min<size_t>(kPage - address % kPage, kOwnerRoom - 1 - length);
    const bool read =
        address <= UINTPTR_MAX - room &&
        platform::copyIfReadable(name + length, reinterpret_cast<const void *>(address), room);
    if (!read) break;
    if (std::memchr(name + length, '\0', room)) return name;
    length += room;
    address += room;
  }
  if (length == 0) return "<INVALID>";
  name[length] = '\0';
  return name;
}

/// Whether the guard bytes follow a block's data where its stored size puts them.
bool hasEndMarkers(const HdbBlockHeader &block) {
  const auto data = reinterpret_cast<uintptr_t>(dataOf(block));
  return block.size <= UINTPTR_MAX - data && hasMarkersAt(data + block.size, HDB_END_MARKER);
}

/// Tests the start markers of a tracked block, which lie in its record, and reports them if they
/// are damaged.
bool checkStart(const HdbBlockHeader &block, const char *report) {
  if (isMarker(reinterpret_cast<const uint8_t *>(block.marker), HDB_START_MARKER)) return true;
  print(hdb__Output, report, dataOf(block));
  hdb_Error();
  return false;
}

/// A copy of a record, if the process can read it whole where it is said to lie.
std::optional<HdbBlockHeader> copyOf(const HdbBlockHeader *block) {
  HdbBlockHeader copy;
  const bool aligned = reinterpret_cast<uintptr_t>(block) % alignof(HdbBlockHeader) == 0;
  if (!aligned || !platform::copyIfReadable(&copy, block, sizeof copy)) return std::nullopt;
  return copy;
}

/// The pages in which a walk has found that it may read records, so that it asks the system once
/// for each page rather than once for each record. The system grants reading for whole pages,
/// which are 4096 bytes or a multiple of that.
class ReadablePages {
 public:
  /// Whether a record can be read whole where it is said to lie.
  bool holdRecord(const HdbBlockHeader *block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    if (address % alignof(HdbBlockHeader) != 0 || address > UINTPTR_MAX - sizeof *block) {
      return false;
    }
    const uintptr_t first = address / kPage;
    const uintptr_t last = (address + sizeof *block - 1) / kPage;
    if (isKnown(first) && isKnown(last)) return true;
    if (!copyOf(block)) return false;
    remember(first);
    remember(last);
    return true;
  }

 private:
  static constexpr uintptr_t kPage = 4096;

  bool isKnown(uintptr_t page) const { return known_[page % std::size(known_)] == page + 1; }
  void remember(uintptr_t page) { known_[page % std::size(known_)] = page + 1; }

  uintptr_t known_[64] = {};  ///< Page numbers plus one, by their low bits; 0 for none.
};

/// The tracked records in list order, as far as the links can be trusted. The records are the
/// client's, and damage to one may send its link anywhere: to memory that cannot be read, or back
/// into the list, which would make every walk endless. So the list is measured first, through
/// copies that cannot fault, and a walk then visits each record at most once.
class TrackedRecords {
 public:
  TrackedRecords() {
    // Brent's search for a loop, which needs nothing beside two places in the list.
    ReadablePages pages;
    HdbBlockHeader *tortoise = hdb__Head;
    HdbBlockHeader *hare = hdb__Head;
    size_t power = 1;
    size_t steps = 0;
    while (true) {
      if (!hare) return;
      if (!pages.holdRecord(hare)) {
        unreadable_ = hare;
        return;
      }
      ++length_;
      hare = hare->next;
      if (hare == tortoise) break;
      if (++steps == power) {
        tortoise = hare;
        power *= 2;
        steps = 0;
      }
    }
    // A loop of `cycle` records. Visited from the head, the first record that is met again ends
    // the walk; the one whose link leads back to it is damaged.
    const size_t cycle = steps + 1;
    HdbBlockHeader *lead = hdb__Head;
    for (size_t i = 0; i < cycle; ++i) lead = lead->next;
    length_ = cycle;
    for (HdbBlockHeader *entry = hdb__Head; entry != lead; entry = entry->next) {
      lead = lead->next;
      ++length_;
    }
    looped_ = true;
  }

  /// The next record to visit, which can be read; null after the last that can be trusted. Its
  /// link is taken at once, so that the caller may free it.
  HdbBlockHeader *next() {
    if (visited_ == length_ || !upcoming_) return nullptr;
    ++visited_;
    HdbBlockHeader *block = std::exchange(upcoming_, upcoming_->next);
    last_ = block;
    return block;
  }

  /// Whether a record that can be trusted follows the one visited last.
  bool hasNext() const { return visited_ < length_; }

  /// After the last record that can be trusted has been visited: the data address of the record at
  /// fault where damage ends them, else null. A link into a loop is the fault of the
  /// record that holds it, and a link to memory that cannot be read leads to a record whose markers
  /// are not there.
  const void *damage() const {
    const HdbBlockHeader *damaged = looped_ ? last_ : unreadable_;
    // In integers, since the record may lie anywhere.
    const auto address = reinterpret_cast<uintptr_t>(damaged);
    return damaged ? reinterpret_cast<const void *>(address + sizeof *damaged) : nullptr;
  }

 private:
  size_t length_ = 0;   ///< How many records can be visited.
  size_t visited_ = 0;  ///< How many have been.
  HdbBlockHeader *upcoming_ = hdb__Head;
  const HdbBlockHeader *last_ = nullptr;        ///< Visited last.
  const HdbBlockHeader *unreadable_ = nullptr;  ///< The record after them, which cannot be read.
  bool looped_ = false;  ///< Whether the last of them links back to one before it.
};

/// Unlinks a record, given whether the links on either side name it. A record that is not tracked,
/// such as one deleted before or never added, keeps its links, which no longer name it from either
/// side. Unlinking it would cut the list at those ends.
void unlinkIfLinked(HdbBlockHeader *block, bool linked_before, bool linked_after) {
  if (!linked_before || !linked_after) return;
  (block->previous ? block->previous->next : hdb__Head) = block->next;
  (block->next ? block->next->previous : hdb__Tail) = block->previous;
}

void reportTo(const Caller &caller, const char *report, const void *data) {
  print(hdb__Output, report, caller.label, caller.file, caller.line, hdb__Rqst, data);
}

/// Reports a damaged block that fails a validation.
void reportInvalid(const Caller &caller, const char *report, const void *data) {
  reportTo(caller, report, data);
  if (hdb__LastFile) {
    print(hdb__Output, "Last successful validation at %s(%d) Rqst %ld\n", hdb__LastFile,
          hdb__LastLine, hdb__LastRqst);
  }
  hdb_Error();
}

constexpr const char *kBadStart = "%s at %s(%d) Rqst %ld: %p start marker bad\n";

/// Tests the markers at both ends of a block, and reports the first that is damaged.
bool checkMarkers(const HdbBlockHeader &block, const Caller &caller) {
  const uint8_t *data = dataOf(block);
  if (!isMarker(reinterpret_cast<const uint8_t *>(block.marker), HDB_START_MARKER)) {
    reportInvalid(caller, kBadStart, data);
  } else if (!hasEndMarkers(block)) {
    reportInvalid(caller, "%s at %s(%d) Rqst %ld: %p end marker bad\n", data);
  } else {
    return true;
  }
  return false;
}

/// Reports a write to a freed block. Taking the new checksum makes that one report for each write.
void checkFreedData(HdbBlockHeader &block, const Caller &caller) {
  const auto checksum = static_cast<uint16_t>(hdb__GetBlockChecksum(&block));
  if (std::exchange(block.checksum, checksum) == checksum) return;
  reportTo(caller, "%s @%s(%d) Rqst %ld: Freed block %p modified\n", dataOf(block));
  hdb_Error();
}

}  // namespace
}  // namespace vyx::hdb

using namespace vyx;
using namespace vyx::hdb;

HdbBlockHeader *hdb__AddToHeap(HdbBlockHeader *block) {
  // A block that is linked already is known for certain only at either end. Linking the last one
  // again would make it its own successor and every walk endless; the first one moves to the end,
  // where it would otherwise stay the head while its predecessor pointed at it.
  if (block == hdb__Tail) return block;
  if (block == hdb__Head) hdb__DeleteFromHeap(block);
  block->next = nullptr;
  block->previous = hdb__Tail;
  (hdb__Tail ? hdb__Tail->next : hdb__Head) = block;
  hdb__Tail = block;
  return block;
}

void hdb__DeleteFromHeap(HdbBlockHeader *block) {
  // The neighbours are read through copies, since a damaged link may lead anywhere.
  const auto previous = block->previous ? copyOf(block->previous) : std::nullopt;
  const auto next = block->next ? copyOf(block->next) : std::nullopt;
  unlinkIfLinked(block, block->previous ? previous && previous->next == block : hdb__Head == block,
                 block->next ? next && next->previous == block : hdb__Tail == block);
}

int hdb__GetBlockChecksum(const HdbBlockHeader *block) {
  const uint8_t *data = dataOf(*block);
  int checksum = 0;
  for (uint64_t i = 0; i < block->size; ++i) checksum ^= i % 2 == 0 ? data[i] << 8 : data[i];
  return checksum;
}

int hdb__IsPtrHDB(const void *data) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  return address >= 2 && hasMarkersAt(address - 2, HDB_START_MARKER);
}

void hdb_DumpStats() {
  if (!isActive()) return;
  print(hdb__Output,
        "Heap Function Statistics\n"
        "  mallocs:   %lu\n"
        "  callocs:   %lu\n"
        "  reallocs:  %lu\n"
        "  frees:     %lu\n"
        "  strdups:   %lu\n\n",
        hdb__Mallocs, hdb__Callocs, hdb__Reallocs, hdb__Frees, hdb__Strdups);
  print(hdb__Output,
        "  Total allocated memory %lu bytes in %lu blocks\n"
        "  Maximum allocated memory %lu bytes in %lu blocks\n"
        "  Maximum number of blocks %lu\n",
        hdb__TotMem, hdb__TotBlk, hdb__MaxMem, hdb__MaxMemBlk, hdb__MaxBlk);
}

void hdb_DumpHeap() {
  if (!isActive()) return;
  print(hdb__Output,
        "\nHeap Contents\n"
        "\n  Rqst     Pointer     Size     Owner\n"
        "  ----------------------------------------------------------------------------\n");
  constexpr const char *kCorrupted = "hdb_DumpHeap:  Corrupted block at 0x%p\n";
  TrackedRecords records;
  // Blocks mostly share their owners with the blocks before them, and reading one is slow.
  char owner[kOwnerRoom];
  const char *owner_read = nullptr;
  const char *printed_owner = nullptr;
  while (const HdbBlockHeader *block = records.next()) {
    if (!checkStart(*block, kCorrupted)) return;
    if (isFreed(*block)) continue;
    if (!printed_owner || block->file != owner_read) {
      owner_read = block->file;
      printed_owner = ownerOf(block->file, owner);
    }
    print(hdb__Output, "  %-6lu 0x%-10p  %-8u %s(%d)\n", block->request, dataOf(*block),
          printedSize(*block), printed_owner, block->line);
  }
  if (const void *damaged = records.damage()) {
    print(hdb__Output, kCorrupted, damaged);
    hdb_Error();
    return;
  }
  print(hdb__Output, "\n");
  hdb_DumpStats();
}

void hdb_DumpPtr(const void *data) {
  if (!isActive()) return;
  if (!data) {
    print(hdb__Output, "Can not dump NULL pointer\n");
    return;
  }
  // The record is read by way of the system too: markers alone do not make a pointer a block's.
  HdbBlockHeader block;
  const auto address = reinterpret_cast<uintptr_t>(data);
  const bool found =
      hdb__IsPtrHDB(data) && address >= sizeof block &&
      platform::copyIfReadable(&block, reinterpret_cast<const void *>(address - sizeof block),
                               sizeof block);
  if (!found) {
    print(hdb__Output, "hdb_DumpPtr:  Corrupted block at %p\n", data);
    hdb_Error();
    return;
  }
  char owner[kOwnerRoom];
  print(hdb__Output, "Pointer %p:\n  Size  = %lu\n  Owner = %s(%d)\n  Rqst  = %lu\n\n", data,
        printedSize(block), ownerOf(block.file, owner), block.line, block.request);
}

void hdb_FlushFrees() {
  if (!isActive()) return;
  constexpr const char *kCorrupted = "hdb_FlushFrees:  Corrupted block at %p\n";
  TrackedRecords records;
  const HdbBlockHeader *kept = nullptr;  // The last record visited that stays.
  while (HdbBlockHeader *block = records.next()) {
    if (!checkStart(*block, kCorrupted)) return;
    if (!isFreed(*block)) {
      kept = block;
      continue;
    }
    // Where its neighbours are the records of the walk, which can be read, they are read at once.
    if (block->previous == kept && (!block->next || records.hasNext())) {
      unlinkIfLinked(block, (kept ? kept->next : hdb__Head) == block,
                     block->next ? block->next->previous == block : hdb__Tail == block);
    } else {
      hdb__DeleteFromHeap(block);
    }
    // Links that disagree leave it in the list, and then it must stay.
    const bool linked = (kept ? kept->next : hdb__Head) == block || hdb__Tail == block;
    if (linked) {
      kept = block;
    } else {
      std::free(block);
    }
  }
  if (const void *damaged = records.damage()) {
    print(hdb__Output, kCorrupted, damaged);
    hdb_Error();
  }
}

int hdb_ValidateHeap() { return hdb__ValidateHeap(nullptr, 0, nullptr); }

int hdb__ValidateHeap(const char *file, int line, const char *label) {
  if (!isActive()) return 1;
  const Caller caller = callerOf(label, file, line);
  TrackedRecords records;
  while (HdbBlockHeader *block = records.next()) {
    if (!checkMarkers(*block, caller)) return 0;
    if ((hdb__Options & HDB_CHECK_FREED) && isFreed(*block)) checkFreedData(*block, caller);
  }
  if (const void *damaged = records.damage()) {
    reportInvalid(caller, kBadStart, damaged);
    return 0;
  }
  if (file) {
    hdb__LastFile = file;
    hdb__LastLine = line;
    hdb__LastRqst = hdb__Rqst;
  }
  return 1;
}

int hdb__ValidatePtr(const char *file, int line, const char *label, const void *data) {
  if (!isActive() || hdb__IsPtrHDB(data)) return 1;
  reportTo(callerOf(label, file, line), "%s at %s(%d) Rqst %ld: Corrupt block at %p (or bad ptr)\n",
           data);
  hdb_Error();
  return 0;
}
