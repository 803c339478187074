// Allocating and freeing blocks in a paged file.
//
// Each operation does what can fail before it changes the free list or the end of the allocated
// area, so a failure leaves both as they were.

#include "dof/file.h"
#include "dof/handle.h"

namespace vyx::dof {
namespace {

/// Lies in the file just before each block.
struct BlockHeader {
  uint32_t size;      // What was asked for.
  uint32_t capacity;  // What the block occupies.
};

constexpr int kHeaderSize = 8;
static_assert(sizeof(BlockHeader) == kHeaderSize && offsetof(BlockHeader, capacity) == 4);

/// A slot is split only if that leaves one of this size.
constexpr uint32_t kMinRemainder = 129;

int64_t endOf(const DofFreeSlot &slot) { return slot.offset + kHeaderSize + slot.size; }

int writeHeader(DofFile &file, int64_t position, BlockHeader header) {
  std::byte *place = nullptr;
  if (const int error = writeInPlace(file, position, kHeaderSize, place)) return error;
  if (!place) return dof_ReadWrite(DOF_WRITE, &file, kHeaderSize, position, &header);
  std::memcpy(place, &header, kHeaderSize);
  return 0;
}

/// Reads no header outside the allocated area: no block lies there, and reading there would make
/// the file grow.
int readHeader(DofFile &file, int64_t block, BlockHeader &header) {
  if (block < kHeaderSize || block >= file.end) return file.fail(DOF_BAD_OFFSET);
  return dof_ReadWrite(DOF_READ, &file, kHeaderSize, block - kHeaderSize, &header);
}

/// Makes the front of a slot, or all of it, a block.
int takeSlot(DofFile &file, DofFreeSlot &slot, uint32_t size, int64_t &block) {
  const uint32_t spare = slot.size - size;
  const bool split = spare >= kHeaderSize + kMinRemainder;
  if (const int error = writeHeader(file, slot.offset, {size, split ? size : slot.size})) {
    return error;
  }
  block = slot.offset + kHeaderSize;
  if (split) {
    file.free_list.reshape(slot, block + size, spare - kHeaderSize);
  } else {
    file.free_list.remove(slot);
  }
  return 0;
}

int appendBlock(DofFile &file, uint32_t size, int64_t &block) {
  if (const int error = writeHeader(file, file.end, {size, size})) return error;
  block = file.end + kHeaderSize;
  file.end = block + size;
  return 0;
}

/// Extends `region` over a slot that touches it, unless the two would outgrow a slot's 32 bits.
bool absorb(DofFreeSlot &region, const DofFreeSlot *slot) {
  if (!slot || (endOf(*slot) != region.offset && endOf(region) != slot->offset)) return false;
  const int64_t size = int64_t{region.size} + kHeaderSize + slot->size;
  if (size > UINT32_MAX) return false;
  region.offset = std::min(region.offset, slot->offset);
  region.size = static_cast<uint32_t>(size);
  return true;
}

int freeRegion(DofFile &file, DofFreeSlot region) {
  FreeList &list = file.free_list;
  const auto [below, above] = list.neighboursOf(region.offset);
  const bool overlaps = (below && endOf(*below) > region.offset) ||
                        endOf(region) > (above ? above->offset : file.end);
  if (overlaps) return file.fail(DOF_BAD_OFFSET);

  const bool joins_below = absorb(region, below);
  const bool joins_above = absorb(region, above);
  if (!joins_below && !joins_above) {
    return list.insert({below, above}, region.offset, region.size) ? 0 : fail(DOF_REALLOC_ERR);
  }
  if (joins_below && joins_above) list.remove(*above);
  list.reshape(joins_below ? *below : *above, region.offset, region.size);
  return 0;
}

}  // namespace
}  // namespace vyx::dof

using namespace vyx;
using namespace vyx::dof;

int dof_AllocateBlock(DofFile *file, uint32_t size, int64_t *offset) {
  if (size == 0) return file->fail(DOF_BAD_SIZE);
  if (!file->has(DOF_FREELIST)) {
    *offset = std::exchange(file->end, file->end + size);
    return 0;
  }
  ++file->stats.allocations;
  file->stats.bytes_requested += static_cast<float>(size);

  // When the slot's page cannot be had, the last page may still be in the cache.
  DofFreeSlot *slot = file->free_list.firstFit(size);
  if (slot && takeSlot(*file, *slot, size, *offset) == 0) return 0;
  return appendBlock(*file, size, *offset);
}

int dof_FreeBlock(DofFile *file, int64_t offset) {
  if (offset < 0 || offset >= file->end) return file->fail(DOF_BAD_OFFSET);
  if (!file->has(DOF_FREELIST)) return 0;

  BlockHeader header = {};
  if (const int error = readHeader(*file, offset, header)) return error;
  ++file->stats.frees;
  if (header.size == 0 || header.size > header.capacity) return file->fail(DOF_BAD_OFFSET);
  return freeRegion(*file, {offset - kHeaderSize, header.capacity, nullptr});
}

int dof_GetBlockSize(DofFile *file, int64_t offset, uint32_t *size) {
  BlockHeader header = {};
  if (const int error = readHeader(*file, offset, header)) return error;
  *size = header.size;
  return 0;
}
