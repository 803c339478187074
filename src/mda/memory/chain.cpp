#include "mda/memory/chain.h"

#include <functional>

#include "mpm/report.h"

namespace vyx::mda {
namespace {

constexpr int32_t kLost = BlockIndex::kNone;

bool isInPlace(const Links &links, int32_t position) {
  const Link &link = links[position];
  return link.owner != position && load<void *>(link.slot) == dataOf(link.block);
}

/// Marks as lost the blocks whose slots hold something else. A client that has merely exchanged
/// pointers, say to sort strings, loses nothing: those blocks are hung where they now stand.
bool followMovedPointers(const BlockIndex &index, Links &links) {
  Links vacated;
  for (int32_t i = 1; i < std::ssize(links); ++i) {
    if (isInPlace(links, i)) continue;
    if (links[i].owner != i && !vacated.push(links[i])) return false;
    links[i].owner = kLost;
  }
  for (const Link &place : vacated) {
    const auto address = load<uintptr_t>(place.slot);
    const int32_t i = index.find(reinterpret_cast<void *>(address - sizeof(void *)));
    if (i > 0 && links[i].owner == kLost && load<void *>(place.slot) == dataOf(links[i].block)) {
      links[i] = {links[i].block, place.slot, place.owner};
    }
  }
  return true;
}

/// Removes the blocks to which no line of owners leads from the image.
bool dropUnreachable(Links &links) {
  Vector<int32_t, kShortChain> position;
  if (!position.resize(links.size(), kLost)) return false;
  position[0] = 0;
  for (bool found = true; std::exchange(found, false);) {
    for (size_t i = links.size(); --i > 0;) {  // Owners are mostly older, so start with the oldest.
      if (position[i] != kLost || links[i].owner == kLost) continue;
      position[i] = position[links[i].owner];
      found |= position[i] != kLost;
    }
  }

  int32_t kept = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    if (position[i] == kLost) continue;
    position[i] = kept;
    links[kept++] = links[i];
  }
  links.truncate(kept);
  for (Link &link : links) link.owner = position[link.owner];
  return true;
}

}  // namespace

BlockIndex::BlockIndex(const Block *head, int32_t length) : head_(head), length_(length) {
  for (int32_t position = 0; head && position < length; head = head->next, ++position) {
    if (!by_address_.push({head, position})) {
      by_address_.clear();
      return;
    }
  }
  std::ranges::sort(by_address_, std::less(), &Entry::block);
}

int32_t BlockIndex::find(const void *slot) const {
  if (by_address_.empty()) {
    int32_t position = 0;
    for (const Block *block = head_; block && position < length_; block = block->next, ++position) {
      if (holds(block, slot)) return position;
    }
    return kNone;
  }
  const Entry *above =
      std::ranges::upper_bound(by_address_, slot, std::less<const void *>(), &Entry::block);
  return above != by_address_.begin() && holds(above[-1].block, slot) ? above[-1].position : kNone;
}

ChainBuilder::~ChainBuilder() {
  for (Block *block : blocks_) std::free(block);
}

Block *ChainBuilder::append(size_t size) {
  Owned<Block> block(static_cast<Block *>(std::malloc(size)));
  return block && blocks_.push(block.get()) ? block.release() : nullptr;
}

void ChainBuilder::hang(size_t position, int32_t owner, ptrdiff_t slot_offset) {
  Block *previous = blocks_[position - 1];
  previous->next = blocks_[position];
  previous->slot = byteAt(blocks_[owner], slot_offset);
  store(previous->slot, dataOf(previous->next));
}

void *ChainBuilder::finish() {
  for (Block *block : blocks_) {
    if (block->kind == MDA_MBLOCK_ARRAY) rebaseRows(block);
  }
  blocks_.back()->next = nullptr;
  blocks_.back()->slot = nullptr;
  void *image = dataOf(blocks_[0]);
  blocks_.clear();
  return image;
}

namespace {

/// Goes on with listBlocks() from `previous`, whose slot lies outside the image or some pointer of
/// which has moved, with an index of the chain.
[[gnu::noinline]] int listBlocksIndexed(Block *head, Block *previous, bool in_place, Links &links) {
  const BlockIndex index(head);
  for (; previous->next; previous = previous->next) {
    const int32_t owner = holds(head, previous->slot) ? 0 : index.find(previous->slot);
    if (owner == BlockIndex::kNone) return fail(MDA_BAD_MBLOCK, previous->next);
    if (!links.push({previous->next, previous->slot, owner})) return fail(MDA_MALLOC_ERR);
    in_place &= isInPlace(links, static_cast<int32_t>(links.size() - 1));
  }
  if (in_place) return 0;
  return followMovedPointers(index, links) && dropUnreachable(links) ? 0 : fail(MDA_MALLOC_ERR);
}

}  // namespace

int listBlocks(const void *image, Links &links) {
  Block *const head = blockOf(image);
  // Most slots lie in the image, and then no index is needed.
  bool in_place = links.push({head, nullptr, 0});
  Block *previous = head;
  for (; previous->next && holds(head, previous->slot); previous = previous->next) {
    if (!links.push({previous->next, previous->slot, 0})) return fail(MDA_MALLOC_ERR);
    in_place &= isInPlace(links, static_cast<int32_t>(links.size() - 1));
  }
  if (!previous->next && in_place) return 0;
  return listBlocksIndexed(head, previous, in_place, links);
}

int cloneImage(const void *image, void **copy) {
  Links links;
  if (const int status = listBlocks(image, links)) return status;

  ChainBuilder clones;
  for (const Link &link : links) {
    Block *clone = clones.append(link.block->size);
    if (!clone) return fail(MDA_MALLOC_ERR);
    std::memcpy(clone, link.block, link.block->size);
  }

  for (size_t i = 1; i < links.size(); ++i) {
    clones.hang(i, links[i].owner, slotOffset(links, i));
  }
  *copy = clones.finish();
  return 0;
}

}  // namespace vyx::mda
