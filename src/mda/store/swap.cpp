// Storing an entity and bringing it back.
//
// In the swap file an entity is its blocks, back to back in chain order, in one block of the paged
// file. Each has a StoredHeader, and each slot begins with the position of its block. In a
// memory-only model the stored copy is an image like any other, of which clones are handed out.

#include "mda/store/swap.h"

#include "dof/file.h"
#include "mda/memory/chain.h"
#include "mpm/report.h"

namespace vyx::mda {

UnreleasedRoom unreleased_room[MDA_MAX_MODELS + 1];

namespace {

int modelNumber(const MdaModelRec &model) { return static_cast<int>(&model - mda__Model); }

/// Frees a block, or remembers it for later. If memory runs out as well, only its room is lost.
void releaseBlock(const MdaModelRec &model, int64_t block) {
  if (!dof_FreeBlock(model.swap_file, block)) return;
  UnreleasedRoom &room = unreleased_room[modelNumber(model)];
  if (room.count == room.capacity) {
    const size_t capacity = std::max<size_t>(16, 2 * room.capacity);
    if (!resizeArray(room.blocks, capacity)) return;
    room.capacity = capacity;
  }
  room.blocks[room.count++] = block;
}

/// Makes the entity's location in the file large enough, keeping the one it has if that will do.
int findRoom(const MdaModelRec &model, MdaDirEntry &entry, const Links &links, int64_t &total) {
  total = 0;
  for (const Link &link : links) total += link.block->size;
  if (total > INT32_MAX) return fail(MDA_MALLOC_ERR);

  if (entry.Dloc != MDA_NOT_WRITTEN) {
    uint32_t room = 0;
    if (const int status = dof_GetBlockSize(model.swap_file, entry.Dloc, &room)) return status;
    if (room >= total) return 0;
    dropStoredCopy(model, entry);
  }
  int64_t location = 0;
  const int status = dof_AllocateBlock(model.swap_file, static_cast<uint32_t>(total), &location);
  if (!status) entry.Dloc = location;
  return status;
}

/// A chain up to this size is stored in one transfer, through a buffer on the stack.
constexpr int64_t kWholeChain = 1024;

/// What is read of a chain at once, first and whenever it goes on beyond that. Most are shorter.
constexpr int kWindow = 256;

StoredHeader storedHeaderOf(const Links &links, size_t position, int64_t offset) {
  const Block *block = links[position].block;
  const bool last = position + 1 == links.size();
  return {.size = block->size,
          .reserved1 = 0,
          .slot_offset = last ? 0 : slotOffset(links, position + 1),
          .owner = last ? StoredHeader::kNone : links[position + 1].owner,
          .reserved2 = 0,
          .next = last ? StoredHeader::kNone : offset + block->size,
          .magic = block->magic,
          .kind = block->kind,
          .flags = block->flags,
          .reserved3 = 0};
}

int writeBlock(DofFile *file, const Links &links, size_t position, int64_t offset) {
  Block *block = links[position].block;
  const ScopedValue header(*block, *block);
  store(block, storedHeaderOf(links, position, offset));
  return dof_ReadWrite(DOF_WRITE, file, block->size, offset, block);
}

/// Stores a header field by field, each as wide as it is, so that no copy reads back the narrow
/// stores of a whole.
void storeFields(std::byte *at, const StoredHeader &header) {
  store(at + offsetof(StoredHeader, size), header.size);
  store(at + offsetof(StoredHeader, reserved1), header.reserved1);
  store(at + offsetof(StoredHeader, slot_offset), header.slot_offset);
  store(at + offsetof(StoredHeader, owner), header.owner);
  store(at + offsetof(StoredHeader, reserved2), header.reserved2);
  store(at + offsetof(StoredHeader, next), header.next);
  store(at + offsetof(StoredHeader, magic), header.magic);
  store(at + offsetof(StoredHeader, kind), header.kind);
  store(at + offsetof(StoredHeader, flags), header.flags);
  store(at + offsetof(StoredHeader, reserved3), header.reserved3);
}

/// Lays out the stored form of a short chain in `bytes`.
void gatherBlocks(const Links &links, int64_t offset, std::byte *bytes) {
  ptrdiff_t start[kShortChain];
  for (size_t i = 0, at = 0; i < links.size(); at += links[i++].block->size) {
    start[i] = static_cast<ptrdiff_t>(at);
    std::memcpy(bytes + at, links[i].block, links[i].block->size);
    storeFields(bytes + at, storedHeaderOf(links, i, offset + static_cast<int64_t>(at)));
  }
  for (size_t i = 1; i < links.size(); ++i) {
    store(bytes + start[links[i].owner] + slotOffset(links, i), static_cast<int32_t>(i));
  }
}

/// The blocks take their stored form in place, which spares a copy, and are then put back. A short
/// chain takes it in the buffer of its page, or where it lies across pages, in a copy that is
/// written at once.
int writeBlocks(DofFile *file, const Links &links, int64_t offset, int64_t total) {
  if (total <= kWholeChain && links.size() <= kShortChain) {
    std::byte *place = nullptr;
    if (const int status = dof::writeInPlace(*file, offset, static_cast<int>(total), place)) {
      return status;
    }
    if (place) {
      gatherBlocks(links, offset, place);
      return 0;
    }
    alignas(Block) std::byte bytes[kWholeChain];
    gatherBlocks(links, offset, bytes);
    return dof_ReadWrite(DOF_WRITE, file, static_cast<int>(total), offset, bytes);
  }
  for (size_t i = 1; i < links.size(); ++i) store(links[i].slot, static_cast<int32_t>(i));
  int status = 0;
  for (size_t i = 0; i < links.size() && !status; offset += links[i++].block->size) {
    status = writeBlock(file, links, i, offset);
  }
  for (size_t i = 1; i < links.size(); ++i) store(links[i].slot, dataOf(links[i].block));
  return status;
}

int writeEntity(const MdaModelRec &model, MdaDirEntry &entry) {
  Links links;
  if (const int status = listBlocks(entry.Mloc, links)) return status;
  int64_t total = 0;
  if (const int status = findRoom(model, entry, links, total)) return status;

  // An exception callback must not get at the image while it is in its stored form.
  const ScopedValue hidden(entry.status, entry.status | MDA_STATUS_DELETED);
  const int status = writeBlocks(model.swap_file, links, entry.Dloc, total);
  if (status) dropStoredCopy(model, entry);  // It is half overwritten.
  return status;
}

/// The bytes of the file from `start` that have been read at once, if any.
struct Window {
  int64_t start = 0;
  int64_t count = 0;
  const std::byte *bytes = nullptr;
  std::byte *buffer = nullptr;
};

/// Takes bytes from the window where they lie in it. Where they begin beyond it, and are few, the
/// window moves on to them; other bytes are read from the file.
int readStored(DofFile *file, Window &window, int64_t offset, int count, void *bytes) {
  const auto lies_in = [&] {
    return offset >= window.start && count <= window.count - (offset - window.start);
  };
  if (!lies_in() && count <= kWindow && offset >= window.start + window.count) {
    int read = 0;
    if (const int status =
            dof::readAhead(*file, offset, kWindow, window.buffer, window.bytes, read)) {
      return status;
    }
    window.start = offset;
    window.count = read;
  }
  if (lies_in()) {
    std::memcpy(bytes, window.bytes + (offset - window.start), count);
    return 0;
  }
  return dof_ReadWrite(DOF_READ, file, count, offset, bytes);
}

int readBlocks(DofFile *file, int64_t offset, ChainBuilder &chain) {
  alignas(StoredHeader) std::byte buffer[kWindow];
  Window window = {offset, 0, buffer, buffer};
  while (offset != StoredHeader::kNone) {
    StoredHeader header;
    if (const int status = readStored(file, window, offset, sizeof header, &header)) {
      return status;
    }
    const bool sound = header.magic == MDA_MBLOCK_MAGIC && header.size >= dataOffset(header.kind) &&
                       (header.next == StoredHeader::kNone || header.next == offset + header.size);
    if (!sound) return fail(MDA_BAD_MBLOCK, &header);

    Block *block = chain.append(header.size);
    if (!block) return fail(MDA_MALLOC_ERR);
    if (const int status = readStored(file, window, offset, header.size, block)) return status;
    offset = header.next;
  }
  return 0;
}

int readEntity(const MdaModelRec &model, const MdaDirEntry &entry, void **image) {
  ChainBuilder chain;
  if (const int status = readBlocks(model.swap_file, entry.Dloc, chain)) return status;

  for (size_t i = 1; i < chain.size(); ++i) {
    const auto link = load<StoredHeader>(chain[i - 1]);
    const bool sound = static_cast<size_t>(link.owner) < chain.size() &&
                       link.slot_offset >= kHeaderSize &&
                       link.slot_offset <= chain[link.owner]->size - int64_t{sizeof(void *)};
    if (!sound) return fail(MDA_BAD_MBLOCK, chain[i - 1]);
    chain.hang(i, link.owner, link.slot_offset);
  }
  *image = chain.finish();
  return 0;
}

}  // namespace

void dropStoredCopy(const MdaModelRec &model, MdaDirEntry &entry) {
  if (entry.Dloc == noStoredCopy(model)) return;
  if (isMemoryOnly(model)) {
    mda_FreeEntity(0, parkedImage(entry));
  } else {
    releaseBlock(model, entry.Dloc);
  }
  entry.Dloc = noStoredCopy(model);
}

void giveBackRoom(int model) {
  UnreleasedRoom &room = unreleased_room[model];
  // What fails for want of room or memory waits for the next time; a block that the file does not
  // know is given up.
  while (room.count > 0) {
    const int status = dof_FreeBlock(mda__Model[model].swap_file, room.blocks[room.count - 1]);
    if (status == DOF_WRITE_ERR || status == DOF_READ_ERR || status == DOF_REALLOC_ERR) return;
    --room.count;
  }
}

void forgetRoom(int model) { std::free(std::exchange(unreleased_room[model], {}).blocks); }

int readStoredCopy(const MdaModelRec &model, const MdaDirEntry &entry, OwnedImage &image) {
  void *copy = nullptr;
  const int status =
      isMemoryOnly(model) ? cloneImage(parkedImage(entry), &copy) : readEntity(model, entry, &copy);
  image.reset(copy);
  return status;
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int vyx::mda::swapOut(int options, MdaModelRec &model, MdaDirEntry &entry) {
  if (!entry.Mloc) return fail(MDA_NULL_MEMPTR);
  if (isMemoryOnly(model)) {
    dropStoredCopy(model, entry);
    entry.Dloc = reinterpret_cast<int64_t>(std::exchange(entry.Mloc, nullptr));
  } else {
    entry.status |= MDA_STATUS_NEEDFLUSH;
    if (const int status = writeEntity(model, entry)) return status;
    if (!(options & MDA_SWAP_KEEP)) dropImage(entry);
  }
  entry.status &= ~kChanged;
  return 0;
}

int mda__SwapToDisk(int options, db_ptr entity) {
  MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return fail(MDA_INVALID_PTR);
  return swapOut(options, modelRecordOf(entity), *entry);
}

void *mda__SwapFromDisk(int /*options*/, db_ptr entity) {
  MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry) return failNull(MDA_INVALID_PTR);
  const MdaModelRec &model = modelRecordOf(entity);
  if (entry->Dloc == noStoredCopy(model)) return failNull(MDA_INVALID_PTR);

  OwnedImage image;
  if (readStoredCopy(model, *entry, image)) return nullptr;
  entry->Mloc = image.release();
  return entry->Mloc;
}
