// Two small schemas with a model of each, a mapping table, and the parameters of a client module.
#pragma once

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {

// The types of the schema "cad".
constexpr int32_t kPoint = DDF_MAKE_TF(1, 0);
constexpr int32_t kLine = DDF_MAKE_TF(2, 0);
constexpr int32_t kArc = DDF_MAKE_TF(3, 0);
constexpr int32_t kCircle = DDF_MAKE_TF(3, 1);
// The wildcard form makes this one code stand for both kArc (3, 0) and kCircle (3, 1) when it is
// the source of a mapping.
constexpr int32_t kAnyArc = DDF_MAKE_TF(3, DDF_ANY_FORM);

// The types of the schema "mesh".
constexpr int32_t kNode = DDF_MAKE_TF(10, 0);
constexpr int32_t kEdge = DDF_MAKE_TF(11, 0);

// The messages of the client module, the first four of which are parameters.
constexpr int kCount = 0x400001;
constexpr int kScale = 0x400002;
constexpr int kLevel = 0x400003;
constexpr int kExact = 0x400004;
// Named in the module's message table but never bound as a parameter, so tests can use it in
// arguments that must be refused.
constexpr int kSpare = 0x400005;

constexpr const char *kEnd = nullptr;

/// The layout of every type.
struct Item {
  MdaEntityHdr header;
  double value;
  MDA_PTR first;
  MDA_PTR second;
};

inline db_ptr makeItem(int model, int32_t tf, double value = 0, db_ptr first = MDA_NULL_PTR,
                       db_ptr second = MDA_NULL_PTR) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  EXPECT_EQ(mda_AllocateEntity2(0, model, tf, &image, &entity), 0);
  auto &item = *static_cast<Item *>(image);
  item.value = value;
  mda_AddPtr(entity, first, &item.first);
  mda_AddPtr(entity, second, &item.second);
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  return entity;
}

// The image is copied while the lock is held, so the result outlives the unlock. If the image is
// still null, the caller gets an Item of zeros.
inline Item readItem(db_ptr entity) {
  void *image = nullptr;
  EXPECT_EQ(mda_LockEntity(0, entity, &image), 0);
  const Item item = image ? *static_cast<Item *>(image) : Item{};
  mda_UnlockEntity(0, entity);
  return item;
}

inline int64_t liveCount(int model) { return mda__Model[model].live_count; }

class MapTest : public LibraryTest {
 protected:
  MapTest() {
    static const char *const texts[] = {" "};
    // The order follows kCount to kSpare. Both arrays are static because the global table refers
    // to them after the constructor has returned.
    static const MpmMsgDef defs[] = {
        {"COUNT", 1, 0}, {"SCALE", 1, 0}, {"LEVEL", 1, 0}, {"EXACT", 1, 0}, {"SPARE", 1, 0}};
    // 0x400001 >> 16 is 0x40, the module's slot, and 5 has to match the length of defs. The prefix
    // and an entry's name together give the names used in argument texts, such as APP_COUNT.
    vyx__Table[kCount >> 16] = {kCount >> 16, 5, "APP", texts, defs};
    // Each parameter is bound to a member of this very object, so the binding is made anew for
    // each test. The type code has to fit the member: MAP_LONG, for instance, goes with an
    // int32_t.
    map__DefineParameter(0, kCount, MAP_LONG, &count);
    map__DefineParameter(0, kScale, MAP_DOUBLE, &scale);
    map__DefineParameter(0, kLevel, MAP_MSGNAME, &level);
    map__DefineParameter(0, kExact, MAP_BOOL, &exact);

    map_CreateTable(0, &table);
    map_InitMapInfo(0, &info);
    info.table = table;
    info.commit_list = olm_CreateList(0, sizeof(db_ptr), 64, nullptr);
    // The list is static, as the callbacks that fill it are, so names from an earlier test in the
    // same process must go first.
    calls.clear();
  }

  ~MapTest() override {
    EXPECT_EQ(map__del_list.count, 0);
    for (const MdaModelRec &model : mda__Model) expectNoLocks(model);
    map_DbgSetTracing(0);
    map_DeleteTable(0, table);
    olm_DeleteList(0, info.commit_list);
  }

  static DdfRecord *loadSchema(const char *name,
                               const std::vector<std::pair<const char *, int32_t>> &types) {
    SchemaBuilder schema(name);
    for (const auto &[type, tf] : types) {
      // These fields stand in the order of Item's members after the header, which is what lets
      // makeItem and readItem treat an image of either schema as an Item.
      schema.entity(type, tf, {doubleField("value"), ptrField("first"), ptrField("second")});
    }
    return schema.load();
  }

  static int makeModel(const char *name, DdfRecord *ddf, bool backptrs = true, int options = 0) {
    MdaModelParams params;
    mda_GetModelDefaults(0, &params);
    std::snprintf(params.name, sizeof params.name, "%s", name);
    params.ddf = ddf;
    params.want_backptrs = backptrs;
    int32_t model = 0;
    EXPECT_EQ(mda_AllocateModel(options, &params, &model), 0);
    return model;
  }

  /// A mapping callback that notes its name and makes one output of its target type, whose value is
  /// one more than the entity's.
  static int increment(db_ptr entity, MapInfo *step) {
    const MapDefinition &mapping = *step->operation->definition;
    calls.emplace_back(mapping.name);
    const double value = readItem(entity).value + 1;
    return map_ProcessEntity(0, makeItem(step->model, mapping.target.tf, value), step);
  }

  /// Defines a general mapping from a "cad" type to a type of either schema.
  void define(const char *name, int32_t from, int32_t to, MapCallback callback = increment,
              int options = MAP_GENERAL) {
    // The type code alone picks the schema, which works because the two schemas have no code in
    // common.
    DdfRecord *target_ddf = to == kNode || to == kEdge ? mesh : cad;
    ASSERT_EQ(map_DefineMapping(options, table, name, cad, from, target_ddf, to, callback), 0);
  }

  int defineList(const char *name, const std::string &components) {
    return map_DefineMappingList(MAP_STRARGS, table, name, components.c_str());
  }

  int defineConditional(const char *name, int32_t from, const std::string &alternatives,
                        MapCallback condition = map__GenericIgnore) {
    return map_DefineConditionalMapping(MAP_STRARGS, table, name, cad, from, condition,
                                        alternatives.c_str());
  }

  int enable(const char *name, const std::string &arguments = "") {
    return map_EnableMapping(MAP_STRARGS, table, name, arguments.c_str());
  }

  int load(std::string_view text, int options = 0) {
    return map_LoadMapFile(options, freshFile("test.map", text).c_str(), table);
  }

  /// Writes a file anew and gives its path: some file systems write out what a truncated file held
  /// before they let it be written again, which makes tests that rewrite one file slow.
  std::string freshFile(const char *name, std::string_view text) const {
    std::remove(dir.path(name).c_str());
    return dir.write(name, text);
  }

  const MapDefinition *definition(const char *name) {
    return static_cast<MapDefinition *>(otm_GetObject(OTM_QUIET, table->definitions, &name));
  }

  std::vector<MapOperation> operations(int32_t tf) {
    const DdfDtf dtf = {cad, tf};
    const auto *entry = static_cast<MapDtfEntry *>(otm_GetObject(OTM_QUIET, table->enabled, &dtf));
    // A DTF without an entry and one whose entry holds no operations both give an empty vector.
    return entry ? objects<MapOperation>(entry->operations) : std::vector<MapOperation>();
  }

  std::vector<db_ptr> committed() const { return objects<db_ptr>(info.commit_list); }

  /// What an action writes to the trace file.
  std::string traceOf(const std::function<void()> &action) {
    const std::string path = dir.path("trace.txt");
    std::remove(path.c_str());
    MAP__TRACE_FILE = ugn_Fopen(path.c_str(), "w");
    action();
    // std::exchange puts stdout back before the file is closed, so the global never names a closed
    // file, and closing flushes the text that readText then reads.
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
    return readText(path);
  }

  static inline std::vector<std::string> calls;

  // Members are initialized in the order of declaration and before the constructor's body, so the
  // schemas must stay above the models that are made from them.
  DdfRecord *cad =
      loadSchema("cad", {{"point", kPoint}, {"line", kLine}, {"arc", kArc}, {"circle", kCircle}});
  DdfRecord *mesh = loadSchema("mesh", {{"node", kNode}, {"edge", kEdge}});
  int source = makeModel("source", cad);
  int target = makeModel("target", mesh);
  MapTableRec *table = nullptr;
  MapInfo info = {};

  int32_t count = 7;
  double scale = 1.5;
  int32_t level = MPM_ERROR;
  int32_t exact = 0;

 private:
  template <typename T>
  static std::vector<T> objects(OlmListHdr *list) {
    std::vector<T> result;
    // The cursor is kept in the list itself, so it is rewound first; otherwise a walk that stopped
    // midway would make this one begin there.
    list->cycle = 0;
    while (const void *object = olm_CycleList(0, list)) {
      result.push_back(*static_cast<const T *>(object));
    }
    return result;
  }

  static void expectNoLocks(const MdaModelRec &model) {
    // Numbers start at 1, and the division gives the page and the remainder the slot: with 100
    // entries to a page, number 250 would be slot 50 of page 2. A model not in use is passed over.
    for (int64_t number = 1; model.in_use && number < model.next_number; ++number) {
      const auto &entry = model.dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
      ASSERT_EQ(entry.status & MDA_STATUS_LOCK_COUNT, 0u) << number;
    }
  }
};

}  // namespace vyx::testkit
