// The mappings that copy or ignore an entity of any type. The copy itself, map__GenericCopy(),
// lives beside the processing of outputs, which it runs on every entity.

#include "ddf/current.h"
#include "map/internal.h"
#include "map/output.h"
#include "mda/store/model.h"
#include "support/text.h"

namespace vyx::map {
namespace {

constexpr size_t kMaxTypeNameLength = 119;

struct GenericKind {
  int option;
  const char *suffix;
  int32_t target_tf;
  MapCallback callback;
};

constexpr GenericKind kGenericKinds[] = {
    {MAP_GENERIC_COPY, " copy", DDF_ANY_TF, map__GenericCopy},
    {MAP_GENERIC_IGNORE, " ignore", DDF_NO_TF, map__GenericIgnore},
};

int defineGeneric(MapTableRec *table, DdfRecord *ddf, int tfi, const GenericKind &kind) {
  const std::string_view type_name = ddf->ent_names[tfi];
  if (type_name.size() > kMaxTypeNameLength) {
    return VYX_MAP_INTERNAL_ERROR(map_DefineGenericMappings);
  }
  Text name;
  if (!name.append(type_name).append(kind.suffix).ok()) return fail(MAP_MALLOC_ERR);
  return map_DefineMapping(MAP_GENERIC | MAP_GENERAL | MAP_TRANSIENT, table, name.c_str(), ddf,
                           ddf->typeforms[tfi], ddf, kind.target_tf, kind.callback);
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_DefineGenericMappings(int options, MapTableRec *table, DdfRecord *ddf) {
  const ddf::ScopedCurrent current(ddf);
  if (ddf->n_entities <= 0 || !ddf->typeforms) {
    return VYX_MAP_INTERNAL_ERROR(map_DefineGenericMappings);
  }
  for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
    for (const GenericKind &kind : kGenericKinds) {
      if (!(options & kind.option)) continue;
      if (const int status = defineGeneric(table, ddf, tfi, kind)) return status;
    }
  }
  return 0;
}

int map__GenericIgnore(db_ptr /*entity*/, MapInfo * /*info*/) { return 0; }
