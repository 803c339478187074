/*
 * Builds sample models and turns a model back into a map from handles to values and references
 * that tests can compare. buildAssembly() makes its entities through create(), which fills an
 * image before it registers it. inspect() locks each valid entity in turn, has addField() collect
 * its fields, and then checks the counts, lists and back pointers against the result. It relies on
 * newModel(), which leaves a model of a second DDF current. The ModelSweep constructor uses all of
 * these to record what an intact assembly looks like.
 */
#include "tests/faults/model.h"

#include <numeric>
#include <set>

namespace vyx::testkit {
namespace {

using namespace sample;

DdfRecord *otherDdf() {
  static DdfRecord *const loaded = SchemaBuilder("other").entity("other", Empty::kTf, {}).load();
  return loaded;
}

// Takes the address of a Content in `argument`. Each call adds the event's number, even for a
// count of 0, so that the order of the fields matters in a comparison too. Handles are kept apart
// from the values, because a copy has other handles than its source. A null string adds nothing,
// and a double loses its fraction: 2.5 adds 2.
int addField(void * /*image*/, int32_t * /*result*/, int count, int event, void *data,
             DdfField * /*field*/, uint64_t argument) {
  Content &content = *reinterpret_cast<Content *>(argument);
  content.values += ' ' + std::to_string(event) + ':';
  for (int i = 0; i < count; ++i) {
    if (event == DDF_TYPE_PTR) {
      content.references.push_back(static_cast<db_ptr *>(data)[i]);
    } else if (event == DDF_TYPE_VSTRING) {
      if (const char *text = static_cast<char **>(data)[i]) content.values += text;
    } else if (event == DDF_TYPE_DOUBLE) {
      content.values += std::to_string(static_cast<int>(static_cast<double *>(data)[i]));
    } else if (event == DDF_TYPE_INT || event == DDF_TYPE_COUNT) {
      content.values += std::to_string(static_cast<int32_t *>(data)[i]);
    }
  }
  return 0;
}

std::multiset<db_ptr> parentsOf(db_ptr entity) {
  int32_t count = 0;
  db_ptr *parents = nullptr;
  EXPECT_EQ(mda_GetParents(0, entity, &count, &parents), 0);
  std::multiset<db_ptr> result(parents, parents + count);
  vyx_Free(0, parents);
  return result;
}

void expectBackPointers(const Contents &contents) {
  std::map<db_ptr, std::multiset<db_ptr>> parents;
  for (const auto &[entity, content] : contents) {
    // Makes an empty entry, so that an entity to which nothing refers is checked to have no
    // parents.
    parents[entity];
    for (const db_ptr child : content.references) {
      // A parent counts once per reference: the shared label has the loops entity 17 times, and
      // the first point, the root and the user once each.
      if (child != MDA_NULL_PTR) parents[child].insert(entity);
    }
  }
  for (const auto &[entity, expected] : parents) {
    EXPECT_EQ(parentsOf(entity), expected) << "entity " << MDA_PTR_NUMBER(entity);
  }
}

template <typename Entity, typename Fill>
db_ptr create(int model, Fill fill) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  EXPECT_EQ(mda_MallocEntity2(0, model, Entity::kTf, &image), 0);
  // The references have to be in the image before mda_CreateEntity() sets the back pointers from
  // them.
  fill(*static_cast<Entity *>(image));
  EXPECT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity), 0);
  return entity;
}

db_ptr createLabel(int model, const std::string &text) {
  return create<Label>(model,
                       [&](Label &label) { mda_Strdup(0, &label, text.c_str(), &label.text); });
}

db_ptr createPoint(int model, int x, db_ptr next) {
  return create<Point>(model, [&](Point &point) { point = {point.header, 1.0 * x, 0, 0, next}; });
}

db_ptr createLoops(int model, db_ptr edge) {
  return create<Structures>(model, [&](Structures &entity) {
    // The count comes first, since fitArrays() sizes the arrays by it. With a layer name and an
    // edge array for each of the 17 loops, the entity has at least 34 blocks.
    entity.n = 17;
    fitArrays(&entity);
    for (int i = 0; i < entity.n; ++i) {
      Loop &loop = entity.loops[i];
      mda_Strdup(0, &entity, std::to_string(i).c_str(), &loop.style.layer);
      loop.n_edges = 1;
      mda_Malloc(0, &entity, sizeof edge, reinterpret_cast<void **>(&loop.edges));
      loop.edges[0] = edge;
      entity.cells[i][1].value = i;
    }
  });
}

db_ptr createGroup(int model, const std::vector<db_ptr> &children) {
  return create<Arrays>(model, [&](Arrays &group) {
    group.n = children.size();
    fitArrays(&group);
    std::ranges::copy(children, group.children);
    // `children` must not be empty, or this index would be -1.
    group.grid[group.n - 1][2] = 7;
    mda_MallocArray(0, &group, sizeof(int32_t), reinterpret_cast<void **>(&group.extras), 1, 3);
    mda_MallocArray(0, &group, sizeof(int16_t), reinterpret_cast<void **>(&group.triples), 2, 2, 3);
  });
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const Content &content) {
  for (const db_ptr reference : content.references) out << '#' << MDA_PTR_NUMBER(reference) << ' ';
  return out << content.values;
}

Content contentOf(void *image) {
  Content content;
  EXPECT_EQ(mda_TraverseEntity2(0, image, addField, reinterpret_cast<uint64_t>(&content)), 0);
  return content;
}

// A null reference counts as a difference, since no entity has that handle, and equal rings would
// recurse without end. The root of an assembly reaches neither. An entity that was copied twice
// goes unnoticed, so sweepMapping() also counts the entities.
bool isCopy(const Contents &copies, db_ptr copy, const Contents &sources, db_ptr source) {
  const auto copied = [&](db_ptr a, db_ptr b) { return isCopy(copies, a, sources, b); };
  return copies.contains(copy) && copies.at(copy).values == sources.at(source).values &&
         std::ranges::equal(copies.at(copy).references, sources.at(source).references, copied);
}

int fitArrays(void *image) {
  const auto ignore = [](void *, int, int, void *, DdfField *) { return 0; };
  return mda_TraverseEntity(MDA_TRAV_REALLOC, image, ignore);
}

Contents inspect(int model) {
  endFaults();
  EXPECT_EQ(mda__CurModel->ddf, otherDdf());
  EXPECT_EQ(ddf__Current, otherDdf());
  EXPECT_EQ(mda_DbgGetLockedCount(0, model), 0);

  const MdaModelRec &record = mda__Model[model];
  Contents contents;
  for (int number = 1; number < record.next_number; ++number) {
    const db_ptr entity = MDA_MAKE_PTR(model, number);
    if (!mda_IsValidDbptr(entity)) continue;
    void *image = nullptr;
    EXPECT_EQ(mda_LockEntity(0, entity, &image), 0) << "entity " << number;
    if (!image) continue;
    EXPECT_EQ(static_cast<MdaEntityHdr *>(image)->own, entity);
    contents[entity] = contentOf(image);
    EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
  }

  const MdaEntityListSet &lists = *record.entity_lists;
  EXPECT_EQ(std::accumulate(lists.count, lists.count + lists.n_lists, 0), std::ssize(contents));
  EXPECT_EQ(record.live_count, std::ssize(contents));
  expectBackPointers(contents);
  return contents;
}

MdaModelParams modelParams() {
  MdaModelParams params;
  mda_GetModelDefaults(0, &params);
  params.ddf = sample::ddf();
  params.want_backptrs = 1;
  params.swap_pages = 2;
  params.swap_page_size = 512;
  return params;
}

int newModel(int options, const MdaModelParams &params) {
  int32_t model = 0;
  EXPECT_EQ(mda_AllocateModel(options, &params, &model), 0);

  MdaModelParams other = modelParams();
  other.ddf = otherDdf();
  int32_t bystander = 0;
  mda_FindModelByDDF(0, other.ddf, &bystander);
  // The first call of a run allocates the second model, and later calls only make it current
  // again.
  EXPECT_EQ(bystander ? mda_SetCurModel(bystander)
                      : mda_AllocateModel(MDA_MEMORY_ONLY, &other, &bystander),
            0);
  return model;
}

Assembly buildAssembly(int model) {
  Assembly assembly;
  assembly.shared = createLabel(model, std::string(300, 's'));
  assembly.loops = createLoops(model, assembly.shared);
  db_ptr chain = assembly.shared;
  // Each point refers to the one before it, so the last, with x = 17, is the head of a chain that
  // ends at the shared label.
  for (int x = 0; x < 18; ++x) chain = createPoint(model, x, chain);
  assembly.root = createGroup(model, {assembly.loops, chain, assembly.shared});

  assembly.user = createGroup(model, {assembly.root, assembly.shared});
  for (int i = 0; i < MDA_CACHE_SIZE; ++i) createLabel(model, std::string(200, 'A' + i));
  return assembly;
}

std::string ModelSweep::name(const testing::TestParamInfo<int> &options) {
  if (options.param == MDA_MEMORY_ONLY) return "InMemory";
  return options.param == MDA_NO_DELAYED_WRITE ? "WritingAtOnce" : "WritingLater";
}

ModelSweep::ModelSweep() {
  vyx_Initialize(0);
  const int model = newModel(MDA_MEMORY_ONLY);
  buildAssembly(model);
  assembled = inspect(model);
  vyx_Terminate(0);
}

}  // namespace vyx::testkit
