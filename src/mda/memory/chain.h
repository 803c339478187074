// A chain seen as a whole: which block holds which slot.
#pragma once

#include "mda/memory/block.h"
#include "support/vector.h"

namespace vyx::mda {

/// Chains up to this long are handled without allocating.
constexpr size_t kShortChain = 32;

/// Finds the block of a chain that holds a slot, in logarithmic time.
class BlockIndex {
 public:
  static constexpr int32_t kNone = -1;

  /// Covers at most the first `length` blocks. Cannot fail: without memory for its table it
  /// searches the chain itself.
  explicit BlockIndex(const Block *head, int32_t length = INT32_MAX);

  /// The block's position in the chain, or kNone.
  int32_t find(const void *slot) const;

 private:
  struct Entry {
    const Block *block;
    int32_t position;
  };

  const Block *head_;
  int32_t length_;
  Vector<Entry, kShortChain> by_address_;
};

/// One block of an entity, and where it hangs.
struct Link {
  Block *block;
  void *slot;     ///< Holds this block's address; null for the image.
  int32_t owner;  ///< The position of the block in which the slot lies.
};

using Links = Vector<Link, kShortChain>;

/// Lists, in chain order, the blocks that make up an entity: the image and all that it leads to.
/// Blocks that no slot points at any more are left out. Returns 0, MDA_MALLOC_ERR, or
/// MDA_BAD_MBLOCK for a slot outside the entity.
int listBlocks(const void *image, Links &links);

/// Where a block's slot lies, counted from its owner's header.
inline ptrdiff_t slotOffset(const Links &links, size_t position) {
  return byteAt(links[position].slot) - byteAt(links[links[position].owner].block);
}

/// Makes a chain at new addresses from the bytes of another. It owns the blocks until finish().
class ChainBuilder : NonCopyable {
 public:
  ~ChainBuilder();

  size_t size() const { return blocks_.size(); }
  const Block *operator[](size_t position) const { return blocks_[position]; }

  /// Adds a block of `size` bytes in all, for the caller to fill; null if memory ran out.
  Block *append(size_t size);

  /// Links a filled block, other than the first, to its predecessor and to its slot.
  void hang(size_t position, int32_t owner, ptrdiff_t slot_offset);

  /// Completes the chain and hands over its image.
  void *finish();

 private:
  Vector<Block *, kShortChain> blocks_;
};

/// Copies an image with its blocks, header and all.
int cloneImage(const void *image, void **copy);

}  // namespace vyx::mda
