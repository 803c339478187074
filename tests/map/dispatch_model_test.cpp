// Random tables, enablings and source models, dispatched once by the engine and once by a plain
// loop that takes the documented steps one by one: both must call the same callbacks with the same
// contexts, give the same results and leave the same entities in every model.
//
// The callbacks make outputs, some with a child, pass their entity on, dispatch other entities,
// delete or renumber source entities, enable mappings, invoke alternatives and fail part of the
// way. Their choices come from a generator that both runs seed alike, so they differ only where the
// two dispatches do. VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "fixture.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kCadTypes[] = {kPoint, kLine, kArc, kCircle};
constexpr int32_t kMeshTypes[] = {kNode, kEdge};

/// What the callbacks call: the engine, or the plain loop.
struct Api {
  int (*dispatch)(db_ptr, MapInfo *);
  int (*process)(int, db_ptr, MapInfo *);
  int (*invoke)(const char *, db_ptr, MapInfo *);
};

/// The state of one run.
struct Scenario {
  Api api;
  std::mt19937 script;
  std::vector<std::string> events;
  double next_value = 0;
  int source = 0, copies = 0, target = 0;
  DdfRecord *cad = nullptr, *mesh = nullptr;
  std::vector<db_ptr> sources;  ///< In the order of their creation, dead ones among them.
  std::vector<double> values;   ///< The value of each, by which it is known.
  OlmListHdr *commit_list = nullptr;
  MapCallback app = nullptr;  ///< The application dispatcher, or null.
  int listed = 0;             ///< Entities that walks over entity lists have visited.

  /// The plain loop's record of creations: the serial of each, 0 once kept.
  uint64_t serial = 0;
  std::map<db_ptr, uint64_t> created;
  std::vector<uint64_t> begun;  ///< The serial at which each open dispatch step began.
};

Scenario *run = nullptr;

int pick(int n) { return static_cast<int>(run->script() % static_cast<uint32_t>(n)); }

double valueOf(db_ptr entity);

/// A random one of the source entities, if it still lives under its number; else null. Numbers
/// of deleted entities are handed out again in an order that the two runs need not share.
db_ptr anySource(size_t *index = nullptr) {
  const auto i = static_cast<size_t>(pick(static_cast<int>(run->sources.size())));
  if (index) *index = i;
  const db_ptr entity = run->sources[i];
  return mda_IsValidDbptr(entity) && valueOf(entity) == run->values[i] ? entity : MDA_NULL_PTR;
}

void note(const std::string &event) { run->events.push_back(event); }

double valueOf(db_ptr entity) {
  if (!mda_IsValidDbptr(entity)) return -1;
  return readItem(entity).value;
}

std::string roleOf(int model) {
  if (model == run->source) return "S";
  if (model == run->copies) return "C";
  if (model == run->target) return "T";
  return std::to_string(model);
}

std::string describe(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return "null";
  if (!mda_IsValidDbptr(entity)) return "dead";
  std::ostringstream out;
  out << roleOf(MDA_PTR_MODEL(entity)) << ":" << valueOf(entity);
  return out.str();
}

std::string dtfText(const DdfDtf &dtf) {
  std::ostringstream out;
  out << (dtf.ddf == run->cad    ? "cad"
          : dtf.ddf == run->mesh ? "mesh"
                                 : "none")
      << "/" << std::hex << dtf.tf;
  return out.str();
}

DdfDtf dtfOf(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return {nullptr, DDF_NO_TF};
  int32_t type = 0, form = 0;
  mda_ReadTypeForm(entity, &type, &form);
  return {mda__Model[MDA_PTR_MODEL(entity)].ddf, DDF_MAKE_TF(type, form)};
}

std::vector<db_ptr> entitiesOf(int model) {
  std::vector<db_ptr> entities;
  for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
    if (mda_IsValidDbptr(MDA_MAKE_PTR(model, number)))
      entities.push_back(MDA_MAKE_PTR(model, number));
  }
  return entities;
}

int32_t parentCount(db_ptr entity) {
  int32_t count = 0;
  mda_GetParentCount(0, entity, &count);
  return count;
}

/// An entity with a fresh value, which the plain loop's record of creations learns of.
db_ptr create(int model, int32_t tf, db_ptr first = MDA_NULL_PTR, db_ptr second = MDA_NULL_PTR) {
  return makeItem(model, tf, ++run->next_value, first, second);
}

int modelFor(const DdfRecord *ddf, int wanted) {
  if (wanted > 0 && mda__Model[wanted].in_use && mda__Model[wanted].ddf == ddf) return wanted;
  return ddf == run->mesh ? run->target : run->source;
}

bool isEngine(MapCallback dispatcher);

/// The context as a callback sees it, with what only one of the two runs can hold left out.
std::string contextOf(const MapInfo &info) {
  std::ostringstream out;
  out << "L" << info.level << " m" << roleOf(info.model) << " o" << dtfText(info.origin) << " p"
      << info.position << " f" << (info.flags & MAP_TRANSIENT ? "t" : "-") << " d"
      << (isEngine(info.dispatch) ? "e" : "a") << " s"
      << (isEngine(info.saved_dispatch) ? "e"
          : info.saved_dispatch         ? "a"
                                        : "-")
      << " c" << (info.chain ? dtfText(info.chain->dtf) : "-") << " out " << describe(info.output);
  return out.str();
}

// The callbacks.

int scripted(db_ptr entity, MapInfo *step) {
  const MapDefinition &mapping = *step->operation->definition;
  note("call " + std::string(mapping.name) + " " + describe(entity) + " " + contextOf(*step));
  const int actions = step->level > 5 ? 0 : pick(3);
  for (int i = 0; i < actions; ++i) {
    int status = 0;
    const int action = pick(20);
    if (action < 12) {
      DdfRecord *ddf = mapping.target.ddf ? mapping.target.ddf : run->cad;
      int32_t tf = mapping.target.tf;
      if (!mapping.target.ddf || tf == DDF_ANY_TF || pick(10) == 0) {
        tf = ddf == run->mesh ? kMeshTypes[pick(2)] : kCadTypes[pick(4)];
      }
      const int model = modelFor(ddf, step->model);
      const db_ptr child = pick(3) == 0 ? create(model, tf) : MDA_NULL_PTR;
      const db_ptr output = create(model, tf, child, pick(4) == 0 ? entity : MDA_NULL_PTR);
      if (pick(8) == 0) {
        // A source entity comes to refer to the output, which then has a parent that stays.
        const db_ptr holder = anySource();
        void *image = nullptr;
        if (holder && mda_LockEntity(0, holder, &image) == 0) {
          auto &item = *static_cast<Item *>(image);
          mda_ModifyPtr(holder, output, &item.second);
          mda_UnlockEntity(MDA_MODIFIED, holder);
          note("attached " + describe(output) + " to " + describe(holder));
        }
      }
      const int options = pick(6) == 0 ? MAP_KEEP_OUTPUT : 0;
      status = run->api.process(options, output, step);
      note("processed " + describe(output) + " " + std::to_string(status));
    } else if (action < 14) {
      status = run->api.process(0, entity, step);
      note("passed " + std::to_string(status));
    } else if (action == 14 && step->level < 3) {
      MapInfo fresh;
      map_InitMapInfo(0, &fresh);
      fresh.table = step->table;
      fresh.commit_list = step->commit_list;
      fresh.tracking = step->tracking;
      fresh.dispatch = run->app ? run->app : run->api.dispatch;
      const db_ptr other = anySource();
      status = other ? run->api.dispatch(other, &fresh) : 0;
      note("nested " + describe(other) + " " + std::to_string(status) + " " +
           describe(fresh.output));
    } else if (action == 15) {
      // Only where back pointers say that nothing refers to it, so that no reference dangles.
      const db_ptr victim = anySource();
      int32_t parents = 1;
      if (victim && mda__Model[run->source].want_backptrs) mda_GetParentCount(0, victim, &parents);
      if (parents == 0) {
        note("delete " + describe(victim));
        mda__FreePtr(0, victim);
      }
    } else if (action == 16) {
      size_t index = 0;
      const db_ptr victim = anySource(&index);
      int32_t parents = 1;
      if (victim && mda__Model[run->source].want_backptrs) mda_GetParentCount(0, victim, &parents);
      db_ptr fresh = MDA_NULL_PTR;
      if (parents == 0 && mda_ReserveEntity2(0, run->source, &fresh) == 0) {
        note("renumber " + describe(victim));
        if (mda_ReplaceDbptr(0, victim, fresh) == 0) run->sources[index] = fresh;
      }
    } else if (action == 17) {
      const char *names[] = {"s0", "s1", "s2", "s3", "l0", "c0"};
      const int enabling = map_EnableMapping(0, step->table, names[pick(6)], MAP_END);
      note("enabled " + std::to_string(enabling));
    } else {
      note("fails");
      return MAP_INVALID_ARG;
    }
    if (status && pick(2) == 0) return status;
  }
  return 0;
}

int condition(db_ptr entity, MapInfo *step) {
  const MapDefinition &mapping = *step->operation->definition;
  note("condition " + std::string(mapping.name) + " " + describe(entity) + " " + contextOf(*step));
  int status = 0;
  for (int k = pick(3); k > 0; --k) {
    const char *name = "s1";
    if (pick(4) > 0) name = mapping.names[1 + pick(mapping.count - 1)];
    status = run->api.invoke(name, entity, step);
    note("invoked " + std::string(name) + " " + std::to_string(status));
  }
  return status;
}

int application(db_ptr entity, MapInfo *step) {
  note("application " + describe(entity) + " " + contextOf(*step));
  switch (step->level == 0 ? 1 : pick(4)) {
    case 0: step->output = entity; return 0;
    case 1: return step->level < 4 ? run->api.dispatch(entity, step) : 0;
    case 2: return 0;
    default: return MAP_INVALID_ARG;
  }
}

/// The dispatcher of a walk over an entity list, which also visits what is appended meanwhile, and
/// so ends only if its dispatcher stops.
int listed(db_ptr entity, MapInfo *info) {
  if (++run->listed > 100) return 0;
  MapInfo inner = *info;
  inner.dispatch = run->app ? run->app : run->api.dispatch;
  const int status = run->api.dispatch(entity, &inner);
  note("listed " + describe(entity) + " " + std::to_string(status) + " " + describe(inner.output));
  return status;
}

/// The generic copy as the callback of a mapping like any other, which the engine runs as it runs
/// every callback.
int copyAsCallback(db_ptr entity, MapInfo *step) { return map__GenericCopy(entity, step); }

// The plain loop.

int stepDispatch(db_ptr entity, MapInfo *info);

bool isEngine(MapCallback dispatcher) {
  return dispatcher == map_DispatchEntity || dispatcher == stepDispatch;
}

bool accepts(const DdfDtf &source, const DdfDtf &dtf) {
  return source.ddf == dtf.ddf && (source.tf == dtf.tf || source.tf == DDF_ANY_TF ||
                                   source.tf == DDF_MAKE_TF(DDF_TF_TYPE(dtf.tf), DDF_ANY_FORM));
}

MapOperation *operationAt(const MapDtfEntry *chain, int position) {
  if (position < 1 || position > chain->operations->count) return nullptr;
  return static_cast<MapOperation *>(olm_GetObject(0, chain->operations, position));
}

MapOperation *skipHeads(MapInfo &step) {
  MapOperation *operation = operationAt(step.chain, step.position);
  while (operation && !operation->definition->callback) {
    operation = operationAt(step.chain, ++step.position);
  }
  return operation;
}

bool isLeftover(db_ptr entity) {
  if (!mda_IsValidDbptr(entity) || run->begun.empty()) return false;
  const auto record = run->created.find(entity);
  return record != run->created.end() && record->second > run->begun.back();
}

std::vector<db_ptr> childrenOf(db_ptr entity) {
  const Item item = readItem(entity);
  std::vector<db_ptr> children;
  for (const db_ptr child : {item.first, item.second}) {
    if (child != MDA_NULL_PTR) children.push_back(child);
  }
  return children;
}

/// Whether an open step may still delete an entity.
bool isAnyLeftover(db_ptr entity) {
  if (!mda_IsValidDbptr(entity) || run->begun.empty()) return false;
  const auto record = run->created.find(entity);
  return record != run->created.end() && record->second > run->begun.front();
}

/// Takes an entity out of the leftovers, and with it what it reaches that any open step might
/// delete.
void keep(db_ptr entity) {
  if (!mda_IsValidDbptr(entity) || run->begun.empty()) return;
  if (run->created.contains(entity)) run->created[entity] = 0;
  for (const db_ptr child : childrenOf(entity)) {
    if (isAnyLeftover(child)) keep(child);
  }
}

/// The children first, then the entity, as long as only what goes refers to them. `doomed` holds
/// the entities whose removal is under way.
void remove(db_ptr entity, std::set<db_ptr> &doomed) {
  doomed.insert(entity);
  for (const db_ptr child : childrenOf(entity)) {
    if (!mda_IsValidDbptr(child)) continue;
    mda_DeletePtr(entity, child);
    if (!doomed.contains(child) && isLeftover(child) && parentCount(child) == 0) {
      remove(child, doomed);
    }
  }
  doomed.erase(entity);
  mda__FreePtr(MDA_IGNORE_PARENTS | MDA_NO_BACKPTR_UPDATE, entity);
}

/// Copies an entity with all that it reaches into a model, and registers the copy. A copy that
/// fails leaves none of the entities that it registered.
int copyInto(int model, db_ptr entity, db_ptr *copy) {
  const std::vector<db_ptr> before =
      mda__Model[model].in_use ? entitiesOf(model) : std::vector<db_ptr>();
  void *image = nullptr, *duplicate = nullptr;
  if (const int status = mda_LockEntity(0, entity, &image)) return status;
  int status = mda_CopyEntity2(0, model, nullptr, image, &duplicate);
  mda_UnlockEntity(0, entity);
  if (!status) {
    status = mda_CreateEntity(MDA_SET_BACKPTRS, duplicate, copy);
    if (status) mda_FreeEntity(0, duplicate);
  }
  if (!status) return 0;
  for (bool progress = true; progress;) {
    progress = false;
    for (const db_ptr made : entitiesOf(model)) {
      if (std::ranges::find(before, made) == before.end() && parentCount(made) == 0) {
        progress = mda__FreePtr(0, made) == 0;
      }
    }
  }
  // Nor does the tracking table keep them.
  if (MdaAppData *tracking = mda__EntityTrackingData) {
    for (int64_t number = 1; number < mda__Model[tracking->model].next_number; ++number) {
      db_ptr recorded = MDA_NULL_PTR;
      const db_ptr source = MDA_MAKE_PTR(tracking->model, number);
      if (mda_ReadAppData(tracking, source, &recorded) == 0 && recorded != MDA_NULL_PTR &&
          !mda_IsValidDbptr(recorded)) {
        recorded = MDA_NULL_PTR;
        mda_WriteAppData(tracking, source, &recorded);
      }
    }
  }
  return status;
}

/// Whether only entities in a set refer to an entity.
bool onlyReferredFrom(db_ptr entity, const std::set<db_ptr> &set) {
  return std::ranges::all_of(parentsOf(entity),
                             [&](db_ptr parent) { return set.contains(parent); });
}

/// Whether nothing but what would go with it refers to an output: it, and the leftovers that only
/// what goes refers to.
bool goesAlone(db_ptr output) {
  std::set<db_ptr> taken = {output};
  for (bool grew = true; grew;) {
    grew = false;
    for (const db_ptr member : std::vector<db_ptr>(taken.begin(), taken.end())) {
      for (const db_ptr child : childrenOf(member)) {
        if (!taken.contains(child) && isLeftover(child) && onlyReferredFrom(child, taken)) {
          grew = taken.insert(child).second;
        }
      }
    }
  }
  return onlyReferredFrom(output, taken);
}

int stepCommit(db_ptr output, MapInfo *info) {
  db_ptr committed = output;
  if (!(info->flags & MAP_TRANSIENT)) {
    if (const int status = copyInto(info->model, output, &committed)) return status;
  }
  keep(committed);
  info->output = committed;
  if (info->commit_list) olm_AddObject(0, info->commit_list, OLM_LAST, &committed);
  return 0;
}

int stepProcess(int options, db_ptr output, MapInfo *info) {
  if (!mda_IsValidDbptr(output)) return MAP_INVALID_PTR;
  const MapDefinition &mapping = *info->operation->definition;
  if (mapping.flags & MAP_CONDITIONAL) return MAP_NO_PROCESS_CONDITIONAL;
  const bool kept = options & MAP_KEEP_OUTPUT;
  const bool commits = info->operation->options & MAP_COMMIT;
  bool marked = false;
  if (info->flags & MAP_TRANSIENT && !kept && !commits && isLeftover(output) &&
      parentCount(output) > 0) {
    marked = true;
  }
  if (!mapping.target.ddf) return MAP_NO_TARGET_DDF;
  const DdfDtf dtf = dtfOf(output);
  if (dtf.ddf != mapping.target.ddf ||
      (mapping.target.tf != DDF_ANY_TF && mapping.target.tf != dtf.tf)) {
    return MAP_UNEXPECTED_DTF;
  }
  if (!(mapping.flags & MAP_GENERAL)) return MAP_NON_GENERAL_MAP;
  const int result = info->dispatch == stepDispatch && commits ? stepCommit(output, info)
                                                               : info->dispatch(output, info);
  if (kept || output == info->output) {
    keep(output);
  } else if (!marked && isLeftover(output) && goesAlone(output)) {
    std::set<db_ptr> doomed;
    remove(output, doomed);
  }
  return result;
}

int stepGenericCopy(db_ptr entity, MapInfo *info) {
  MdaAppData *tracking = info->tracking;
  db_ptr copy = MDA_NULL_PTR;
  if (tracking && mda_ReadAppData(tracking, entity, &copy) == 0 && mda_IsValidDbptr(copy)) {
    return stepProcess(0, copy, info);
  }
  mda__EntityTrackingData = tracking;
  copy = MDA_NULL_PTR;
  const int status = copyInto(info->model, entity, &copy);
  mda__EntityTrackingData = nullptr;
  if (status) return status;
  if (tracking) mda_WriteAppData(tracking, entity, &copy);
  const int result = stepProcess(0, copy, info);
  if (tracking && !mda_IsValidDbptr(copy)) {
    copy = MDA_NULL_PTR;
    mda_WriteAppData(tracking, entity, &copy);
  }
  return result;
}

int stepDispatch(db_ptr entity, MapInfo *info) {
  if (entity != MDA_NULL_PTR && !mda_IsValidDbptr(entity)) return MAP_INVALID_PTR;
  if (run->begun.size() == MAP_MAX_DEPTH) return MAP_INTERNAL_ERR;
  MapInfo step = *info;
  ++step.level;
  const DdfDtf dtf = dtfOf(entity);
  MapOperation *operation = nullptr;
  if (step.chain) {
    if (step.position > step.chain->operations->count) {
      step.chain = nullptr;
      step.dispatch = step.saved_dispatch;
    } else {
      operation = skipHeads(step);
      if (!operation) return MAP_LIST_ERR;
      if (!accepts(operation->definition->source, dtf)) {
        if (info->operation->definition->target.tf != DDF_ANY_TF) return MAP_INCORRECT_TYPE;
        operation = nullptr;
        step.chain = nullptr;
        step.dispatch = step.saved_dispatch;
      }
    }
  }
  if (!operation) {
    auto *chain = static_cast<MapDtfEntry *>(otm_GetObject(OTM_QUIET, step.table->enabled, &dtf));
    if (!chain || chain->operations->count == 0) {
      return step.options & MAP_IGNORE_UNMAPPED ? 0 : MAP_NO_MAPPING;
    }
    step.chain = chain;
    step.position = 1;
    step.origin = dtf;
    step.saved_dispatch = step.dispatch;
    step.output = MDA_NULL_PTR;
    step.dispatch = stepDispatch;
    operation = skipHeads(step);
    if (!operation) return MAP_LIST_ERR;
  }

  const MapDefinition &mapping = *operation->definition;
  step.operation = operation;
  step.flags = (step.flags & ~MAP_TRANSIENT) | (mapping.flags & MAP_TRANSIENT);
  step.position = operation->next > 0 ? operation->next : step.position + 1;
  if (operation->next == MAP_NEXT_FINAL) {
    step.dispatch = step.saved_dispatch;
    step.chain = nullptr;
  }
  if (operation->model != 0) {
    step.model = operation->model;
  } else if (mapping.source.ddf == mapping.target.ddf) {
    step.model = MDA_PTR_MODEL(entity);
  } else if (mapping.source.ddf) {
    mda_FindModelByDDF(0, mapping.target.ddf, &step.model);
  }

  run->begun.push_back(run->serial);
  const int status = mapping.callback == map__GenericCopy ? stepGenericCopy(entity, &step)
                                                          : mapping.callback(entity, &step);
  run->begun.pop_back();
  info->output = step.output;
  return status;
}

int stepInvoke(const char *name, db_ptr entity, MapInfo *info) {
  if (!(info->operation->definition->flags & MAP_CONDITIONAL)) return MAP_INVOKE_NONCONDITIONAL;
  const auto *wanted =
      static_cast<MapDefinition *>(otm_GetObject(OTM_QUIET, info->table->definitions, &name));
  if (!wanted) return MAP_UNDEFINED;
  if (!mda_IsValidDbptr(entity)) return MAP_INVALID_PTR;
  if (!accepts(wanted->source, dtfOf(entity))) return MAP_INCORRECT_TYPE;
  while (const MapOperation *alternative = operationAt(info->chain, info->position)) {
    if (std::string_view(alternative->definition->name) == name) {
      return stepDispatch(entity, info);
    }
    info->position += alternative->definition->count;
  }
  return MAP_LIST_ERR;
}

int stepDispatchList(MdaEntityListSet *set, int index, MapInfo *info) {
  set->cursor[index] = set->first[index];
  db_ptr entity = MDA_NULL_PTR;
  int status = 0;
  while (!(status = mda_CycleEntityList(set, index, &entity))) info->dispatch(entity, info);
  return status == MDA_END_OF_LIST ? 0 : status;
}

int noteCreation(int /*event*/, db_ptr *entity) {
  run->created[*entity] = ++run->serial;
  return 0;
}

// The scenarios.

/// Everything that a run leaves, in a form that compares.
struct Outcome {
  std::vector<std::string> events;
  std::multiset<std::string> models[3];
  std::vector<std::string> committed;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
  for (const std::string &event : outcome.events) out << "\n  " << event;
  for (const auto &model : outcome.models) {
    out << "\n  model:";
    for (const std::string &entity : model) out << " [" << entity << "]";
  }
  out << "\n  committed:";
  for (const std::string &entity : outcome.committed) out << " " << entity;
  return out;
}

class DispatchModel : public MapTest {
 protected:
  // Each run makes models of its own, which are then the first of their schemas.
  DispatchModel() {
    mda_FreeModel(0, source);
    mda_FreeModel(0, target);
  }

  /// Builds the models and the table of a scenario, dispatches its source entities, and tells
  /// what that left.
  /// With `generic_as_callback`, the generic copies are defined as mappings of their own whose
  /// callback is map__GenericCopy() called from outside. `errors`, if given, gets the text of the
  /// messages that the run left.
  Outcome play(uint32_t seed, bool plain, bool generic_as_callback = false,
               std::string *errors = nullptr) {
    Scenario state;
    run = &state;
    state.api = plain ? Api{stepDispatch, stepProcess, stepInvoke}
                      : Api{map_DispatchEntity, map_ProcessEntity, map_InvokeMapping};
    std::mt19937 random(seed);
    const auto chance = [&](int n) { return random() % static_cast<uint32_t>(n) == 0; };
    state.cad = cad;
    state.mesh = mesh;

    const int kinds[] = {0, MDA_MEMORY_ONLY, MDA_NO_DELAYED_WRITE};
    const auto model = [&](const char *name, DdfRecord *ddf) {
      MdaModelParams params;
      mda_GetModelDefaults(0, &params);
      std::snprintf(params.name, sizeof params.name, "%s", name);
      params.ddf = ddf;
      params.want_backptrs = random() % 4 != 0;
      params.swap_pages = 1 + static_cast<int>(random() % 2);
      params.swap_page_size = 512;
      int32_t number = 0;
      EXPECT_EQ(mda_AllocateModel(kinds[random() % 3], &params, &number), 0);
      mda_SetCallBack(0, number, MDA_EVENT_CREATED, noteCreation);
      return number;
    };
    state.source = model("harness_source", cad);
    state.copies = model("harness_copies", cad);
    state.target = model("harness_target", mesh);

    MapTableRec *mappings = nullptr;
    map_CreateTable(0, &mappings);
    buildTable(random, mappings, generic_as_callback);
    state.commit_list = olm_CreateList(0, sizeof(db_ptr), 8, nullptr);

    const int entities = static_cast<int>(random() % 60);
    for (int i = 0; i < entities; ++i) {
      const auto pickSource = [&] {
        return state.sources.empty() || !chance(4) ? MDA_NULL_PTR
                                                   : state.sources[random() % state.sources.size()];
      };
      const db_ptr first = pickSource();
      state.sources.push_back(create(state.source, kCadTypes[random() % 4], first));
      state.values.push_back(state.next_value);
    }

    MapInfo context;
    map_InitMapInfo(0, &context);
    context.table = mappings;
    context.commit_list = state.commit_list;
    if (chance(3)) context.options = MAP_IGNORE_UNMAPPED;
    if (chance(4)) {
      mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), state.source, &context.tracking);
    }
    // The engine traces every step now and then, which the plain loop does not.
    const std::string trace = dir.path("trace.txt");
    const bool traced = chance(5);
    if (!plain && traced) {
      map_DbgSetTracing(2);
      MAP__TRACE_FILE = ugn_Fopen(trace.c_str(), "w");
    }
    context.dispatch = state.api.dispatch;
    if (chance(3)) state.app = context.dispatch = application;
    state.script.seed(seed);
    if (chance(4)) {
      context.dispatch = listed;
      for (int list = 0; list < 4; ++list) {
        const int status =
            plain ? stepDispatchList(mda__Model[state.source].entity_lists, list, &context)
                  : map_DispatchList(0, mda__Model[state.source].entity_lists, list, &context);
        note("list " + std::to_string(status));
      }
    } else {
      // Entities that the dispatches create in the source are not dispatched.
      for (size_t i = 0; i < state.values.size(); ++i) {
        const db_ptr entity = state.sources[i];
        if (!mda_IsValidDbptr(entity) || valueOf(entity) != state.values[i]) continue;
        const int status = state.api.dispatch(entity, &context);
        note("dispatched " + describe(entity) + " " + std::to_string(status) + " " +
             describe(context.output));
      }
    }

    if (MAP__TRACE_FILE != stdout) {
      std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
      map_DbgSetTracing(0);
    }
    if (context.tracking) mda_FreeAppData(context.tracking);

    Outcome outcome;
    outcome.events = std::move(state.events);
    const int models[] = {state.source, state.copies, state.target};
    for (int i = 0; i < 3; ++i) {
      for (const db_ptr entity : entitiesOf(models[i])) {
        const Item item = readItem(entity);
        std::ostringstream text;
        text << std::hex << dtfOf(entity).tf << " " << item.value << " " << describe(item.first)
             << " " << describe(item.second);
        outcome.models[i].insert(text.str());
      }
    }
    state.commit_list->cycle = 0;
    while (const void *entity = olm_CycleList(0, state.commit_list)) {
      outcome.committed.push_back(describe(*static_cast<const db_ptr *>(entity)));
    }

    olm_DeleteList(0, state.commit_list);
    map_DeleteTable(0, mappings);
    for (const int number : models) mda_FreeModel(0, number);
    const std::string messages = takeErrorText();
    if (errors) *errors = messages;
    run = nullptr;
    return outcome;
  }

  void buildTable(std::mt19937 &random, MapTableRec *mappings, bool generic_as_callback) const {
    const auto any = [&](auto &values) { return values[random() % std::size(values)]; };
    const int32_t sources[] = {kPoint, kLine, kArc, kCircle, kAnyArc};
    for (const char *name : {"s0", "s1", "s2", "s3", "s4", "s5"}) {
      DdfRecord *target_ddf = random() % 3 == 0 ? mesh : cad;
      int32_t target_tf = target_ddf == mesh ? any(kMeshTypes) : any(kCadTypes);
      if (random() % 4 == 0) target_tf = DDF_ANY_TF;
      if (random() % 12 == 0) target_ddf = nullptr;
      int options = random() % 10 ? MAP_GENERAL : 0;
      if (random() % 3 == 0) options |= MAP_TRANSIENT;
      map_DefineMapping(options, mappings, name, cad, any(sources), target_ddf, target_tf,
                        scripted);
    }
    if (!generic_as_callback) {
      map_DefineGenericMappings(MAP_GENERIC_COPY, mappings, cad);
    } else {
      for (int tfi = 0; tfi < cad->n_entities; ++tfi) {
        const std::string name = std::string(cad->ent_names[tfi]) + " copy";
        map_DefineMapping(MAP_GENERIC | MAP_GENERAL | MAP_TRANSIENT, mappings, name.c_str(), cad,
                          cad->typeforms[tfi], cad, DDF_ANY_TF, copyAsCallback);
      }
    }
    const char *singles[] = {"s0", "s1", "s2", "s3", "s4", "s5"};
    for (const char *name : {"l0", "l1"}) {
      const char *a = any(singles), *b = any(singles), *c = random() % 2 ? any(singles) : nullptr;
      map_DefineMappingList(0, mappings, name, a, b, c, nullptr);
    }
    const MapDefinition *basis = static_cast<MapDefinition *>(
        otm_GetObject(OTM_QUIET, mappings->definitions, &singles[random() % 6]));
    std::vector<const char *> alternatives;
    for (const char *name : singles) {
      const auto *mapping =
          static_cast<MapDefinition *>(otm_GetObject(OTM_QUIET, mappings->definitions, &name));
      if (mapping->source.tf == basis->source.tf) alternatives.push_back(name);
    }
    alternatives.resize(3, nullptr);
    map_DefineConditionalMapping(0, mappings, "c0", cad, basis->source.tf, condition,
                                 alternatives[0], alternatives[1], alternatives[2], nullptr);

    const char *enablings[] = {"s0",        "s1",       "s2",         "s3", "s4",
                               "s5",        "l0",       "l1",         "c0", "point copy",
                               "line copy", "arc copy", "circle copy"};
    for (int k = 3 + static_cast<int>(random() % 5); k > 0; --k) {
      const char *name = any(enablings);
      const bool generic = std::string_view(name).ends_with(" copy");
      std::string arguments = generic || random() % 2 ? "COMMIT" : "";
      if (random() % 3 == 0)
        arguments += random() % 2 ? " MODEL 'harness_copies'" : " MODEL 'harness_target'";
      map_EnableMapping(MAP_STRARGS | (random() % 10 == 0 ? MAP_REPLACE : 0), mappings, name,
                        arguments.c_str());
    }
  }
};

TEST_F(DispatchModel, TheEngineDoesWhatThePlainStepsDo) {
  const char *seed_text = std::getenv("VYX_RANDOM_SEED");
  const char *steps_text = std::getenv("VYX_RANDOM_STEPS");
  const uint32_t first = seed_text ? static_cast<uint32_t>(std::atoll(seed_text)) : 20261230;
  const int scenarios = steps_text ? std::atoi(steps_text) : 150;
  for (int scenario = 0; scenario < scenarios; ++scenario) {
    const uint32_t seed = first + static_cast<uint32_t>(scenario);
    const Outcome expected = play(seed, true);
    const Outcome actual = play(seed, false);
    ASSERT_EQ(actual, expected) << "seed " << seed;
  }
}

// The engine runs a generic copy that it commits on a path of its own where it can; as the callback
// of a mapping like any other, the same copy must give the same results, messages and entities.
TEST_F(DispatchModel, TheGenericCopyDoesWhatItsCallbackDoes) {
  const char *seed_text = std::getenv("VYX_RANDOM_SEED");
  const char *steps_text = std::getenv("VYX_RANDOM_STEPS");
  const uint32_t first = seed_text ? static_cast<uint32_t>(std::atoll(seed_text)) : 20261231;
  const int scenarios = steps_text ? std::atoi(steps_text) : 150;
  for (int scenario = 0; scenario < scenarios; ++scenario) {
    const uint32_t seed = first + static_cast<uint32_t>(scenario);
    std::string expected_errors, actual_errors;
    const Outcome expected = play(seed, false, true, &expected_errors);
    const Outcome actual = play(seed, false, false, &actual_errors);
    ASSERT_EQ(actual, expected) << "seed " << seed;
    ASSERT_EQ(actual_errors, expected_errors) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vyx::testkit
