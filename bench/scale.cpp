// How time grows with the work, and what a large swapping model keeps in memory.

#include <malloc.h>

#include <cstring>
#include <random>

#include "bench/comparison.h"
#include "bench/fixture.h"

namespace vyx::bench {
namespace {

// growth() calls this with ten times the count, and with the count itself for the tenth. The
// braces fix the order, so the parts exist before they are read.
Measures createAndReadInOrder(int count) {
  Model model;
  return {secondsFor([&] { model.createParts(count); }),
          secondsFor([&] { model.readParts(count); })};
}

Measures copyAndDeleteChain(int count) {
  Model source;
  const Model target;
  source.createParts(count);

  void *head = nullptr;
  void *copy = nullptr;
  // Each part refers to the one before it, so the last one is the head from which the whole chain
  // can be reached.
  require(mda_LockEntity(0, source.entity(count), &head));
  const double copying = secondsFor(
      [&] { require(mda_CopyEntity2(MDA_COPY_REGISTER, target.number(), nullptr, head, &copy)); });
  require(mda_UnlockEntity(0, source.entity(count)));
  check(target.liveCount() == count);

  // The deletion has to come after the copy, since it empties the source.
  const double deleting =
      secondsFor([&] { require(mda_DeepDeleteEntity(0, source.entity(count))); });
  check(source.liveCount() == 0);
  return {copying, deleting};
}

Measures swapManyStrings(int count) {
  const Model model;
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  // Looks at `image` afresh on each use, because locking the entity again after the swap sets it
  // anew. A pointer kept from before could be stale.
  const auto catalogue = [&] { return static_cast<Catalogue *>(image); };
  const double seconds = secondsFor([&] {
    require(mda_AllocateEntity2(0, model.number(), Catalogue::kTf, &image, &entity));
    catalogue()->count = count;
    require(mda_MallocArray(0, image, sizeof(char *),
                            reinterpret_cast<void **>(&catalogue()->names), 1, count));
    for (int i = 0; i < count; ++i) {
      require(mda_Strdup(0, image, PartData(i).name, &catalogue()->names[i]));
    }
    require(mda_UnlockEntity(MDA_MODIFIED, entity));
    // The entity is unlocked before it is swapped out, and the lock that follows has to bring all
    // its strings back. The time thus covers building, writing and reading.
    require(mda__SwapToDisk(0, entity));
    require(mda_LockEntity(0, entity, &image));
  });
  for (int i = 0; i < count; ++i) check(std::strcmp(catalogue()->names[i], PartData(i).name) == 0);
  return {seconds};
}

// The generator is passed by reference, so a second call goes on with new sizes instead of
// repeating those of the first.
void createMixedSizes(const Model &model, int count, std::mt19937 &random) {
  constexpr size_t kLongestName = 500;
  for (int i = 0; i < count; ++i) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    require(mda_AllocateEntity2(0, model.number(), Part::kTf, &image, &entity));
    // Sizes run from 1 to 500 bytes; adding 1 rules out an empty allocation. The contents do not
    // matter here and are not set.
    require(mda_Malloc(0, image, 1 + random() % kLongestName,
                       reinterpret_cast<void **>(&static_cast<Part *>(image)->name)));
    require(mda_UnlockEntity(MDA_MODIFIED, entity));
  }
}

/// Deleting every other entity leaves slots that cannot merge. The small ones gather at the front,
/// where a first fit that walked the list would pass them again and again.
Measures refillFragmentedFile(int count) {
  const Model model;
  std::mt19937 random;
  createMixedSizes(model, count, random);
  const double seconds = secondsFor([&] {
    // For a count of 10 this deletes 2, 4, 6, 8 and 10, and five new entities follow, so the live
    // count is 10 again. An odd count works out too, as count / 2 rounds down.
    for (int number = 2; number <= count; number += 2) {
      require(mda__FreePtr(0, model.entity(number)));
    }
    createMixedSizes(model, count / 2, random);
  });
  check(model.liveCount() == count);
  return {seconds};
}

double heapMegabytes() {
  const auto heap = mallinfo2();
  // Large blocks that malloc maps on their own are counted in `hblkhd` and not in `uordblks`, so
  // both are needed.
  return static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6;
}

/// Megabytes for each million entities are bytes for each entity.
Comparison memory(const std::string &name, const Target &target, bool back_pointers) {
  const auto megabytes = [back_pointers](int count) -> Measures {
    const double before = heapMegabytes();
    Model model(0, back_pointers);
    model.createParts(10 * count);
    // The model is still alive when the heap is measured the second time, so the difference is
    // what it holds for all its parts.
    return {heapMegabytes() - before};
  };
  // A count of 1,000,000 gives 10 million parts, so 480 MB would come to a ratio of 48 bytes for
  // each.
  const auto millions = [](int count) -> Measures { return {10 * count / 1e6}; };
  return {Table::kMemory, "memory/" + name, {target}, megabytes, millions};
}

}  // namespace

// Linear work gives a growth ratio of about 10. Sorting-like work from 100,000 to 1,000,000 gives
// about 10 * 6 / 5 = 12, still under the limit of 13, while quadratic work would give about 100.
std::vector<Comparison> scaleComparisons() {
  return {
      growth("entities", {"create ten million", "read ten million in order"}, createAndReadInOrder,
             10),
      growth("chain", {"deep copy of a chain", "deep deletion of a chain"}, copyAndDeleteChain),
      growth("strings", {"swap one entity with many strings"}, swapManyStrings),
      growth("fragments", {"delete and create in a fragmented file"}, refillFragmentedFile),
      memory("plain", {"without back pointers", 48}, false),
      memory("back_pointers", {"with back pointers and one parent each", 64}, true),
  };
}

}  // namespace vyx::bench
