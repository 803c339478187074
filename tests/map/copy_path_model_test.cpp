// Random generic copies that commit, dispatched once where the dispatch may take its own path for
// them and once traced, which makes every dispatch take the general path. Meanwhile the callbacks
// of the models, and a mapping that feeds a copy, clear and enable mappings, switch the trace, set
// and clear a tracking table, change the dispatcher and dispatch other entities with the client's
// context. Both runs must give the same results, outputs, commits, entities and messages.
//
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.

#include <cstdlib>
#include <random>
#include <set>

#include "fixture.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kTypes[] = {kPoint, kLine, kArc, kCircle};
constexpr const char *kCopies[] = {"point copy", "line copy", "arc copy", "circle copy"};

/// The state of one run.
struct PathRun {
  std::mt19937 script;
  bool traced = false;  ///< Whether the trace stays on, at level 1 at least.
  MapTableRec *table = nullptr;
  DdfRecord *cad = nullptr;
  MapInfo *context = nullptr;
  MdaAppData *tracking = nullptr;
  int source = 0, copies = 0;
  std::vector<db_ptr> sources;
  std::vector<std::string> events;
  int depth = 0;  ///< Callbacks under way.
};

PathRun *run = nullptr;

int pick(int n) { return static_cast<int>(run->script() % static_cast<uint32_t>(n)); }

std::string describe(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return "null";
  if (!mda_IsValidDbptr(entity)) return "dead";
  const int model = MDA_PTR_MODEL(entity);
  std::string text = model == run->source ? "S:" : model == run->copies ? "C:" : "?:";
  return text.append(std::to_string(readItem(entity).value));
}

void note(std::string event) { run->events.push_back(std::move(event)); }

/// Keeps every output that reaches it.
int keeper(db_ptr entity, MapInfo *step) {
  note("kept " + describe(entity));
  step->output = entity;
  return 0;
}

int dispatchOne(db_ptr entity) {
  const int status = map_DispatchEntity(entity, run->context);
  note("dispatched " + describe(entity) + " " + std::to_string(status) + " " +
       describe(run->context->output));
  return status;
}

/// Changes the table, the trace or the client's context, or dispatches another source entity.
void act() {
  if (!run || run->depth > 2) return;
  ++run->depth;
  MapInfo &context = *run->context;
  switch (pick(16)) {
    case 0: {
      const int type = pick(4);
      note("cleared " + std::to_string(type) + " " +
           std::to_string(map_ClearDTFMapping(0, run->table, run->cad, kTypes[type])));
      break;
    }
    case 1:
    case 2: {
      const int type = pick(4);
      const int enabled = pick(2)
                              ? map_EnableMapping(0, run->table, kCopies[type], MAP_COMMIT, MAP_END)
                              : map_EnableMapping(0, run->table, kCopies[type], MAP_MODEL,
                                                  run->copies, MAP_COMMIT, MAP_END);
      note("enabled " + std::to_string(type) + " " + std::to_string(enabled));
      break;
    }
    case 3: {
      const bool on = pick(2);
      map_DbgSetTracing(on ? 2 : run->traced ? 1 : 0);
      note(on ? "trace on" : "trace off");
      break;
    }
    case 4:
      context.tracking = context.tracking ? nullptr : run->tracking;
      note(context.tracking ? "tracking" : "untracked");
      break;
    case 5:
      context.dispatch = context.dispatch == keeper ? map_DispatchEntity : keeper;
      note(context.dispatch == keeper ? "keeper" : "engine");
      break;
    case 6: {
      const int enabled =
          map_EnableMapping(0, run->table, "passing", MAP_MODEL, run->copies, MAP_COMMIT, MAP_END);
      note("enabled passing " + std::to_string(enabled));
      break;
    }
    case 7: {
      const db_ptr other =
          run->sources[static_cast<size_t>(pick(static_cast<int>(run->sources.size())))];
      note("nested");
      dispatchOne(other);
      break;
    }
    default: break;
  }
  --run->depth;
}

int onCreation(int /*event*/, db_ptr * /*entity*/) {
  act();
  return 0;
}

/// Notes the other events, which both runs must announce alike.
int onEvent(int event, db_ptr *entity) {
  if (!run || run->depth == 3) return 0;
  std::string text = "event ";
  text.append(std::to_string(event)).append(MDA_PTR_MODEL(*entity) == run->source ? " S" : " C");
  note(text.append(std::to_string(MDA_PTR_NUMBER(*entity))));
  return 0;
}

/// A mapping of lines that acts as the callbacks do, then hands on a new line.
int pass(db_ptr entity, MapInfo *step) {
  note("pass " + describe(entity));
  act();
  const db_ptr output = makeItem(step->model, kLine, readItem(entity).value + 1000);
  const int status = map_ProcessEntity(0, output, step);
  note("passed " + std::to_string(status));
  return status;
}

/// Everything that a run leaves, in a form that compares.
struct Outcome {
  std::vector<std::string> events;
  std::multiset<std::string> entities;
  std::vector<std::string> committed;
  std::string errors;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
  for (const std::string &event : outcome.events) out << "\n  " << event;
  out << "\n  entities:";
  for (const std::string &entity : outcome.entities) out << " [" << entity << "]";
  out << "\n  committed:";
  for (const std::string &entity : outcome.committed) out << " " << entity;
  return out << "\n  errors: " << outcome.errors;
}

class CopyPaths : public MapTest {
 protected:
  CopyPaths() {
    mda_FreeModel(0, source);
    mda_FreeModel(0, target);
  }

  Outcome play(uint32_t seed, bool traced) {
    PathRun state;
    run = &state;
    state.traced = traced;
    state.cad = cad;
    std::mt19937 random(seed);
    state.source = makeModel("paths source", cad, random() % 4 != 0);
    state.copies = makeModel("paths copies", cad, random() % 4 != 0,
                             random() % 2 ? MDA_MEMORY_ONLY : MDA_NO_DELAYED_WRITE);
    for (const int model : {state.source, state.copies}) {
      EXPECT_EQ(mda_SetCallBack(0, model, MDA_EVENT_CREATED, onCreation), 0);
      for (const int event : {MDA_EVENT_MODIFIED, MDA_EVENT_DELETED}) {
        EXPECT_EQ(mda_SetCallBack(0, model, event, onEvent), 0);
      }
    }
    EXPECT_EQ(map_CreateTable(0, &state.table), 0);
    EXPECT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, state.table, cad), 0);
    EXPECT_EQ(map_DefineMapping(MAP_GENERAL, state.table, "pass", cad, kLine, cad, kLine, pass), 0);
    EXPECT_EQ(map_DefineMappingList(0, state.table, "passing", "pass", "line copy", nullptr), 0);
    if (random() % 2) {
      EXPECT_EQ(map_EnableMapping(0, state.table, "passing", MAP_MODEL, state.copies, MAP_COMMIT,
                                  MAP_END),
                0);
    }
    for (const char *name : kCopies) {
      if (random() % 4 == 0) continue;
      EXPECT_EQ(
          map_EnableMapping(0, state.table, name, MAP_MODEL, state.copies, MAP_COMMIT, MAP_END), 0);
    }
    EXPECT_EQ(
        mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), state.source, &state.tracking),
        0);

    // No callback runs while the sources are made.
    run = nullptr;
    double value = 0;
    for (int i = 0, n = 5 + static_cast<int>(random() % 30); i < n; ++i) {
      const auto earlier = [&] {
        return state.sources.empty() || random() % 2
                   ? MDA_NULL_PTR
                   : state.sources[random() % state.sources.size()];
      };
      const db_ptr first = earlier();
      state.sources.push_back(
          makeItem(state.source, kTypes[random() % 4], ++value, first, earlier()));
    }
    run = &state;

    MapInfo context;
    map_InitMapInfo(0, &context);
    context.table = state.table;
    context.commit_list = olm_CreateList(0, sizeof(db_ptr), 8, nullptr);
    if (random() % 4 == 0) context.options = MAP_IGNORE_UNMAPPED;
    state.context = &context;
    state.script.seed(seed);

    const std::string trace = dir.path("paths.txt");
    MAP__TRACE_FILE = ugn_Fopen(trace.c_str(), "w");
    map_DbgSetTracing(traced ? 1 : 0);
    for (const db_ptr entity : std::vector<db_ptr>(state.sources)) dispatchOne(entity);
    map_DbgSetTracing(0);
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
    state.depth = 3;  // No callback acts from now on.

    Outcome outcome;
    outcome.events = std::move(state.events);
    for (const int model : {state.source, state.copies}) {
      for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
        const db_ptr entity = MDA_MAKE_PTR(model, number);
        if (!mda_IsValidDbptr(entity)) continue;
        const Item item = readItem(entity);
        std::string text = std::to_string(model == state.source) + " ";
        text.append(std::to_string(item.value)).append(" ");
        text.append(describe(item.first)).append(" ").append(describe(item.second));
        outcome.entities.insert(text);
      }
    }
    context.commit_list->cycle = 0;
    while (const void *entity = olm_CycleList(0, context.commit_list)) {
      outcome.committed.push_back(describe(*static_cast<const db_ptr *>(entity)));
    }
    outcome.errors = takeErrorText();

    olm_DeleteList(0, context.commit_list);
    mda_FreeAppData(state.tracking);
    map_DeleteTable(0, state.table);
    mda_FreeModel(0, state.source);
    mda_FreeModel(0, state.copies);
    run = nullptr;
    return outcome;
  }
};

TEST_F(CopyPaths, TheOwnPathAndTheGeneralOneGiveTheSame) {
  const char *seed_text = std::getenv("VYX_RANDOM_SEED");
  const char *steps_text = std::getenv("VYX_RANDOM_STEPS");
  const uint32_t first = seed_text ? static_cast<uint32_t>(std::atoll(seed_text)) : 20261230;
  const int scenarios = steps_text ? std::atoi(steps_text) : 100;
  for (int scenario = 0; scenario < scenarios; ++scenario) {
    const uint32_t seed = first + static_cast<uint32_t>(scenario);
    const Outcome general = play(seed, true);
    const Outcome own = play(seed, false);
    ASSERT_EQ(own, general) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vyx::testkit
