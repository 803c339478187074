// The mapping file. It works on a table with every kind of mapping and parameter; whatever it has
// defined and enabled, even if it then fails, is dumped and has entities dispatched through it.

#include "fuzz/harness.h"
#include "fuzz/models.h"
#include "testkit/sample_schema.h"

namespace vyx::fuzz {
namespace {

using testkit::sample::Composite;
using testkit::sample::Empty;
using testkit::sample::Label;
using testkit::sample::Point;

/// Any message may name a parameter. These stand in the order of the parameter types.
constexpr int kParameters[] = {MPM_INFO, MPM_STATUS, MPM_WARNING, MPM_ERROR};

/// Ends the mappings that feed themselves.
int outputs_left = 0;

// The status is dropped: entity starts as MDA_NULL_PTR, and both callers take a null result to
// mean there is nothing to pass on.
db_ptr create(int32_t model, int32_t tf) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  mda_AllocateEntity2(MDA_LEAVE_UNLOCKED | MDA_DEFAULT_FIELDS, model, tf, &image, &entity);
  return entity;
}

template <int32_t kTf>
int produce(db_ptr entity, MapInfo *info) {
  for (const int id : kParameters) {
    double value = 0;
    REQUIRE(map_GetParameter(MAP_USE_DEFAULT, info->operation, id, &value) == 0);
  }
  // The output is fed back into the mappings, so a chain can recurse through here. With
  // outputs_left at 16, the seventeenth call creates nothing and returns 0, which ends the chain.
  const db_ptr output = outputs_left-- > 0 ? create(MDA_PTR_MODEL(entity), kTf) : MDA_NULL_PTR;
  return output ? map_ProcessEntity(0, output, info) : 0;
}

// Odd entity numbers go to "move" and even ones to "mark", the two names that the "either" mapping
// lists as its choices.
int choose(db_ptr entity, MapInfo *info) {
  return map_InvokeMapping(MDA_PTR_NUMBER(entity) % 2 ? "move" : "mark", entity, info);
}

void defineParameters() {
  // Static storage keeps the addresses handed over below valid after the return. It also keeps
  // values from one input to the next, hence the reset to zero.
  static int32_t integers[3];
  static double real;
  void *const defaults[] = {&integers[0], &real, &integers[1], &integers[2]};
  real = integers[0] = integers[1] = integers[2] = 0;
  for (const int type : {MAP_LONG, MAP_DOUBLE, MAP_MSGNAME, MAP_BOOL}) {
    // The type is also the index, so the address of real must stay in the slot that MAP_DOUBLE
    // selects.
    REQUIRE(map__DefineParameter(0, kParameters[type], type, defaults[type]) == 0);
  }
}

MapTableRec *defineMappings(DdfRecord *ddf) {
  MapTableRec *table = nullptr;
  REQUIRE(map_CreateTable(0, &table) == 0);
  const auto define = [&](int options, const char *name, int from, int to, MapCallback callback) {
    REQUIRE(map_DefineMapping(options, table, name, ddf, from, ddf, to, callback) == 0);
  };
  // Some of these can feed themselves: "move" turns a Point into a Point, while "mark" and "place"
  // lead from Point to Label and back. The count in outputs_left stops such loops.
  define(MAP_GENERAL, "move", Point::kTf, Point::kTf, produce<Point::kTf>);
  define(MAP_GENERAL, "mark", Point::kTf, Label::kTf, produce<Label::kTf>);
  define(MAP_GENERAL | MAP_TRANSIENT, "place", Label::kTf, Point::kTf, produce<Point::kTf>);
  define(MAP_GENERAL, "forms", DDF_MAKE_TF(2, DDF_ANY_FORM), Empty::kTf, produce<Empty::kTf>);
  define(MAP_GENERAL, "split", Composite::kTf, DDF_ANY_TF, produce<Point::kTf>);
  define(MAP_GENERAL, "improved", DDF_ANY_TF, Label::kTf, produce<Label::kTf>);
  define(0, "drop", Empty::kTf, DDF_ANY_TF, map__GenericIgnore);
  REQUIRE(map_DefineMappingList(MAP_STRARGS, table, "both", "'mark', 'place'") == 0);
  REQUIRE(map_DefineConditionalMapping(MAP_STRARGS, table, "either", ddf, Point::kTf, choose,
                                       "'move', 'mark'") == 0);
  REQUIRE(map_DefineGenericMappings(MAP_GENERIC_COPY, table, ddf) == 0);
  return table;
}

void dispatchEntities(MapTableRec *table, int32_t source) {
  // Point comes twice, giving choose() a second entity number that may differ in parity.
  for (const int32_t tf : {Point::kTf, Point::kTf, Label::kTf, Composite::kTf, Empty::kTf}) {
    MapInfo info = {};
    map_InitMapInfo(0, &info);
    info.table = table;
    if (const db_ptr entity = create(source, tf)) map_DispatchEntity(entity, &info);
    // Must hold whether the dispatch succeeded, failed or was skipped, as its status is ignored.
    REQUIRE(map__del_list.count == 0);
  }
}

}  // namespace

void exercise(std::string_view input) {
  DdfRecord *const ddf = testkit::sample::ddf();
  const int32_t source = newModel(MDA_MEMORY_ONLY, ddf, "source");
  const int32_t target = newModel(MDA_MEMORY_ONLY, ddf, "target");
  defineParameters();
  MapTableRec *const table = defineMappings(ddf);

  const int status = map_LoadMapFile(MAP_LOAD_ENV, inputFile(input).c_str(), table);
  REQUIRE_GIVEN_MEMORY((status == 0) == (mpm__LastError == 0));

  // Each of these takes far longer than all the rest, so an input gets at most one.
  const size_t extra = std::hash<std::string_view>()(input) % 16;
  if (extra == 0) map_DbgDumpTable(0, table);
  if (extra == 1) map_DbgDumpEnv(0, table);
  map_DbgSetTracing(extra == 2 ? 2 : 0);
  // The larger figure leaves a self-feeding mapping room to reach MAP_MAX_DEPTH; otherwise 16
  // outputs are shared by all five dispatched entities.
  outputs_left = extra == 3 ? 2 * MAP_MAX_DEPTH : 16;
  dispatchEntities(table, source);
  REQUIRE_GIVEN_MEMORY(readEntities(target));
  map_DeleteTable(0, table);
}

}  // namespace vyx::fuzz
