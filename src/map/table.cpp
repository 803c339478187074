// Making and freeing a mapping table.

#include "map/internal.h"
#include "olm/list.h"
#include "support/compare.h"

namespace vyx::map {
namespace {

int compareNames(const void *a, const void *b) {
  return std::strcmp(load<const char *>(a), load<const char *>(b));
}

/// Deletes a tree together with what its objects point to.
template <typename T>
void deleteTree(OtmTreeHdr *tree, void (*free_contents)(const T &)) {
  forEachObject<T>(tree, [&](const T &object) {
    free_contents(object);
    return 0;
  });
  otm_DeleteTree(0, tree);
}

}  // namespace

int compareDtfs(const void *a, const void *b) {
  if (const int order = compareLeading<uintptr_t>(a, b)) return order;
  return threeWay(static_cast<const DdfDtf *>(a)->tf, static_cast<const DdfDtf *>(b)->tf);
}

void freeNames(const MapDefinition &mapping) {
  for (int i = 0; mapping.names && i < mapping.count; ++i) std::free(mapping.names[i]);
  std::free(mapping.names);
  std::free(mapping.name);
}

void freeOperations(const MapDtfEntry &entry) {
  for (const auto &operation : olm::Objects<MapOperation>(entry.operations)) {
    std::free(operation.params);
  }
  olm_DeleteList(0, entry.operations);
}

}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_CreateTable(int /*options*/, MapTableRec **table) {
  *table = nullptr;
  auto record = allocate<MapTableRec>();
  if (!record) return fail(MAP_MALLOC_ERR);
  otm::OwnedTree definitions(otm_CreateTree(0, sizeof(MapDefinition), compareNames, 0));
  if (!definitions) return fail(MAP_TREE_ERR);
  otm::OwnedTree enabled(otm_CreateTree(0, sizeof(MapDtfEntry), compareDtfs, 0));
  if (!enabled) return fail(MAP_TREE_ERR);

  *record = {definitions.release(), enabled.release()};
  *table = record.release();
  return 0;
}

int map_DeleteTable(int /*options*/, MapTableRec *table) {
  if (!table) return 0;
  deleteTree(table->definitions, freeNames);
  deleteTree(table->enabled, freeOperations);
  std::free(table);
  return 0;
}
