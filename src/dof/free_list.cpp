// An AVL tree of free slots in which every node knows the largest slot beneath it, so that the
// first fit is found in one descent. Recursion follows the height, which stays below 46.

#include "dof/free_list.h"

#include "support/memory.h"

DofFreeSlot *dof__LastCompared = nullptr;

namespace vyx::dof {

/// What a parent needs to know of a subtree.
struct Summary {
  uint32_t largest;
  int32_t height;

  bool operator==(const Summary &) const = default;
};

struct SlotNode : DofFreeSlot {
  SlotNode *child[2];
  Summary summary;
};

namespace {

constexpr int kLower = 0;
constexpr int kHigher = 1;

Summary summaryOf(const SlotNode *node) { return node ? node->summary : Summary{}; }

void summarize(SlotNode &node) {
  const Summary lower = summaryOf(node.child[kLower]);
  const Summary higher = summaryOf(node.child[kHigher]);
  node.summary = {std::max({node.size, lower.largest, higher.largest}),
                  1 + std::max(lower.height, higher.height)};
}

/// By how many levels one side of a node outgrows the other.
int lean(const SlotNode &node, int side) {
  return summaryOf(node.child[side]).height - summaryOf(node.child[1 - side]).height;
}

/// Lifts the child on one side of a subtree to its top.
void rotate(SlotNode *&top, int side) {
  SlotNode *lifted = top->child[side];
  top->child[side] = std::exchange(lifted->child[1 - side], top);
  summarize(*top);
  summarize(*lifted);
  top = lifted;
}

void rebalance(SlotNode *&top) {
  const int side = lean(*top, kHigher) > 0 ? kHigher : kLower;
  if (lean(*top, side) < 2) return summarize(*top);
  if (lean(*top->child[side], side) < 0) rotate(top->child[side], 1 - side);
  rotate(top, side);
}

/// Lets `change` work on the link at which an offset is or belongs, and repairs the tree above it
/// as far as the change is felt. Returns whether it is felt above `top`.
template <typename Change>
bool changeAt(SlotNode *&top, int64_t offset, const Change &change) {
  const Summary before = summaryOf(top);
  if (!top || top->offset == offset) {
    change(top);
  } else if (!changeAt(top->child[offset > top->offset ? kHigher : kLower], offset, change)) {
    return false;
  }
  if (top) rebalance(top);
  return summaryOf(top) != before;
}

/// Takes the top node out of a subtree. If it has two children, the next slot takes its place.
void detach(SlotNode *&top) {
  auto &[lower, higher] = top->child;
  if (!lower || !higher) {
    top = lower ? lower : higher;
    return;
  }
  auto *successor = static_cast<SlotNode *>(top->next);
  changeAt(higher, successor->offset, detach);
  std::ranges::copy(top->child, successor->child);
  top = successor;
}

void freeNode(SlotNode *node) {
  if (dof__LastCompared == node) dof__LastCompared = nullptr;
  std::free(node);
}

void freeSubtree(SlotNode *top) {
  if (!top) return;
  for (SlotNode *child : top->child) freeSubtree(child);
  freeNode(top);
}

}  // namespace

FreeList::~FreeList() { freeSubtree(root_); }

FreeList::Neighbours FreeList::neighboursOf(int64_t offset) const {
  dof__LastCompared = nullptr;
  for (SlotNode *node = root_; node;) {
    const int order = dof__CompareFreeSlot(&offset, static_cast<DofFreeSlot *>(node));
    if (order == 0) return {node, node->next};
    node = node->child[order > 0 ? kHigher : kLower];
  }
  DofFreeSlot *nearest = dof__LastCompared;
  if (nearest && nearest->offset < offset) return {nearest, nearest->next};
  return {nullptr, nearest};
}

DofFreeSlot *FreeList::firstFit(uint32_t size) const {
  if (summaryOf(root_).largest < size) return nullptr;
  for (SlotNode *node = root_;;) {
    const bool fits_lower = summaryOf(node->child[kLower]).largest >= size;
    if (!fits_lower && node->size >= size) return node;
    node = node->child[fits_lower ? kLower : kHigher];
  }
}

bool FreeList::insert(Neighbours neighbours, int64_t offset, uint32_t size) {
  SlotNode *node = allocate<SlotNode>().release();
  if (!node) return false;
  *node = {{offset, size, neighbours.above}, {}, {}};
  if (neighbours.below) neighbours.below->next = node;
  changeAt(root_, offset, [node](SlotNode *&link) { link = node; });
  ++count_;
  return true;
}

void FreeList::reshape(DofFreeSlot &slot, int64_t offset, uint32_t size) {
  changeAt(root_, slot.offset, [=](SlotNode *node) {
    node->offset = offset;
    node->size = size;
  });
}

void FreeList::remove(DofFreeSlot &slot) {
  if (DofFreeSlot *below = neighboursOf(slot.offset - 1).below) below->next = slot.next;
  changeAt(root_, slot.offset, detach);
  freeNode(static_cast<SlotNode *>(&slot));
  --count_;
}

}  // namespace vyx::dof

int dof__CompareFreeSlot(const void *key, const void *slot) {
  const auto offset = vyx::load<int64_t>(key);
  auto *stored = static_cast<DofFreeSlot *>(const_cast<void *>(slot));
  if (!dof__LastCompared) dof__LastCompared = stored;
  if (stored->offset == offset) return 0;

  // A slot above the key never displaces one below it.
  const bool below = stored->offset < offset;
  if (below || offset < dof__LastCompared->offset) dof__LastCompared = stored;
  return below ? 1 : -1;
}
