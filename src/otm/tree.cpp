// Searching, inserting and removing in an AVL tree.
//
// A side of a node is named by the balance that leans that way, so that one piece of code serves
// both mirror images. Recursion follows the height, which stays below 46 for 2^31 objects.

#include "otm/tree.h"

#include <cstddef>

#include "mpm/report.h"
#include "support/memory.h"

OtmTreeHdr *otm__Tree = nullptr;
OtmTreeNode **otm__Node = nullptr;

namespace vyx::otm {
namespace {

constexpr int kLeft = -1;
constexpr int kRight = 1;

OtmTreeNode *&child(OtmTreeNode *node, int side) { return side < 0 ? node->left : node->right; }

/// Bytes of padding between a node's balance and its links. An object that fits lies there, so
/// that its node needs no more memory than the links and a search reads no line but theirs. A
/// larger object follows the node in the same allocation, as aligned as `malloc` would have it:
/// for the most alignment that a type of its size can ask for. Every node of a tree is made by
/// createNode(), so a search finds the object at a fixed offset and never waits on the `object`
/// link.
constexpr size_t kInlineSize = offsetof(OtmTreeNode, left) - sizeof(int32_t);

ptrdiff_t objectOffset(const OtmTreeHdr &tree) {
  const auto size = static_cast<size_t>(tree.object_size);
  if (size <= kInlineSize) return static_cast<ptrdiff_t>(offsetof(OtmTreeNode, left) - kInlineSize);
  // A type's alignment divides its size.
  const size_t alignment = std::min(size & (~size + 1), alignof(std::max_align_t));
  return static_cast<ptrdiff_t>(roundUp(sizeof(OtmTreeNode), alignment));
}

/// Asks for the lines of a node that a search reads: from its start to the end of its links, or to
/// the start of its object at `at` if that lies further. The node may be null.
void prefetch(const OtmTreeNode *node, ptrdiff_t at) {
  constexpr auto kLinksEnd = static_cast<ptrdiff_t>(offsetof(OtmTreeNode, right) + sizeof(void *));
  const auto address = reinterpret_cast<uintptr_t>(node);
  __builtin_prefetch(node);
  __builtin_prefetch(reinterpret_cast<const void *>(address + std::max(at, kLinksEnd - 1)));
}

/// A search waits on memory at every level. Fetching both children while the order is found
/// overlaps the wait for the next level with the comparison.
void prefetchChildren(const OtmTreeNode *node, ptrdiff_t at) {
  prefetch(node->left, at);
  prefetch(node->right, at);
}

OtmTreeNode *createNode(OtmTreeHdr &tree, const void *object) {
  const size_t size = tree.object_size;
  const ptrdiff_t at = objectOffset(tree);
  const size_t end = static_cast<size_t>(at) + size;
  auto *node = static_cast<OtmTreeNode *>(std::malloc(std::max(sizeof(OtmTreeNode), end)));
  if (!node) return nullptr;
  node->balance = 0;
  node->left = nullptr;
  node->right = nullptr;
  node->thread = nullptr;
  node->object = std::memcpy(byteAt(node, at), object, size);
  tree.current = node;
  tree.cycle = 0;
  return node;
}

/// Lifts the child on one side of a subtree to its top.
void rotate(OtmTreeNode *&top, int side) {
  OtmTreeNode *lifted = child(top, side);
  child(top, side) = std::exchange(child(lifted, -side), top);
  top = lifted;
}

/// Records that one side of a subtree has gained a level on the other, and rotates if that makes
/// two. The subtree ends level exactly when its higher side has lost a level or been caught up.
void tilt(OtmTreeNode *&top, int side) {
  OtmTreeNode *node = top;
  if (node->balance != side) {
    node->balance += side;
    return;
  }
  OtmTreeNode *heavy = child(node, side);
  if (heavy->balance == -side) {
    OtmTreeNode *inner = child(heavy, -side);
    node->balance = inner->balance == side ? -side : 0;
    heavy->balance = inner->balance == -side ? side : 0;
    inner->balance = 0;
    rotate(child(node, side), -side);
  } else {
    node->balance = side - heavy->balance;
    heavy->balance -= side;
  }
  rotate(top, side);
}

}  // namespace

OwnedTree createQuietly(size_t object_size, OtmCompare compare) {
  OwnedTree tree(allocate<OtmTreeHdr>().release());
  if (tree) otm_InitializeTree(0, tree.get(), object_size, compare, 0);
  return tree;
}

OtmTreeNode *findNode(const OtmTreeHdr &tree, const void *key) {
  OtmTreeNode *node = tree.root;
  const ptrdiff_t at = objectOffset(tree);
  while (node) {
    prefetchChildren(node, at);
    const int order = tree.compare(key, byteAt(node, at));
    if (order == 0) break;
    node = child(node, order);
  }
  return node;
}

void *insertQuietly(OtmTreeHdr &tree, const void *object) {
  // Only the lowest leaning node on the way down can need a rotation. `turns` has one bit for each
  // step below it, set for a step to the right.
  OtmTreeNode **link = &tree.root;
  OtmTreeNode **pivot = link;
  uint64_t turns = 0;
  const ptrdiff_t at = objectOffset(tree);
  for (int depth = 0; *link; ++depth) {
    OtmTreeNode *node = *link;
    prefetchChildren(node, at);
    const int order = tree.compare(object, byteAt(node, at));
    if (order == 0) {
      tree.current = node;
      return node->object;
    }
    if (node->balance != 0) {
      pivot = link;
      turns = 0;
      depth = 0;
    }
    turns |= uint64_t{order > 0} << depth;
    link = &child(node, order);
  }

  OtmTreeNode *added = tree.count < INT32_MAX ? createNode(tree, object) : nullptr;
  if (!added) return nullptr;
  *link = added;
  ++tree.count;
  if (link == pivot) return added->object;

  const int side = turns & 1 ? kRight : kLeft;
  for (OtmTreeNode *node = child(*pivot, side); node != added; node = child(node, node->balance)) {
    turns >>= 1;
    node->balance = turns & 1 ? kRight : kLeft;
  }
  tilt(*pivot, side);
  return added->object;
}

}  // namespace vyx::otm

using namespace vyx;
using namespace vyx::otm;

OtmTreeHdr *otm_CreateTree(int options, size_t object_size, OtmCompare compare,
                           uint64_t option_word) {
  auto tree = allocate<OtmTreeHdr>();
  if (!tree) return failNull(OTM_NOMEMORY);
  if (otm_InitializeTree(options, tree.get(), object_size, compare, option_word)) return nullptr;
  return tree.release();
}

int otm_InitializeTree(int /*options*/, OtmTreeHdr *tree, size_t object_size, OtmCompare compare,
                       uint64_t option_word) {
  const auto size = static_cast<int32_t>(object_size);
  if (object_size == 0 || object_size > INT32_MAX) return fail(OTM_INVALIDSIZE, size);
  if (!tree || !compare) return fail(OTM_NULLPOINTER);
  *tree = {nullptr, nullptr, size, 0, compare, 0, option_word};
  return 0;
}

int otm__FreeNode(int options, OtmTreeNode *node) {
  while (node) {
    otm__FreeNode(options, node->left);
    std::free(std::exchange(node, node->right));
  }
  return 0;
}

int otm_FreeTree(int options, OtmTreeHdr *tree) {
  return tree ? otm__FreeNode(options, tree->root) : 0;
}

int otm_DeleteTree(int options, OtmTreeHdr *tree) {
  otm_FreeTree(options, tree);
  std::free(tree);
  return 0;
}

OtmTreeNode *otm__CreateNode(int /*options*/, OtmTreeHdr *tree, const void *object) {
  if (!tree || !object) return failNull(OTM_NULLPOINTER);
  OtmTreeNode *node = createNode(*tree, object);
  return node ? node : failNull(OTM_NOMEMORY);
}

void *otm_AddObject(int /*options*/, OtmTreeHdr *tree, const void *object) {
  if (!tree || !object) return failNull(OTM_NULLPOINTER);
  void *stored = insertQuietly(*tree, object);
  return stored ? stored : failNull(OTM_NOMEMORY);
}

void *otm_GetObject(int options, OtmTreeHdr *tree, const void *key) {
  if (!tree || !key) return failNull(OTM_NULLPOINTER);
  tree->current = findNode(*tree, key);
  if (tree->current) return tree->current->object;
  return options & OTM_QUIET ? nullptr : failNull(OTM_NOTFOUND);
}

void otm__BalanceLeft(OtmTreeNode **link, int *shrunk) {
  tilt(*link, kLeft);
  *shrunk = (*link)->balance == 0;
}

void otm__BalanceRight(OtmTreeNode **link, int *shrunk) {
  tilt(*link, kRight);
  *shrunk = (*link)->balance == 0;
}

OtmTreeNode *otm__RemoveBoth(OtmTreeNode **link, int *shrunk) {
  if (!(*link)->right) {
    *shrunk = 1;
    return std::exchange(*link, (*link)->left);
  }
  OtmTreeNode *greatest = otm__RemoveBoth(&(*link)->right, shrunk);
  if (*shrunk) otm__BalanceLeft(link, shrunk);
  return greatest;
}

int otm__RemoveNode(const void *key, OtmTreeNode **link, int *shrunk) {
  OtmTreeNode *node = *link;
  *shrunk = 0;
  if (!node) return OTM_NOTFOUND;

  if (const int order = otm__Tree->compare(key, node->object)) {
    const int status = otm__RemoveNode(key, &child(node, order), shrunk);
    if (*shrunk) (order < 0 ? otm__BalanceRight : otm__BalanceLeft)(link, shrunk);
    return status;
  }

  if (node->left && node->right) {
    OtmTreeNode *heir = otm__RemoveBoth(&node->left, shrunk);
    // Field by field: the heir's object may lie in the padding that copying a whole node writes.
    heir->balance = node->balance;
    heir->left = node->left;
    heir->right = node->right;
    heir->thread = nullptr;
    *link = heir;
    if (*shrunk) otm__BalanceRight(link, shrunk);
  } else {
    *link = node->left ? node->left : node->right;
    *shrunk = 1;
  }
  if (otm__Tree->current == node) otm__Tree->current = nullptr;
  std::free(node);
  return 0;
}

int otm_RemoveObject(int /*options*/, OtmTreeHdr *tree, const void *key) {
  if (!tree || !key) return fail(OTM_NULLPOINTER);
  otm__Tree = tree;
  int shrunk = 0;
  if (const int status = otm__RemoveNode(key, &tree->root, &shrunk)) return fail(status);
  --tree->count;
  tree->cycle = 0;
  return 0;
}

int otm__CycleInit(int options, OtmTreeNode *node) {
  const int first_side = options & OTM_DESCENDING ? kRight : kLeft;
  for (; node; node = child(node, -first_side)) {
    otm__CycleInit(options, child(node, first_side));
    node->thread = nullptr;
    *std::exchange(otm__Node, &node->thread) = node;
  }
  return 0;
}

void *otm_CycleTree(int options, OtmTreeHdr *tree) {
  if (!tree) return nullptr;
  if (tree->cycle >= tree->count) {
    tree->cycle = 0;
    return nullptr;
  }
  if (tree->cycle++ == 0) {
    otm__Node = &tree->current;
    otm__CycleInit(options, tree->root);
  } else if (tree->current) {
    tree->current = tree->current->thread;
  }
  if (tree->current) return tree->current->object;
  tree->cycle = 0;
  return failNull(OTM_NULLPOINTER);
}
