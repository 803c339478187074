// Plain blocks, and putting blocks into chains and taking them out.

#include "mda/memory/block.h"

#include "mda/memory/chain.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

size_t dataSize(const Block *block) { return block->size - kHeaderSize; }

Block *predecessorOf(Block *head, const Block *block) {
  while (head->next && head->next != block) head = head->next;
  return head->next ? head : nullptr;
}

bool chainHolds(const Block *head, const void *slot) {
  while (head && !holds(head, slot)) head = head->next;
  return head != nullptr;
}

/// Takes the block behind `previous` out of its chain.
Block *unlinkNext(Block *previous) {
  Block *block = previous->next;
  previous->next = std::exchange(block->next, nullptr);
  previous->slot = std::exchange(block->slot, nullptr);
  return block;
}

/// Puts a block, with all that follow it, right behind `head`.
void splice(Block *head, Block *block, void *slot) {
  Block *last = block;
  while (last->next) last = last->next;
  last->next = std::exchange(head->next, block);
  last->slot = std::exchange(head->slot, slot);
}

/// Moves the block behind `previous` to the slot in its own header.
void setAsideNext(Block *previous) {
  previous->slot = byteAt(previous->next, offsetof(Block, owner));
  store(previous->slot, dataOf(previous->next));
}

/// Whether the block behind `previous` hangs on a slot in its own header.
bool isSetAside(const Block *previous) {
  return previous->slot == byteAt(previous->next, offsetof(Block, owner));
}

/// Sets aside the block that hangs on a slot, if one does.
void vacate(Block *head, const void *slot) {
  // A null slot is nearly always unused, and a full search would make filling n strings quadratic.
  // A block that this misses is left out by listBlocks() all the same.
  size_t budget = head->next && load<void *>(slot) ? SIZE_MAX : kShortChain;
  for (Block *previous = head; previous->next && budget > 0; previous = previous->next, --budget) {
    if (previous->slot != slot) continue;
    if (chainHolds(head, slot)) setAsideNext(previous);
    return;
  }
}

/// Moves the blocks whose slots pass a test to the chain of `heir`; false if there were none.
template <typename Test>
bool moveBlocks(Block *head, Block *heir, Test is_moving) {
  const Block *const newest = heir->next;
  for (Block *previous = head; previous->next;) {
    if (void *slot = previous->slot; is_moving(slot)) {
      splice(heir, unlinkNext(previous), slot);
    } else {
      previous = previous->next;
    }
  }
  return heir->next != newest;
}

/// Moves to the chain of `heir` every block that hangs, at any remove, on a slot in that chain.
void adoptDependents(Block *head, Block *heir) {
  for (bool moved = true; moved;) {
    const BlockIndex index(heir);
    moved = moveBlocks(head, heir, [&](void *slot) { return index.find(slot) != index.kNone; });
  }
}

/// Tells the link to a block that has replaced another where the block's address is now kept.
void rehang(Block *head, Block *block, void *slot) {
  Block *previous = predecessorOf(head, block);
  if (previous->slot == slot) return;

  const bool has_slot = chainHolds(head, previous->slot);
  if (chainHolds(head, slot)) {
    if (has_slot) store<void *>(previous->slot, nullptr);
    vacate(head, slot);
    previous->slot = slot;
  } else if (has_slot) {
    store(previous->slot, dataOf(block));  // The caller takes the address in a variable of its own.
  } else {
    setAsideNext(previous);
  }
}

/// A block of at least `size` bytes of data, which the caller fills; its last 4 bytes are zero, so
/// that the bytes that round it up are.
Block *newBlock(size_t size) {
  if (size > kMaxDataSize) return failNull(MDA_MALLOC_ERR);
  const size_t data_size = roundUp(size, 4);
  auto *fresh = static_cast<Block *>(std::malloc(kHeaderSize + data_size));
  if (!fresh) return failNull(MDA_MALLOC_ERR);
  *fresh = {};
  fresh->size = static_cast<int32_t>(kHeaderSize + data_size);
  fresh->magic = MDA_MBLOCK_MAGIC;
  if (data_size > 0) store<uint32_t>(byteAt(fresh, fresh->size - 4), 0);
  return fresh;
}

/// Puts a new plain block in an old one's place in a chain, and moves the slots that lie wholly in
/// the first `kept` bytes of the old one's data.
void relocate(Block *head, void *old_data, Block *old_block, void *new_data, Block *new_block,
              size_t kept) {
  for (Block *block = head; block;) {
    if (slotLiesIn(block->slot, old_data, kept)) {
      block->slot = byteAt(new_data, byteAt(block->slot) - byteAt(old_data));
    }
    Block *next = block->next;
    if (next == old_block) block->next = new_block;
    block = next;
  }
  new_block->next = old_block->next;
  new_block->slot = old_block->slot;
}

}  // namespace

void followExchanges(Block *head, const void *start, size_t size, const Block *moving) {
  // Only blocks that hang on slots in the region can go with it, and only a block that has changed
  // places can be put back in the wrong one; a chain without either is left alone.
  bool needed = false;
  for (const Block *previous = head; previous->next && !needed; previous = previous->next) {
    needed =
        slotLiesIn(previous->slot, start, size) ||
        (previous->next == moving && !isSetAside(previous) && chainHolds(head, previous->slot) &&
         load<void *>(previous->slot) != dataOf(previous->next));
  }
  if (!needed) return;

  // A slot is read only if it lies in the chain's memory, as slots should.
  const BlockIndex index(head);
  const auto isMisplaced = [&](const Block *previous) {
    return !isSetAside(previous) && index.find(previous->slot) != BlockIndex::kNone &&
           load<void *>(previous->slot) != dataOf(previous->next);
  };

  // The blocks that may hang elsewhere now, by address, each with the block in front of it.
  struct Candidate {
    void *data;
    Block *previous;
  };
  Vector<Candidate, kShortChain> candidates;
  Vector<Block *, kShortChain> vacated;  // The blocks in front of the misplaced ones.
  for (Block *previous = head; previous->next; previous = previous->next) {
    const bool misplaced = isMisplaced(previous);
    if (!misplaced && !isSetAside(previous)) continue;
    if (misplaced && !vacated.push(previous)) return;
    if (!candidates.push({dataOf(previous->next), previous})) return;
  }
  if (vacated.empty()) return;
  std::ranges::sort(candidates, std::less(), &Candidate::data);

  // Each slot is decided before any changes, since no two blocks share one.
  struct Move {
    Block *previous;
    void *slot;
  };
  Vector<Move, kShortChain> moves;
  for (Block *place : vacated) {
    void *const held = load<void *>(place->slot);
    auto found = std::ranges::lower_bound(candidates, held, std::less(), &Candidate::data);
    if (found == candidates.end() || found->data != held || !found->previous) continue;
    if (!moves.push({std::exchange(found->previous, nullptr), place->slot})) return;
  }
  for (Block *place : vacated) setAsideNext(place);
  for (const auto &[previous, slot] : moves) previous->slot = slot;
}

OwnedChain allocateBlock(int kind, size_t size) {
  Block *block = newBlock(size);
  if (!block) return nullptr;
  std::memset(block + 1, 0, block->size - kHeaderSize);
  block->kind = static_cast<uint8_t>(kind);
  block->flags = MDA_MBLOCK_INDEPENDENT;
  return OwnedChain(block);
}

int duplicateText(void *image, const char *text, size_t length, char **slot) {
  OwnedChain block(newBlock(length + 1));
  if (!block) return MDA_MALLOC_ERR;
  block->kind = MDA_MBLOCK_PLAIN;
  block->flags = MDA_MBLOCK_INDEPENDENT;
  auto *const data = static_cast<char *>(dataOf(block.get()));
  std::memcpy(data, text, length);
  data[length] = '\0';
  attach(image, std::move(block), slot);
  return 0;
}

void attach(void *image, OwnedChain block, void *slot) {
  if (image) {
    vacate(blockOf(image), slot);
    block->flags = 0;
    splice(blockOf(image), block.get(), slot);
  }
  store(slot, dataOf(block.release()));
}

void clearSlot(void *image, void *slot) {
  if (image) vacate(blockOf(image), slot);
  store<void *>(slot, nullptr);
}

OwnedChain detach(Block *head, Block *block) {
  Block *previous = predecessorOf(head, block);
  if (!previous) return nullptr;  // Before the block is read: it may be gone already.
  followExchanges(head, block, block->size, block);
  adoptDependents(head, unlinkNext(previous));
  block->flags = MDA_MBLOCK_INDEPENDENT;
  return OwnedChain(block);
}

void retire(Block *block, Block *head) {
  block->next = nullptr;
  adoptDependents(head, block);
  ChainDeleter()(block);
}

void freeBlocksHeldIn(void *image, const void *start, size_t size) {
  followExchanges(blockOf(image), start, size);
  Block freed = {};
  if (moveBlocks(blockOf(image), &freed,
                 [&](void *slot) { return slotLiesIn(slot, start, size); })) {
    adoptDependents(blockOf(image), &freed);
    ChainDeleter()(freed.next);
  }
}

Block *headForReplacing(void *image, Block *block, int kind) {
  if (block->magic == MDA_MBLOCK_MAGIC && block->kind == kind) {
    if (block->flags & MDA_MBLOCK_INDEPENDENT) return block;
    if (image && predecessorOf(blockOf(image), block)) return blockOf(image);
  }
  return failNull(MDA_BAD_MBLOCK, block);
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__AllocateMBlock(int /*options*/, size_t size, MdaMBlockHdr **block) {
  Block *fresh = newBlock(size);
  if (!fresh) return MDA_MALLOC_ERR;
  std::memset(fresh + 1, 0, fresh->size - kHeaderSize);
  *block = fresh;
  return 0;
}

int mda__ReallocateMBlock(int /*options*/, MdaMBlockHdr *block, size_t size,
                          MdaMBlockHdr **resized) {
  if (size > kMaxDataSize) return fail(MDA_REALLOC_ERR);
  const size_t total = kHeaderSize + roundUp(size, 4);
  std::byte *bytes = byteAt(block);
  if (!resizeArray(bytes, total)) return fail(MDA_REALLOC_ERR);
  *resized = reinterpret_cast<Block *>(bytes);
  (*resized)->size = static_cast<int32_t>(total);
  return 0;
}

int mda_Malloc(int /*options*/, void *image, size_t size, void **slot) {
  OwnedChain block = allocateBlock(MDA_MBLOCK_PLAIN, size);
  if (!block) return MDA_MALLOC_ERR;
  attach(image, std::move(block), slot);
  return 0;
}

int mda_Strdup(int /*options*/, void *image, const char *text, char **slot) {
  if (!text) return fail(MDA_NULL_MEMPTR);
  return duplicateText(image, text, std::strlen(text), slot);
}

int mda__RelocatePtrs(MdaMBlockHdr *head, void *old_data, MdaMBlockHdr *old_block, void *new_data,
                      MdaMBlockHdr *new_block) {
  const size_t kept = std::min(dataSize(old_block), dataSize(new_block));
  relocate(head, old_data, old_block, new_data, new_block, kept);
  return 0;
}

int mda_Realloc(int options, void *image, void *data, size_t size, void **slot) {
  if (!data) return mda_Malloc(options, image, size, slot);
  Block *const old_block = blockOf(data);
  Block *const head = headForReplacing(image, old_block, MDA_MBLOCK_PLAIN);
  if (!head) return MDA_BAD_MBLOCK;
  Block *const block = allocateBlock(MDA_MBLOCK_PLAIN, size).release();
  if (!block) return MDA_MALLOC_ERR;

  // The new block holds what the caller keeps, the first `size` bytes, and the slots among them; a
  // slot that reaches past them, into the rounding, goes with the old block, since its address is
  // not copied whole.
  followExchanges(head, old_block, old_block->size, old_block);
  block->flags = old_block->flags;
  const size_t kept = std::min(dataSize(old_block), size);
  std::memcpy(dataOf(block), data, kept);
  relocate(head, data, old_block, dataOf(block), block, kept);
  const bool independent = head == old_block;
  if (!independent) rehang(head, block, slot);
  store(slot, dataOf(block));
  retire(old_block, independent ? block : head);
  return 0;
}

int mda_AddMemory(int options, void *image, void *data, void **slot) {
  if (!image || !data) return fail(MDA_NULL_MEMPTR);
  Block *block = blockOf(data, options & MDA_ADD_ARRAY ? MDA_MBLOCK_ARRAY : MDA_MBLOCK_PLAIN);
  if (block->magic != MDA_MBLOCK_MAGIC) return fail(MDA_BAD_MBLOCK, block);
  if (!(block->flags & MDA_MBLOCK_INDEPENDENT) || data == image) return fail(MDA_NOT_IND_MBLOCK);
  attach(image, OwnedChain(block), slot);
  return 0;
}

int mda_Free(int options, void *image, void *data) {
  if (!data) return 0;
  Block *block = blockOf(data, options & MDA_FREE_ARRAY ? MDA_MBLOCK_ARRAY : MDA_MBLOCK_PLAIN);
  if (image) {
    block = detach(blockOf(image), block).release();
  } else if (block->magic != MDA_MBLOCK_MAGIC || !(block->flags & MDA_MBLOCK_INDEPENDENT)) {
    return 0;
  }
  if (!(options & MDA_FREE_UNLINK)) ChainDeleter()(block);
  return 0;
}

int mda_FreeAll(int /*options*/, void *image) {
  Block *head = blockOf(image);
  ChainDeleter()(std::exchange(head->next, nullptr));
  head->slot = nullptr;
  return 0;
}

int mda_FreeEntity(int /*options*/, void *image) {
  if (!image) return fail(MDA_NULL_MEMPTR);
  ImageDeleter()(image);
  return 0;
}
