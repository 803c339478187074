// Copies between an entity's blocks and object lists or trees, of every size of object: what goes
// out comes back in order, and the container stays the client's, whole and usable.

#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;
using Bytes = std::vector<unsigned char>;

// The generator is taken by reference, so each call moves the sequence on; only the low eight bits
// of each draw are kept.
Bytes randomBytes(std::mt19937 &random, size_t size) {
  Bytes bytes(size);
  for (unsigned char &byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// Flattens the list into one byte string, so that order and content are compared at once. The
// count starts at -1, which no list holds, so a call that left it unwritten would fail the check.
// The array belongs to the caller and goes back through free; for an empty list the copy is empty
// even if the array is null.
Bytes listed(OlmListHdr *list) {
  int32_t count = -1;
  void *array = olm_GetArray(0, list, &count);
  EXPECT_EQ(count, list->count);
  const auto *bytes = static_cast<unsigned char *>(array);
  Bytes copy(bytes, bytes + static_cast<size_t>(count) * list->object_size);
  std::free(array);
  return copy;
}

// Does for a tree what listed() does for a list; the options go on to otm_GetArray, so the same
// helper also reads in descending order.
Bytes treed(OtmTreeHdr *tree, int options = 0) {
  int32_t count = -1;
  void *array = otm_GetArray(options, tree, &count);
  EXPECT_EQ(count, tree->count);
  const auto *bytes = static_cast<unsigned char *>(array);
  Bytes copy(bytes, bytes + static_cast<size_t>(count) * tree->object_size);
  std::free(array);
  return copy;
}

/// The bytes of an entity's block of unsized integers, which may be longer by its rounding.
Bytes extrasOf(db_ptr entity, size_t size) {
  const Locked<Arrays> e(entity);
  // An entity given no bytes must have no block at all, not an empty one.
  if (size == 0) {
    EXPECT_EQ(e->extras, nullptr);
    return {};
  }
  // Only the first `size` bytes are compared, because bytes behind them may come from the
  // rounding.
  const auto *bytes = reinterpret_cast<unsigned char *>(e->extras);
  return {bytes, bytes + size};
}

class ContainerCopies : public ModelTest {
 protected:
  // A fixed seed, and a fresh fixture for each test, so a failure repeats with the same data.
  std::mt19937 random_{11};
};

TEST_F(ContainerCopies, OfAListComeBackInOrderAndLeaveTheList) {
  // Many of these sizes are no multiple of the four bytes of an extras element, so the copy must
  // count in bytes of the object.
  constexpr int kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 24, 33, 100, 1000};
  constexpr int kCounts[] = {0, 1, 2, 3, 7, 64, 300};
  for (const int size : kSizes) {
    for (const int count : kCounts) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", count " << count);
      // From 1 to 6, which the counts 7, 64 and 300 always exceed.
      const int per_block = 1 + static_cast<int>(random_() % 6);
      OlmListHdr *list = olm_CreateList(0, static_cast<size_t>(size), per_block, nullptr);
      const Bytes data = randomBytes(random_, static_cast<size_t>(size) * count);
      // In two parts, the second appended behind the first.
      const int first = count / 3;
      // With count 7 the first call adds 2 objects and the second 5, read from byte 2 * size on.
      // With counts 1 and 2 the first part is empty.
      ASSERT_EQ(mda_CopyToOList(0, list, first, data.data()), 0);
      ASSERT_EQ(mda_CopyToOList(0, list, count - first, data.data() + size * first), 0);
      // Zero objects need no source: null is accepted and the count checked next stays the same.
      ASSERT_EQ(mda_CopyToOList(0, list, 0, nullptr), 0);
      ASSERT_EQ(list->count, count);
      EXPECT_EQ(listed(list), data);

      // The ASSERT inside this function leaves only the function, not the test, so the checks
      // behind it still run.
      const db_ptr entity = create<Arrays>(model, [&](Arrays &e) {
        int32_t copied = -1;
        ASSERT_EQ(mda_CopyFromOList(0, &e, list, &copied, slotOf(e.extras)), 0);
        EXPECT_EQ(copied, count);
        EXPECT_EQ(e.extras == nullptr, count == 0);
      });
      flushCache(model);
      EXPECT_EQ(extrasOf(entity, data.size()), data);

      // The list is as it was, and goes on working.
      EXPECT_EQ(listed(list), data);
      if (count > 0) {
        // The cycling position is set back by hand, so that olm_CycleList must hand out the first
        // object.
        list->cycle = 0;
        EXPECT_EQ(std::memcmp(olm_CycleList(0, list), data.data(), size), 0);
        ASSERT_EQ(olm_RemoveObject(0, list, OLM_FIRST), 0);
        EXPECT_EQ(listed(list), Bytes(data.begin() + size, data.end()));
      }
      // With count 0 there is no data to point at, so asking for one object must be refused; in
      // the other cases the list still takes one more.
      ASSERT_EQ(mda_CopyToOList(0, list, 1, data.data()), data.empty() ? OLM_NULLPOINTER : 0);
      olm_DeleteList(0, list);
    }
  }
  // Each size meets the count 0 once, so there is one refusal per size, 14 in all, and no other
  // error.
  EXPECT_EQ(takeErrors(), std::vector<int>(std::size(kSizes), OLM_NULLPOINTER));
}

TEST_F(ContainerCopies, OfATreeComeBackInAscendingOrderOnceForEachKey) {
  // No size is below 8, because each object starts with its eight-byte key.
  constexpr int kSizes[] = {8, 9, 12, 16, 24, 100};
  constexpr int kCounts[] = {0, 1, 2, 3, 9, 200};
  constexpr int64_t kEdges[] = {std::numeric_limits<int64_t>::min(), -1, 0, 1,
                                std::numeric_limits<int64_t>::max()};
  for (const int size : kSizes) {
    for (const int count : kCounts) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", count " << count);
      Bytes data = randomBytes(random_, static_cast<size_t>(size) * count);
      // Keys from a narrow range repeat; the edges come among them.
      std::vector<int64_t> keys(count);
      for (int i = 0; i < count; ++i) {
        // Objects 3, 7, 11 and so on take an edge, the others a key from -32 to 31. At count 200
        // that is 150 draws from 64 values, so repeats are certain.
        keys[i] = i % 4 == 3 ? kEdges[random_() % std::size(kEdges)]
                             : static_cast<int64_t>(random_() % 64) - 32;
        // The bytes behind the key stay random, which tells objects of equal key apart in sizes
        // above 8. The key is copied by memcpy because at size 9 it lies unaligned.
        std::memcpy(data.data() + size * i, &keys[i], sizeof keys[i]);
      }
      // What the tree keeps: the first object of each key, in ascending order.
      std::vector<std::pair<int64_t, int>> firsts;
      // Going backwards puts the earliest object of a key last in its group once the stable sort
      // is done. Keys 5, 3, 5 sort to (3,1), (5,2), (5,0); the loop below skips (5,2) since its
      // successor has the same key, and keeps objects 1 and 0.
      for (int i = count - 1; i >= 0; --i) firsts.emplace_back(keys[i], i);
      std::ranges::stable_sort(firsts, {}, &std::pair<int64_t, int>::first);
      Bytes expected;
      for (size_t i = 0; i < firsts.size(); ++i) {
        if (i + 1 < firsts.size() && firsts[i + 1].first == firsts[i].first) continue;
        const auto object = data.begin() + size * firsts[i].second;
        expected.insert(expected.end(), object, object + size);
      }

      OtmTreeHdr *tree = otm_CreateTree(0, static_cast<size_t>(size), mda_CompPTRs, 0);
      ASSERT_EQ(mda_CopyToOTree(0, tree, count, data.data()), 0);
      // The second time every key is already there; that is no error and must not replace what the
      // tree holds.
      ASSERT_EQ(mda_CopyToOTree(0, tree, count, data.data()), 0);
      ASSERT_EQ(mda_CopyToOTree(0, tree, -1, nullptr), 0);
      EXPECT_EQ(treed(tree), expected);

      mpm__SetError(0, MDA_INVALID_ARG, MPM_ERROR);  // Earlier errors do not count.
      const db_ptr entity = create<Arrays>(model, [&](Arrays &e) {
        int32_t copied = -1;
        ASSERT_EQ(mda_CopyFromOTree(0, &e, tree, &copied, slotOf(e.extras)), 0);
        EXPECT_EQ(copied * size, std::ssize(expected));
      });
      // Just the error set by hand is left, so repeated keys reported none.
      EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_ARG));
      flushCache(model);
      EXPECT_EQ(extrasOf(entity, expected.size()), expected);

      EXPECT_EQ(treed(tree), expected);
      if (tree->count > 1) {
        const Bytes descending = treed(tree, OTM_DESCENDING);
        // Only the first descending object is compared, with the last of the ascending order.
        EXPECT_EQ(std::memcmp(descending.data(), expected.data() + expected.size() - size, size),
                  0);
      }
      otm_DeleteTree(0, tree);
    }
  }
}

TEST_F(ContainerCopies, OfNothingGiveNothing) {
  Arrays *image = nullptr;
  require(mda_MallocEntity2(0, model, Arrays::kTf, slotOf(image)));
  // The block header lies directly before the image; its `next` leads to the further blocks of the
  // image.
  const MdaMBlockHdr &head = reinterpret_cast<MdaMBlockHdr *>(image)[-1];
  OlmListHdr *list = olm_CreateList(0, sizeof(db_ptr), 1, nullptr);
  OtmTreeHdr *tree = otm_CreateTree(0, sizeof(db_ptr), mda_CompPTRs, 0);
  const db_ptr child = createPoint(model);

  OlmListHdr *one = olm_CreateList(0, sizeof(db_ptr), 1, nullptr);
  require(mda_CopyToOList(0, one, 1, &child));

  // An empty container, or none, allocates nothing, and takes away what the slot held.
  const std::function<int(int)> copies[] = {
      [&](int options) {
        return mda_CopyFromOList(options, image, list, &image->n, slotOf(image->children));
      },
      [&](int options) {
        return mda_CopyFromOList(options, image, nullptr, &image->n, slotOf(image->children));
      },
      [&](int options) {
        return mda_CopyFromOTree(options, image, tree, &image->n, slotOf(image->children));
      },
      [&](int options) {
        return mda_CopyFromOTree(options, image, nullptr, &image->n, slotOf(image->children));
      }};
  // The passes without a held array come first, as only then has no block yet been hung on the
  // image and head.next can be expected null.
  for (const bool held : {false, true}) {
    for (const int options : {0, MDA_SET_BACKPTRS}) {
      for (const auto &copy : copies) {
        if (held) {
          // Copied without MDA_SET_BACKPTRS, so the child gets no parent here, on which the check
          // near the end relies.
          require(mda_CopyFromOList(0, image, one, &image->n, slotOf(image->children)));
          ASSERT_EQ(image->children[0], child);
        }
        // Any value but 0, so that the count must really be written.
        image->n = 5;
        EXPECT_EQ(copy(options), 0);
        EXPECT_EQ(image->n, 0);
        EXPECT_EQ(image->children, nullptr);
        if (!held) {
          EXPECT_EQ(head.next, nullptr);
        }
      }
    }
  }
  olm_DeleteList(0, one);
  // A missing container is an error only if there is something to put in; with zero objects the
  // same call succeeds.
  EXPECT_EQ(mda_CopyToOList(0, nullptr, 1, &child), OLM_NULLPOINTER);
  EXPECT_EQ(mda_CopyToOTree(0, nullptr, 1, &child), OTM_NULLPOINTER);
  EXPECT_EQ(mda_CopyToOList(0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(mda_CopyToOTree(0, nullptr, 0, nullptr), 0);
  EXPECT_THAT(takeErrors(), ElementsAre(OLM_NULLPOINTER, OTM_NULLPOINTER));
  EXPECT_THAT(parentsOf(child), IsEmpty());
  olm_DeleteList(0, list);
  otm_DeleteTree(0, tree);
  mda_FreeEntity(0, image);
}

TEST_F(ContainerCopies, OrderReferencesAsSignedNumbersWhereverTheyLie) {
  // In ascending order, since the last loop compares neighbours.
  const db_ptr valid[] = {MDA_NULL_PTR, MDA_MAKE_PTR(1, 1), MDA_MAKE_PTR(1, 2), MDA_MAKE_PTR(2, 0),
                          MDA_MAKE_PTR(63, 1)};
  const db_ptr invalid[] = {std::numeric_limits<int64_t>::min(), -1, MDA_MAKE_PTR(100, 5)};
  // 19 bytes: `a` takes 1 to 8 and `b` 10 to 17. Their starts are nine bytes apart, so they are
  // never both aligned for a db_ptr.
  unsigned char buffer[2 * sizeof(db_ptr) + 3];
  const auto compare = [&](db_ptr a, db_ptr b) {
    // At odd addresses, as objects of a list of odd sizes lie.
    std::memcpy(buffer + 1, &a, sizeof a);
    std::memcpy(buffer + 2 + sizeof a, &b, sizeof b);
    return mda_CompPTRs(buffer + 1, buffer + 2 + sizeof a);
  };
  for (const db_ptr a : invalid) {
    for (const db_ptr b : valid) {
      EXPECT_EQ(compare(a, b), -1) << a << " " << b;
      EXPECT_EQ(compare(b, a), 1) << a << " " << b;
    }
  }
  for (size_t i = 0; i < std::size(valid); ++i) {
    EXPECT_EQ(compare(valid[i], valid[i]), 0);
    if (i > 0) {
      EXPECT_EQ(compare(valid[i - 1], valid[i]), -1);
    }
  }
  // The widest distance there is: a comparison by subtraction would overflow here.
  EXPECT_EQ(compare(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()), 1);
}

}  // namespace
}  // namespace vyx::testkit
