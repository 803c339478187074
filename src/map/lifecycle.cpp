// The module's start-up and shut-down.

#include "map/deletion.h"
#include "map/internal.h"
#include "support/compare.h"

using namespace vyx;
using namespace vyx::map;

int map_Initialize(int options) {
  map_Terminate(options);
  installMessages();
  MAP__TRACE_FILE = stdout;
  map__Parameters = otm_CreateTree(0, sizeof(MapParamDef), compareLeading<int32_t>, 0);
  return map__Parameters ? growDeletionStack() : fail(MAP_TREE_ERR);
}

int map_Terminate(int /*options*/) {
  freeDeletionStack();
  otm_DeleteTree(0, std::exchange(map__Parameters, nullptr));
  return 0;
}
