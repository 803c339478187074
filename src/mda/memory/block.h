// Blocks and their chains.
//
// A block's header holds the link to the *next* block: `next`, and in `slot` the address of the
// pointer that holds that block's data address. Slots need not be aligned.
//
// No two blocks share a slot. A block whose slot is taken by another is *set aside*: it stays in
// the chain, for a caller that is still copying from it, on a slot in its own header.
#pragma once

#include <cstddef>

#include <vyx/mda.h>

#include "support/memory.h"

namespace vyx::mda {

using Block = MdaMBlockHdr;

constexpr ptrdiff_t kHeaderSize = sizeof(Block);
constexpr ptrdiff_t kArrayHeaderSize = sizeof(MdaArrayHeader);
constexpr size_t kMaxDataSize = (INT32_MAX - kHeaderSize) / 4 * 4;

/// A block's header as it lies in the swap file, with positions in place of addresses.
struct StoredHeader {
  static constexpr int kNone = -1;  ///< The `owner` and `next` of the last block.

  int32_t size;
  int32_t reserved1;
  int64_t slot_offset;  ///< From the start of the owner's header.
  int32_t owner;        ///< The index in the chain of the block that holds the next one's slot.
  int32_t reserved2;
  int64_t next;  ///< The file offset of the next block.
  uint32_t magic;
  uint8_t kind;
  uint8_t flags;
  uint16_t reserved3;
};

static_assert(kHeaderSize == 40 && sizeof(StoredHeader) == 40);
static_assert(offsetof(Block, slot) == 8 && offsetof(StoredHeader, slot_offset) == 8);
static_assert(offsetof(Block, owner) == 16 && offsetof(StoredHeader, owner) == 16);
static_assert(offsetof(Block, next) == 24 && offsetof(StoredHeader, next) == 24);
static_assert(offsetof(Block, magic) == 32 && offsetof(StoredHeader, magic) == 32);
static_assert(kArrayHeaderSize == 48 && offsetof(MdaArrayHeader, dims) == 12);
static_assert(offsetof(MdaArrayHeader, element_size) == 32);
static_assert(sizeof(MdaEntityHdr) == 24);

constexpr ptrdiff_t dataOffset(int kind) {
  return kind == MDA_MBLOCK_PLAIN ? kHeaderSize : kHeaderSize + kArrayHeaderSize;
}

/// The block of a data address. An image is the data of a plain block.
inline Block *blockOf(const void *data, int kind = MDA_MBLOCK_PLAIN) {
  return reinterpret_cast<Block *>(byteAt(const_cast<void *>(data), -dataOffset(kind)));
}

/// The kind of the block of a data address, from the block's own header. In an array block, the
/// bytes where a plain block's magic and kind would lie hold its count of row pointers, which no
/// block has room for so many of, and its data offset.
inline int kindOfBlockAt(const void *data) {
  const Block *const plain = blockOf(data, MDA_MBLOCK_PLAIN);
  const bool is_plain = plain->magic == MDA_MBLOCK_MAGIC && plain->kind == MDA_MBLOCK_PLAIN;
  return is_plain ? MDA_MBLOCK_PLAIN : MDA_MBLOCK_ARRAY;
}

/// The address that a block's slot holds.
inline void *dataOf(Block *block) { return byteAt(block, dataOffset(block->kind)); }

inline MdaArrayHeader &arrayOf(Block *block) {
  return *reinterpret_cast<MdaArrayHeader *>(block + 1);
}

/// Whether a whole slot lies in the `size` bytes at `start`.
inline bool slotLiesIn(const void *slot, const void *start, size_t size) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(start);
  return offset < size && size - offset >= sizeof(void *);
}

inline bool holds(const Block *block, const void *slot) {
  return slotLiesIn(slot, block, block->size);
}

/// Frees a block and all that follow it.
struct ChainDeleter {
  void operator()(Block *block) const {
    while (block) std::free(std::exchange(block, block->next));
  }
};

using OwnedChain = std::unique_ptr<Block, ChainDeleter>;

struct ImageDeleter {
  void operator()(void *image) const { ChainDeleter()(blockOf(image)); }
};

/// Sole owner of an unregistered image.
using OwnedImage = std::unique_ptr<void, ImageDeleter>;

/// A zero-filled independent block; null, with the failure recorded, if there is no room.
OwnedChain allocateBlock(int kind, size_t size);

/// mda_Strdup() of the `length` characters at `text`, which hold no NUL and need not end in one.
int duplicateText(void *image, const char *text, size_t length, char **slot);

/// Stores a block's address in a slot and, given an image, puts it at the front of that chain.
void attach(void *image, OwnedChain block, void *slot);

/// Before the blocks that hang on slots in the `size` bytes at `start` go with them, or before the
/// block `moving` leaves its place: hangs each block of the chain on the slot that holds its
/// address now, where a client has exchanged pointers, say to sort texts, and sets aside the
/// blocks whose address no slot holds, so that what goes with a slot is what it holds.
void followExchanges(Block *head, const void *start, size_t size, const Block *moving = nullptr);

/// Makes a slot of an image null. A block that it held is set aside.
void clearSlot(void *image, void *slot);

/// Frees the blocks of an image whose slots lie in the `size` bytes at `start`.
void freeBlocksHeldIn(void *image, const void *start, size_t size);

/// The head of the chain in which a block of some kind is to be replaced: the image's block, or the
/// block itself if it is independent. Null, with the failure recorded, if it is neither.
Block *headForReplacing(void *image, Block *block, int kind);

/// Takes a block out of a chain, together with the blocks that hang on slots within it; null if it
/// is not in the chain.
OwnedChain detach(Block *head, Block *block);

/// Frees a block that is in no chain, and the blocks of a chain that hang on slots within it.
void retire(Block *block, Block *head);

/// Points the row pointers of an array block that has moved at its own elements again.
void rebaseRows(Block *block);

/// The kind of block to which an array field points, when the library allocates it.
int blockKindOf(const DdfField &field);

/// The first element of an array that is held through the pointer at `slot`; null if that is.
void *firstElement(const DdfField &field, const void *slot);

/// The number of elements in an unsized field's block, which may be null.
int unsizedCount(const DdfField &field, const void *data);

}  // namespace vyx::mda
