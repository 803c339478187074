// Mapping tables, mapping files and dispatch.

#include <set>

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// Any message will do as the name of a parameter.
constexpr int kScale = MAP_INVALID_ARG;
// Its address goes to map__DefineParameter as the value behind kScale. Each run sets it back to 1,
// so that it does not start from what an earlier run left.
double default_scale = 1;

/// Hands on a copy of an entity, with all that it reaches.
int duplicate(db_ptr entity, MapInfo *info) {
  void *image = nullptr, *copy = nullptr;
  if (const int status = mda_LockEntity(0, entity, &image)) return status;
  const int copying = mda_CopyEntity2(MDA_COPY_REGISTER, info->model, nullptr, image, &copy);
  // When copying fails there may be no image to read the handle from, so the output stays null and
  // the loop below skips it.
  const db_ptr output = copying ? MDA_NULL_PTR : static_cast<MdaEntityHdr *>(copy)->own;
  // The source has to be unlocked even when the copying failed, since inspect() expects a locked
  // count of 0.
  for (const db_ptr locked : {entity, output}) {
    if (locked) succeeds(mda_UnlockEntity(0, locked));
  }
  return copying ? copying : map_ProcessEntity(0, output, info);
}

// Stands for a condition that comes out the same for every entity: it runs "duplicate" by name,
// and with it the callback above.
int chooseDuplicate(db_ptr entity, MapInfo *info) {
  return map_InvokeMapping("duplicate", entity, info);
}

int define(MapTableRec *table, const char *name, int32_t tf) {
  return map_DefineMapping(MAP_GENERAL, table, name, ddf(), tf, ddf(), tf, duplicate);
}

/// The names of the enabled operations, each with its scale.
std::multiset<std::string> operationsOf(MapTableRec *table) {
  std::multiset<std::string> names;
  while (auto *entry = static_cast<MapDtfEntry *>(otm_CycleTree(0, table->enabled))) {
    for (int position = 1; position <= entry->operations->count; ++position) {
      auto *operation = static_cast<MapOperation *>(olm_GetObject(0, entry->operations, position));
      double scale = 0;
      map_GetParameter(MAP_USE_DEFAULT, operation, kScale, &scale);
      names.insert(testing::PrintToString(scale) + " " + operation->definition->name);
    }
  }
  return names;
}

using MappingTable = Sweep;

TEST_F(MappingTable, DefinitionsAndAFile) {
  const std::string name(150, 'n');
  std::string values;
  for (int i = 0; i < 20; ++i) values += "PARAM, MAP_INVALID_ARG, 3, ";
  // Written once, ahead of the sweep, so that the planned faults meet only the reading of it.
  const std::string path = dir.write("mappings",
                                     "MAP_INVALID_ARG = 2; /* A comment. */\n"
                                     "RAVIRA_TMP = /" +
                                         name +
                                         ";\n"
                                         "\"" +
                                         name +
                                         "\" = \"choice\", \"duplicate\";\n"
                                         "\"" +
                                         name + "\", " + values +
                                         "COMMIT;\n"
                                         "\"any point\";\n");
  sweep([&] {
    DdfRecord *const schema = ddf();
    default_scale = 1;
    beginFaults();
    MapTableRec *table = nullptr;
    INSIST(map_CreateTable(0, &table));
    INSIST(map__DefineParameter(0, kScale, MAP_DOUBLE, &default_scale));
    INSIST(define(table, "duplicate", Arrays::kTf));
    INSIST(define(table, "any point", DDF_MAKE_TF(2, DDF_ANY_FORM)));
    INSIST(map_DefineConditionalMapping(0, table, "choice", schema, Arrays::kTf, chooseDuplicate,
                                        "duplicate", nullptr));
    MAP__TRACE_FILE = std::fopen("/dev/null", "w");
    succeeds(map_DbgDumpTable(0, table));
    succeeds(map_DbgDumpEnv(0, table));
    // The exchange puts stdout back before the close, so that MAP__TRACE_FILE is at no moment a
    // closed stream.
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));

    if (succeeds(map_DefineGenericMappings(MAP_GENERIC_COPY, table, schema))) {
      EXPECT_EQ(table->definitions->count, 3 + schema->n_entities);
    }
    // The line that enables the long name gives the parameter as 3, and what it enables shows 3.
    // The line for "any point" gives none, so the default of 2 from the file's first line holds.
    if (succeeds(map_LoadMapFile(MAP_LOAD_ENV, path.c_str(), table))) {
      EXPECT_THAT(operationsOf(table), ElementsAre("2 any point", "2 any point", "3 choice",
                                                   "3 duplicate", "3 duplicate", "3 " + name));
    }

    map_DeleteTable(0, table);
    // This scenario makes no model, so a current DDF here would be a switch that was not undone.
    EXPECT_EQ(ddf__Current, nullptr);
  });
}

// Holds the scenario that two of the tests share, and the table it needs. Models and tables are
// made before the faults begin, so that only the dispatch is put to the test.
class Dispatch : public ModelSweep {
 protected:
  /// Maps the assembly into a second model. The source must stay as it was.
  void sweepMapping(const char *name) {
    sweep([&] {
      // The source has to be the first model of the run. The handles in `assembled` come from the
      // first model of an earlier session, and the contents are compared handle by handle.
      const int source = newModel(GetParam());
      const db_ptr root = buildAssembly(source).root;
      const int target = newModel(GetParam());
      MapInfo info;
      map_InitMapInfo(0, &info);
      info.table = tableWith(name, target);
      info.commit_list = olm_CreateList(0, sizeof(db_ptr), 1, nullptr);
      olm_AddObject(0, info.commit_list, OLM_LAST, &root);  // So that it has to grow.
      mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), source, &info.tracking);

      beginFaults();
      const bool mapped = succeeds(map_DispatchEntity(root, &info));
      // Holds after a failed dispatch as well: nothing may be left waiting in the list, and the
      // tracking data must no longer be set.
      EXPECT_EQ(map__del_list.count, 0);
      EXPECT_EQ(mda__EntityTrackingData, nullptr);

      Contents sources = inspect(source);
      const Contents targets = inspect(target);
      if (mapped) {
        EXPECT_TRUE(isCopy(targets, info.output, assembled, root));
        // The list held the root before the dispatch, so the committed output makes two.
        EXPECT_EQ(info.commit_list->count, 2);
        // The shared label has number 1, the loops 2, the 18 points 3 to 20 and the root 21. The
        // root reaches all of them, so a copy without leftovers has 21 entities, as many as the
        // root's number.
        EXPECT_EQ(std::ssize(targets), MDA_PTR_NUMBER(root)) << "an intermediate is left";
        EXPECT_EQ(sources.size(), assembled.size()) << "an intermediate is left";
      }
      // A failed dispatch may leave intermediates in the source. They were made after the assembly
      // and so have higher numbers, which lets them be cut off before the old entities are
      // compared.
      sources.erase(sources.upper_bound(assembled.rbegin()->first), sources.end());
      EXPECT_EQ(sources, assembled);

      mda_FreeAppData(info.tracking);
      olm_DeleteList(0, info.commit_list);
      map_DeleteTable(0, info.table);
    });
  }

 private:
  // The faults have not begun when this runs, so only the last call, on which the dispatch
  // depends, has its status checked.
  static MapTableRec *tableWith(const char *enabled, int target) {
    MapTableRec *table = nullptr;
    map_CreateTable(0, &table);
    map_DefineGenericMappings(MAP_GENERIC_COPY, table, ddf());
    define(table, "duplicate", Arrays::kTf);
    map_DefineConditionalMapping(0, table, "choice", ddf(), Arrays::kTf, chooseDuplicate,
                                 "duplicate", nullptr);
    // "choice" runs "duplicate" through chooseDuplicate(), and its output is the intermediate that
    // "arrays copy" then takes as input.
    map_DefineMappingList(0, table, "chain", "choice", "arrays copy", nullptr);
    EXPECT_EQ(map_EnableMapping(0, table, enabled, MAP_MODEL, target, MAP_COMMIT, MAP_END), 0);
    return table;
  }
};

INSTANTIATE_TEST_SUITE_P(, Dispatch, Dispatch::options(), Dispatch::name);

TEST_P(Dispatch, AnOutputThatIsCopiedAndDeleted) { sweepMapping("duplicate"); }

TEST_P(Dispatch, AChainWithAnIntermediate) { sweepMapping("chain"); }

TEST_P(Dispatch, AGenericCopyThatFailsLeavesNoCopy) {
  sweep([this] {
    const int source = newModel(GetParam());
    const db_ptr root = buildAssembly(source).root;
    const int target = newModel(GetParam());
    MapInfo info;
    map_InitMapInfo(0, &info);
    INSIST(map_CreateTable(0, &info.table));
    INSIST(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf()));
    INSIST(map_EnableMapping(0, info.table, "arrays copy", MAP_MODEL, target, MAP_COMMIT, MAP_END));

    beginFaults();
    const bool mapped = succeeds(map_DispatchEntity(root, &info));
    const Contents targets = inspect(target);
    // A failure after the commit, of keeping the copy, leaves the whole copy as the output.
    if (mapped || !targets.empty()) {
      EXPECT_TRUE(isCopy(targets, info.output, assembled, root)) << "a part of the copy is left";
    }
    // Unlike in sweepMapping(), nothing is cut off first: a generic copy makes no intermediate
    // here, so even a failure must leave the source exactly as it was.
    EXPECT_EQ(inspect(source), assembled);
    map_DeleteTable(0, info.table);
  });
}

/// Makes an unlocked entity of a type whose references are null.
db_ptr makeAlone(int model, int32_t tf, double value) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  EXPECT_EQ(mda_AllocateEntity2(0, model, tf, &image, &entity), 0);
  if (tf == Point::kTf) static_cast<Point *>(image)->y = value;
  if (tf == Scalars::kTf) static_cast<Scalars *>(image)->angle = value;
  // The value was written into the image, so the unlocking has to say that the entity was
  // modified.
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  return entity;
}

/// Enables and clears the DTF of scalars again and again while it runs, more often than the
/// clearings that a dispatch holds without memory of their own, then clears its own DTF and hands
/// on a copy of its entity.
int clearWhileRunning(db_ptr entity, MapInfo *info) {
  for (int i = 0; i < 17; ++i) {
    if (map_EnableMapping(0, info->table, "scalars copy", MAP_END) == 0) {
      succeeds(map_ClearDTFMapping(0, info->table, ddf(), Scalars::kTf));
    }
  }
  // This clears the mapping through which the running callback was itself called, yet the dispatch
  // must still be able to take the copy below.
  succeeds(map_ClearDTFMapping(0, info->table, ddf(), Point::kTf));
  return duplicate(entity, info);
}

TEST_P(Dispatch, ACallbackThatClearsWhatItRuns) {
  sweep([this] {
    const int source = newModel(GetParam());
    const db_ptr point = makeAlone(source, Point::kTf, 2.5);
    const Contents before = inspect(source);
    const int target = newModel(GetParam());
    MapInfo info;
    map_InitMapInfo(0, &info);
    INSIST(map_CreateTable(0, &info.table));
    INSIST(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf()));
    INSIST(map_DefineMapping(MAP_GENERAL, info.table, "clearing", ddf(), Point::kTf, ddf(),
                             Point::kTf, clearWhileRunning));
    INSIST(map_EnableMapping(0, info.table, "clearing", MAP_MODEL, target, MAP_COMMIT, MAP_END));

    beginFaults();
    const bool mapped = succeeds(map_DispatchEntity(point, &info));
    EXPECT_EQ(map__del_list.count, 0);
    const Contents sources = inspect(source);
    const Contents targets = inspect(target);
    EXPECT_EQ(sources, before);
    if (mapped) {
      ASSERT_EQ(targets.size(), 1u);
      EXPECT_EQ(targets.at(info.output), sources.at(point));
    }
    map_DeleteTable(0, info.table);
  });
}

TEST_P(Dispatch, GenericCopiesOfWhatRefersToNothing) {
  sweep([this] {
    const int source = newModel(GetParam());
    buildAssembly(source);
    const db_ptr alone[] = {makeAlone(source, Point::kTf, 2.5), makeAlone(source, Scalars::kTf, 4),
                            makeAlone(source, Label::kTf, 0)};
    const Contents before = inspect(source);
    const int target = newModel(GetParam());
    MapInfo info;
    map_InitMapInfo(0, &info);
    INSIST(map_CreateTable(0, &info.table));
    INSIST(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf()));
    for (const char *name : {"point copy", "scalars copy", "label copy"}) {
      INSIST(map_EnableMapping(0, info.table, name, MAP_MODEL, target, MAP_COMMIT, MAP_END));
    }

    beginFaults();
    std::vector<std::pair<db_ptr, db_ptr>> copies;
    for (const db_ptr entity : alone) {
      // The output has to be noted at once, because the next dispatch uses the same info.
      if (succeeds(map_DispatchEntity(entity, &info))) copies.emplace_back(entity, info.output);
      EXPECT_EQ(map__del_list.count, 0);
    }
    const Contents sources = inspect(source);
    const Contents targets = inspect(target);
    EXPECT_EQ(sources, before);
    // A failed dispatch adds nothing to `copies`, so if one of the three fails the target must
    // hold just two entities.
    EXPECT_EQ(targets.size(), copies.size()) << "a copy is left over";
    // The null references are copied as they are.
    for (const auto &[entity, copy] : copies) {
      ASSERT_TRUE(targets.contains(copy));
      EXPECT_EQ(targets.at(copy), sources.at(entity));
    }
    map_DeleteTable(0, info.table);
  });
}

/// Hands on a point of a ring, whose deletion must first find that the whole ring goes with it.
int makeRing(db_ptr /*entity*/, MapInfo *info) {
  db_ptr ring[MDA_CACHE_SIZE + 4] = {};
  // All handles are reserved before a point is made, since each point names its successor and the
  // last one names the first.
  for (db_ptr &point : ring) mda_ReserveEntity2(0, info->model, &point);
  for (size_t i = 0; i < std::size(ring); ++i) {
    void *image = nullptr;
    mda_MallocEntity2(0, info->model, Point::kTf, &image);
    static_cast<Point *>(image)->next = ring[(i + 1) % std::size(ring)];
    mda_CreateEntity(MDA_USE_DBPTR | MDA_SET_BACKPTRS, image, &ring[i]);
  }
  // Begins only here, so that the making of the ring, whose statuses are not looked at, meets no
  // fault.
  beginFaults();
  return map_ProcessEntity(0, ring[0], info);
}

TEST_P(Dispatch, AnOutputInARing) {
  sweep([this] {
    const int model = newModel(GetParam());
    const db_ptr root = buildAssembly(model).root;
    MapInfo info;
    map_InitMapInfo(0, &info);
    // Accepts what is handed on and does nothing with it, so that the ring itself is all that the
    // mapping adds.
    info.dispatch = [](db_ptr, MapInfo *) { return 0; };
    map_CreateTable(0, &info.table);
    map_DefineMapping(MAP_ENABLE | MAP_GENERAL, info.table, "ring", ddf(), Arrays::kTf, ddf(),
                      Point::kTf, makeRing);

    const bool mapped = succeeds(map_DispatchEntity(root, &info));
    Contents contents = inspect(model);
    // After a success no point of the ring may be left. After a failure some may, and since they
    // were made after the assembly they are cut off by their numbers.
    if (!mapped) contents.erase(contents.upper_bound(assembled.rbegin()->first), contents.end());
    EXPECT_EQ(contents, assembled);
    map_DeleteTable(0, info.table);
  });
}

}  // namespace
}  // namespace vyx::testkit
