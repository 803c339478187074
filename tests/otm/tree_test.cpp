/*
 * Tests the `otm_` balanced tree, which holds one object per key in the order given by a
 * comparison function. Random runs compare it with ordered maps that remember each object's
 * address and bytes, and the widest of them predicts the current object, the cycle index and the
 * errors through `ReferenceTree`. Tree links and balances are read directly, so damage is found
 * even where the calls still answer correctly. Seeds are fixed, so failures repeat. As the model
 * is a second copy of the state, each call that moves the tree's current object or cycle must be
 * matched in it.
 */
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// Subtraction is enough for the small values used here; two ints further apart than `INT_MAX`
// would overflow.
int compareInts(const void *a, const void *b) {
  return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// Fixture that owns the trees of a test and deletes them at its end, also when an `ASSERT` has cut
// the test short. Trees wrapped in `own` must not be deleted by the test.
class Tree : public LibraryTest {
 protected:
  ~Tree() override {
    for (OtmTreeHdr *tree : trees_) otm_DeleteTree(0, tree);
  }

  OtmTreeHdr *own(OtmTreeHdr *tree) { return trees_.emplace_back(tree); }

  OtmTreeHdr *treeOf(const std::vector<int> &values, OtmCompare compare = compareInts) {
    OtmTreeHdr *tree = own(otm_CreateTree(0, sizeof(int), compare, 77));
    // Skipped for an empty vector, so the call never gets a count of 0. The 77 above is an
    // arbitrary option word that a copy has to carry over.
    if (!values.empty()) otm_AddArray(0, tree, static_cast<int>(values.size()), values.data());
    return tree;
  }

 private:
  std::vector<OtmTreeHdr *> trees_;
};

// Reads the tree in key order, or in the order that `options` asks for, and frees the array, which
// belongs to the caller. Reading runs a cycle and so moves the tree's current object.
std::vector<int> contents(OtmTreeHdr *tree, int options = 0) {
  int32_t count = 0;
  auto *array = static_cast<int *>(otm_GetArray(options, tree, &count));
  std::vector<int> values(array, array + count);
  vyx_Free(0, array);
  return values;
}

// Computes the height from the links and checks each stored balance against it on the way up:
// right height minus left, between -1 and 1. A node with only a left child has -1. An empty
// subtree has height 0.
int checkedHeight(const OtmTreeNode *node) {
  if (!node) return 0;
  const int left = checkedHeight(node->left);
  const int right = checkedHeight(node->right);
  EXPECT_EQ(node->balance, right - left);
  EXPECT_LE(std::abs(node->balance), 1);
  return 1 + std::max(left, right);
}

TEST_F(Tree, AgreesWithAnOrderedMapAndNeverMovesAnObject) {
  OtmTreeHdr *tree = treeOf({});
  std::map<int, void *> model;
  std::mt19937 random(1);
  for (int step = 0; step < 200'000 && !HasFailure(); ++step) {
    const int key = static_cast<int>(random() % 1000);
    const auto known = model.find(key);
    // The lookup is quiet, since about half the keys may be absent and their errors would only
    // pile up.
    ASSERT_EQ(otm_GetObject(OTM_QUIET, tree, &key), known == model.end() ? nullptr : known->second);
    if (random() % 2) {
      void *stored = otm_AddObject(0, tree, &key);
      // `emplace` leaves a known key alone, so for a duplicate this demands the address of the
      // object stored first.
      ASSERT_EQ(model.emplace(key, stored).first->second, stored);
    } else {
      ASSERT_EQ(otm_RemoveObject(0, tree, &key), model.erase(key) ? 0 : OTM_NOTFOUND);
      mpm_ClearStack(0);
    }
    // Walking the whole tree at each step would be slow, so balances and order are checked every
    // 500 steps. The cycle is run to its null end, which leaves the next one to start at the
    // smallest object.
    if (step % 500 == 0) {
      checkedHeight(tree->root);
      for (const auto &[value, stored] : model) ASSERT_EQ(otm_CycleTree(0, tree), stored);
      ASSERT_EQ(otm_CycleTree(0, tree), nullptr);
    }
  }
}

// Only the first byte is the key, so two equal objects usually differ in the rest, and it can be
// seen which of them was kept.
int compareFirstByte(const void *a, const void *b) {
  return *static_cast<const unsigned char *>(a) - *static_cast<const unsigned char *>(b);
}

// Objects of every size keep all their bytes through insertions and removals, whether an object
// lies inside its node or after it, and removing a node never touches another one's object.
TEST_F(Tree, KeepsEveryByteOfObjectsOfAnySize) {
  for (const size_t size : {1, 2, 3, 4, 5, 8, 13, 16, 40, 48}) {
    SCOPED_TRACE(size);
    OtmTreeHdr *tree = own(otm_CreateTree(0, size, compareFirstByte, 0));
    std::map<int, std::vector<unsigned char>> model;
    std::mt19937 random(static_cast<unsigned>(size));
    // As much as a type of that size may need, up to what malloc gives.
    const size_t alignment = std::min(size & (~size + 1), alignof(std::max_align_t));
    for (int step = 0; step < 20'000 && !HasFailure(); ++step) {
      std::vector<unsigned char> object(size);
      for (unsigned char &byte : object) byte = static_cast<unsigned char>(random());
      if (random() % 3) {
        auto *stored = static_cast<unsigned char *>(otm_AddObject(0, tree, object.data()));
        ASSERT_NE(stored, nullptr);
        const auto [entry, added] = model.emplace(object[0], object);
        // For a known key, `entry` is still the first object, so the tree must have kept those
        // bytes and ignored the new ones.
        ASSERT_EQ(std::vector(stored, stored + size), entry->second);
        if (added) {
          EXPECT_EQ(reinterpret_cast<uintptr_t>(stored) % alignment, 0u);
        }
      } else {
        ASSERT_EQ(otm_RemoveObject(0, tree, object.data()),
                  model.erase(object[0]) ? 0 : OTM_NOTFOUND);
        mpm_ClearStack(0);
      }
    }
    ASSERT_EQ(tree->count, static_cast<int32_t>(model.size()));
    for (const auto &[first, object] : model) {
      const auto *stored = static_cast<const unsigned char *>(otm_CycleTree(0, tree));
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(std::vector(stored, stored + size), object);
    }
  }
}

// The first two bytes form the key, low byte first: 0x01, 0x02 gives 513. Objects need at least 2
// bytes, which is why the sizes below start there.
int keyOf(const void *object) {
  const auto *bytes = static_cast<const unsigned char *>(object);
  return bytes[0] | bytes[1] << 8;
}

int compareKeys(const void *a, const void *b) { return keyOf(a) - keyOf(b); }

/// A plain reading of the tree's rules over an ordered map from key to the stored object and its
/// bytes: the current object, and a cycle that runs over the order as it was when it began.
struct ReferenceTree {
  struct Entry {
    void *stored;
    std::string bytes;
  };

  std::map<int, Entry> entries;
  void *current = nullptr;
  int32_t cycle = 0;
  // The stored objects in the order fixed by the first step of a cycle. Adding a new key or
  // removing one resets `cycle`, so the order is rebuilt before it can name an object that is
  // gone.
  std::vector<void *> thread;
  std::vector<int> errors;

  void *add(const std::string &bytes, void *stored) {
    // A known key keeps its old entry, and the cycle goes on; only a new key restarts it. Either
    // way the object in the tree becomes the current one.
    const auto [entry, added] = entries.try_emplace(keyOf(bytes.data()), Entry{stored, bytes});
    if (added) cycle = 0;
    return current = entry->second.stored;
  }

  int remove(int key) {
    const auto found = entries.find(key);
    // A failed removal changes neither the current object nor the cycle.
    if (found == entries.end()) {
      errors.push_back(OTM_NOTFOUND);
      return OTM_NOTFOUND;
    }
    // Unlike in the list, no neighbour takes over from a removed current object.
    if (current == found->second.stored) current = nullptr;
    entries.erase(found);
    cycle = 0;
    return 0;
  }

  void *get(int key, int options) {
    const auto found = entries.find(key);
    // A miss clears the current object even when it is quiet, so a cycle under way fails at its
    // next step. The option only suppresses the error.
    current = found == entries.end() ? nullptr : found->second.stored;
    if (!current && !(options & OTM_QUIET)) errors.push_back(OTM_NOTFOUND);
    return current;
  }

  void *step(int options) {
    // The regular end gives null without an error and keeps the last object current.
    if (cycle >= std::ssize(entries)) {
      cycle = 0;
      return nullptr;
    }
    if (cycle++ == 0) {
      thread.clear();
      for (const auto &[key, entry] : entries) thread.push_back(entry.stored);
      // The direction counts only in the first step; a different option in the middle of a cycle
      // has no effect.
      if (options & OTM_DESCENDING) std::ranges::reverse(thread);
      current = thread.front();
    } else if (current) {
      // The search succeeds because `current` is in `thread` whenever a cycle is under way. If a
      // lookup has moved it to the last object, there is no successor, and the cycle ends early
      // with an error.
      const auto at = std::ranges::find(thread, current);
      current = at + 1 == thread.end() ? nullptr : *(at + 1);
    }
    if (current) return current;
    cycle = 0;
    errors.push_back(OTM_NULLPOINTER);
    return nullptr;
  }
};

/// The objects of a tree in order, read from its links; checks every balance on the way.
void collect(const OtmTreeNode *node, std::vector<const OtmTreeNode *> &nodes) {
  if (!node) return;
  collect(node->left, nodes);
  nodes.push_back(node);
  collect(node->right, nodes);
}

// Checks the tree's shape through `checkedHeight`, then its objects in link order against the
// map's key order, by address and by bytes. Reading links instead of cycling leaves the current
// object and the cycle alone, so both can be compared at the end.
void expectAgrees(const OtmTreeHdr *tree, const ReferenceTree &model) {
  checkedHeight(tree->root);
  std::vector<const OtmTreeNode *> nodes;
  collect(tree->root, nodes);
  ASSERT_EQ(nodes.size(), model.entries.size());
  ASSERT_EQ(tree->count, std::ssize(model.entries));
  auto node = nodes.begin();
  for (const auto &[key, entry] : model.entries) {
    ASSERT_EQ((*node)->object, entry.stored);
    ASSERT_EQ(std::string(static_cast<const char *>(entry.stored), entry.bytes.size()),
              entry.bytes);
    ++node;
  }
  ASSERT_EQ(tree->current ? tree->current->object : nullptr, model.current);
  ASSERT_EQ(tree->cycle, model.cycle);
}

std::string bytesOfTree(OtmTreeHdr *tree, int options = 0) {
  int32_t count = -1;
  auto *array = static_cast<char *>(otm_GetArray(options, tree, &count));
  std::string bytes(array, static_cast<size_t>(count) * tree->object_size);
  vyx_Free(0, array);
  return bytes;
}

// Every operation in random order, on objects of several sizes that share keys but not their other
// bytes, against the reference; merges against the same set operations on maps. VYX_TREE_STEPS
// lengthens the run.
TEST_F(Tree, AgreesWithAReferenceInEveryOperation) {
  const char *const steps_variable = std::getenv("VYX_TREE_STEPS");
  const int steps = steps_variable ? std::atoi(steps_variable) : 4'000;
  for (const size_t size : {2, 3, 4, 5, 9, 64}) {
    SCOPED_TRACE(size);
    OtmTreeHdr *tree = own(otm_CreateTree(0, size, compareKeys, size));
    ReferenceTree model;
    std::mt19937 random(static_cast<unsigned>(size));
    // The range grows with the size, from 17 keys for 2 bytes to 513 for 64, so there are crowded
    // trees with many duplicates as well as larger ones whose keys need both bytes.
    const int keys = 1 + static_cast<int>(size) * 8;
    const auto anyObject = [&] {
      std::string bytes(size, '\0');
      for (char &byte : bytes) byte = static_cast<char>(random());
      const int key = static_cast<int>(random() % keys);
      bytes[0] = static_cast<char>(key & 0xff);
      bytes[1] = static_cast<char>(key >> 8);
      return bytes;
    };
    for (int step = 0; step < steps && !HasFailure(); ++step) {
      const std::string object = anyObject();
      const int key = keyOf(object.data());
      const int options = random() % 2 ? OTM_DESCENDING : 0;
      switch (random() % 10) {
        case 0:
        case 1:
        case 2: {
          void *stored = otm_AddObject(0, tree, object.data());
          ASSERT_EQ(model.add(object, stored), stored);
          break;
        }
        case 3:
        case 4: {
          // By a key of its own, or by the stored object itself.
          void *stored = model.get(key, OTM_QUIET);
          // The lookup was made in the model only, to find the stored address, and has changed its
          // current object. This takes it back from the tree, which agreed with the model after
          // the last step.
          model.current = tree->current ? tree->current->object : nullptr;
          // Passing the stored object means that the key lies inside the node being removed, so
          // the tree must not read it after giving the node up.
          ASSERT_EQ(otm_RemoveObject(0, tree, stored && random() % 2 ? stored : object.data()),
                    model.remove(key));
          break;
        }
        case 5: {
          const int quiet = static_cast<int>(random() % 2);
          ASSERT_EQ(otm_GetObject(quiet, tree, object.data()), model.get(key, quiet));
          break;
        }
        case 6:
        case 7: ASSERT_EQ(otm_CycleTree(options, tree), model.step(options)); break;
        case 8: {
          std::string expected;
          // In ascending key order, which the copy has to reproduce along with the option word.
          for (const auto &[each, entry] : model.entries) expected += entry.bytes;
          OtmTreeHdr *copy = own(otm_CopyTree(0, tree));
          ASSERT_NE(copy, nullptr);
          EXPECT_EQ(copy->option_word, size);
          EXPECT_EQ(bytesOfTree(copy), expected);
          // The descending read below is the last call to touch the tree in this case. It runs a
          // full cycle, which ends on the smallest object.
          model.cycle = 0;
          if (!model.entries.empty()) model.current = model.entries.begin()->second.stored;
          std::string descending;
          for (auto each = model.entries.rbegin(); each != model.entries.rend(); ++each) {
            descending += each->second.bytes;
          }
          EXPECT_EQ(bytesOfTree(tree, OTM_DESCENDING), descending);
          break;
        }
        default: {
          std::map<int, std::string> other;
          OtmTreeHdr *b = own(otm_CreateTree(0, size, compareKeys, 0));
          for (int i = static_cast<int>(random() % 12); i > 0; --i) {
            const std::string each = anyObject();
            // `try_emplace` keeps the first object of a key, as the tree does.
            other.try_emplace(keyOf(each.data()), each);
            otm_AddObject(0, b, each.data());
          }
          const char type = static_cast<char>(random() % 3 + 1);
          // In either order: the tree of the harness may be the second, which is only cycled.
          const bool second = random() % 2;
          std::map<int, std::string> mine;
          for (const auto &[each, entry] : model.entries) mine.emplace(each, entry.bytes);
          const std::map<int, std::string> &a = second ? other : mine;
          const std::map<int, std::string> &b_objects = second ? mine : other;
          std::map<int, std::string> expected;
          for (const auto &[each, bytes] : a) {
            const bool in_b = b_objects.contains(each);
            // Where both trees have a key, a union keeps the bytes of the first tree, because
            // `emplace` below does not replace them.
            if (type == OTM_UNION || (type == OTM_DIFFERENCE && !in_b))
              expected.emplace(each, bytes);
          }
          for (const auto &[each, bytes] : b_objects) {
            const bool in_a = a.contains(each);
            // For a difference this takes the keys that the first tree lacks, for an intersection
            // those that it has. The objects of an intersection therefore carry the bytes of the
            // second tree.
            if (type == OTM_UNION || (type == OTM_DIFFERENCE) != in_a)
              expected.emplace(each, bytes);
          }
          // If either side is empty, the result is a copy of the other for every type, even an
          // intersection.
          if (a.empty()) expected = b_objects;
          if (b_objects.empty()) expected = a;
          OtmTreeHdr *merged =
              own(second ? otm_MergeTree(0, b, tree, type) : otm_MergeTree(0, tree, b, type));
          ASSERT_NE(merged, nullptr);
          // The merged tree must be balanced too, not merely hold the right objects.
          checkedHeight(merged->root);
          std::string bytes;
          for (const auto &[each, entry] : expected) bytes += entry;
          EXPECT_EQ(bytesOfTree(merged), bytes) << int{type};
          // A merge copies its first tree by a cycle in descending order, which leaves it at its
          // smallest object, unless the second is empty and it has to be copied instead; and it
          // cycles the second to its end.
          if (!model.entries.empty() && (!second || other.empty())) {
            model.current = model.entries.begin()->second.stored;
            model.cycle = 0;
          } else if (!model.entries.empty() && !a.empty()) {
            model.current = model.entries.rbegin()->second.stored;
            model.cycle = 0;
          }
        }
      }
      expectAgrees(tree, model);
      ASSERT_EQ(takeErrors(), std::exchange(model.errors, {})) << "step " << step;
    }
  }
}

TEST_F(Tree, ChangesRestartTheCycleAndFailuresDoNot) {
  OtmTreeHdr *tree = treeOf({2, 1, 3});
  EXPECT_THAT(contents(tree, OTM_DESCENDING), ElementsAre(3, 2, 1));

  const int absent = 9;
  // The first step goes to 1. The failed removal does not disturb the cycle, so the next gives 2;
  // adding 9 restarts it at 1.
  otm_CycleTree(0, tree);
  EXPECT_EQ(otm_RemoveObject(0, tree, &absent), OTM_NOTFOUND);
  EXPECT_EQ(*static_cast<int *>(otm_CycleTree(0, tree)), 2);
  otm_AddObject(0, tree, &absent);
  EXPECT_EQ(*static_cast<int *>(otm_CycleTree(0, tree)), 1);
  EXPECT_THAT(takeErrors(), ElementsAre(OTM_NOTFOUND));
}

TEST_F(Tree, MergesAsSets) {
  OtmTreeHdr *a = treeOf({1, 2, 3});
  OtmTreeHdr *b = treeOf({3, 4});
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_DIFFERENCE))), ElementsAre(1, 2, 4));
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_UNION))), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, b, OTM_INTERSECTION))), ElementsAre(3));
  // The same tree on both sides: each key is in both, so nothing is left, and the result is an
  // empty tree where a list merge would give null.
  EXPECT_THAT(contents(own(otm_MergeTree(0, a, a, OTM_DIFFERENCE))), IsEmpty());
  // A null tree counts as an empty one, so the other is copied.
  EXPECT_THAT(contents(own(otm_MergeTree(0, nullptr, b, OTM_INTERSECTION))), ElementsAre(3, 4));
  EXPECT_EQ(own(otm_CopyTree(0, a))->option_word, 77u);
  // An unknown type gives null and records no error.
  EXPECT_EQ(otm_MergeTree(0, a, b, 4), nullptr);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Tree, ReportsBadArguments) {
  const int key = 5;
  EXPECT_EQ(otm_CreateTree(0, 0, compareInts, 0), nullptr);
  EXPECT_EQ(otm_CreateTree(0, 4, nullptr, 0), nullptr);
  EXPECT_EQ(otm_GetObject(0, treeOf({1}), &key), nullptr);
  // Same object size but a different comparison function: two orders cannot be merged, so the call
  // is refused.
  EXPECT_EQ(otm_MergeTree(0, treeOf({1}), treeOf({2}, mpm__Compare), OTM_UNION), nullptr);
  // Like every other pointer that these functions take, a missing count is reported.
  EXPECT_EQ(otm_GetArray(0, treeOf({1}), nullptr), nullptr);
  // Starts at -1 to show that the count is set to 0 even though the call fails.
  int32_t count = -1;
  EXPECT_EQ(otm_GetArray(0, nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(takeErrors(), ElementsAre(OTM_INVALIDSIZE, OTM_NULLPOINTER, OTM_NOTFOUND,
                                        OTM_FUNCTIONNOTEQ, OTM_NULLPOINTER, OTM_NULLPOINTER));
}

}  // namespace
}  // namespace vyx::testkit
