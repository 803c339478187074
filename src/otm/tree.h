// Object trees for the library's own use: an owner, and the operations that report nothing, on
// which the message system itself stands.
#pragma once

#include <memory>

#include <vyx/otm.h>

namespace vyx::otm {

struct TreeDeleter {
  void operator()(OtmTreeHdr *tree) const { otm_DeleteTree(0, tree); }
};

using OwnedTree = std::unique_ptr<OtmTreeHdr, TreeDeleter>;

/// A tree of a valid size; null if memory ran out.
OwnedTree createQuietly(size_t object_size, OtmCompare compare);

/// otm_AddObject(); null if memory ran out.
void *insertQuietly(OtmTreeHdr &tree, const void *object);

OtmTreeNode *findNode(const OtmTreeHdr &tree, const void *key);

/// The stored object that equals a key, or null. The tree may be null; its cycle is left alone.
template <typename T>
T *find(const OtmTreeHdr *tree, const void *key) {
  const OtmTreeNode *node = tree ? findNode(*tree, key) : nullptr;
  return node ? static_cast<T *>(node->object) : nullptr;
}

template <typename T, typename Visit>
void forEachBelow(const OtmTreeNode *node, const Visit &visit) {
  for (; node; node = node->right) {
    forEachBelow<T>(node->left, visit);
    visit(*static_cast<T *>(node->object));
  }
}

/// Visits the objects of a tree, which may be null, in order. Its cycle is left alone. `visit` must
/// neither add nor remove objects.
template <typename T, typename Visit>
void forEach(const OtmTreeHdr *tree, const Visit &visit) {
  if (tree) forEachBelow<T>(tree->root, visit);
}

/// Combines a set with the objects that `next` yields until it returns null. The result is null
/// for an unknown type of merge and on failure.
template <typename Next>
OwnedTree merge(OwnedTree set, char type, Next next) {
  if (type < OTM_DIFFERENCE || type > OTM_INTERSECTION) return nullptr;
  OwnedTree common;
  if (type == OTM_INTERSECTION) {
    common.reset(otm_CreateTree(0, set->object_size, set->compare, 0));
    if (!common) return nullptr;
  }
  OwnedTree &result = common ? common : set;
  while (const void *object = next()) {
    const bool in_set = findNode(*set, object) != nullptr;
    if (type == OTM_DIFFERENCE && in_set) {
      otm_RemoveObject(0, set.get(), object);
    } else if (type != OTM_INTERSECTION || in_set) {
      if (!otm_AddObject(0, result.get(), object)) return nullptr;
    }
  }
  return std::move(result);
}

}  // namespace vyx::otm
