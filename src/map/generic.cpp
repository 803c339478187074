// The mappings that copy or ignore an entity of any type.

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

/// The live copy that a tracking table, which may be null, records for an entity; else null.
db_ptr trackedCopy(MdaAppData *tracking, db_ptr entity) {
  db_ptr copy = MDA_NULL_PTR;
  const bool recorded = tracking && mda_ReadAppData(tracking, entity, &copy) == 0;
  return recorded && mda::findLiveEntry(copy) ? copy : MDA_NULL_PTR;
}

void track(MdaAppData *tracking, db_ptr entity, db_ptr copy) {
  if (tracking) mda_WriteAppData(tracking, entity, &copy);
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

int map__GenericCopy(db_ptr entity, MapInfo *info) {
  db_ptr copy = trackedCopy(info->tracking, entity);
  if (!copy) {
    mda__EntityTrackingData = nullptr;  // Whatever the client had set ends with this copy.
    if (const int status = copyInto(info->model, entity, info->tracking, &copy)) return status;
    track(info->tracking, entity, copy);
  }
  const int result = processEntity(0, copy, info);
  // The number of a deleted copy is about to name some other entity.
  if (info->tracking && !mda::findLiveEntry(copy)) track(info->tracking, entity, MDA_NULL_PTR);
  return result;
}

int map__GenericIgnore(db_ptr /*entity*/, MapInfo * /*info*/) { return 0; }
