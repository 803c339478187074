// What dispatch adds to the copying that it brings about.

#include "bench/comparison.h"
#include "bench/fixture.h"

namespace vyx::bench {
namespace {

/// The parts refer to nothing, since a copy takes along all that it reaches.
template <typename CopyAll>
Measures timeCopying(int count, CopyAll copy_all) {
  Model source;
  const Model target;
  source.createParts(count, Links::kNone);
  const double seconds = secondsFor([&] { copy_all(source, target); });
  // The count shows that nothing was lost or copied twice. readParts() then shows that each copy
  // got the number of its source, which holds because both ways of copying go through the parts in
  // order.
  check(target.liveCount() == count);
  target.readParts(count);
  return {seconds};
}

// Setting up and deleting the table count towards the time, but are done once for all parts.
void dispatchAll(const Model &source, const Model &target) {
  MapInfo info = {};
  require(map_InitMapInfo(0, &info));
  require(map_CreateTable(0, &info.table));
  require(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, schema()));
  require(map_EnableMapping(0, info.table, "part copy", MAP_MODEL, target.number(), MAP_COMMIT,
                            MAP_END));
  // Both loops take the numbers from 1 to the live count, so the source must have no gaps from
  // deleted parts.
  for (int number = 1; number <= source.liveCount(); ++number) {
    require(map_DispatchEntity(source.entity(number), &info));
  }
  require(map_DeleteTable(0, info.table));
}

void copyAllByHand(const Model &source, const Model &target) {
  for (int number = 1; number <= source.liveCount(); ++number) {
    void *image = nullptr;
    void *copy = nullptr;
    db_ptr created = MDA_NULL_PTR;
    // The lock lasts until the copy is finished, since `image` is what mda_CopyEntity2() reads
    // from.
    require(mda_LockEntity(0, source.entity(number), &image));
    require(mda_CopyEntity2(0, target.number(), nullptr, image, &copy));
    require(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created));
    require(mda_UnlockEntity(0, source.entity(number)));
  }
}

}  // namespace

std::vector<Comparison> mappingComparisons() {
  return {{Table::kSpeed,
           "speed/mapping",
           {{"dispatch through the generic copy / a hand-written loop", 1.05}},
           [](int count) { return timeCopying(count, dispatchAll); },
           [](int count) { return timeCopying(count, copyAllByHand); }}};
}

}  // namespace vyx::bench
