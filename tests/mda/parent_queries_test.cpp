// The parents that the queries give, against a plain scan of the references that entities hold.
//
// Random steps set, change and clear references in every way that records them, resize arrays of
// references, fill them from object lists and trees, delete entities in every way, renumber, copy,
// duplicate, rebuild, save and restore. After each step every answer about parents is compared with
// the scan, in the order in which the references were recorded. VYX_PARENT_STEPS lengthens a run
// by hand, and VYX_PARENT_SEED chooses another.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "tests/mda/debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// The pointer elements of a locked image, in the order of its fields, as the schema lays them out.
std::vector<MDA_PTR *> elementsOf(MdaEntityHdr *image) {
  std::vector<MDA_PTR *> elements;
  switch (image->tf) {
    case Point::kTf: elements.push_back(&reinterpret_cast<Point *>(image)->next); break;
    case Scalars::kTf: elements.push_back(&reinterpret_cast<Scalars *>(image)->point); break;
    case Arrays::kTf: {
      auto &e = *reinterpret_cast<Arrays *>(image);
      for (int i = 0; i < e.n; ++i) elements.push_back(&e.children[i]);
      break;
    }
    case Structures::kTf: {
      auto &e = *reinterpret_cast<Structures *>(image);
      for (int i = 0; i < e.n; ++i) {
        for (int j = 0; j < e.loops[i].n_edges; ++j) elements.push_back(&e.loops[i].edges[j]);
      }
      break;
    }
    case Unions::kTf: {
      auto &e = *reinterpret_cast<Unions *>(image);
      if (e.value.tag == Value::kEntity) elements.push_back(&e.value.entity);
      for (int i = 0; i < e.n; ++i) {
        if (e.values[i].tag == Value::kEntity) elements.push_back(&e.values[i].entity);
      }
      break;
    }
    case Composite::kTf: {
      auto &e = *reinterpret_cast<Composite *>(image);
      elements.push_back(&e.origin.next);
      elements.push_back(&e.other);
      break;
    }
    case Versioned::kTf: {
      auto &e = *reinterpret_cast<Versioned *>(image);
      if (e.value.tag == Value::kEntity) elements.push_back(&e.value.entity);
      elements.push_back(&e.origin.next);
      break;
    }
    default: break;
  }
  return elements;
}

constexpr int32_t kTypes[] = {Point::kTf,      Scalars::kTf, Arrays::kTf,
                              Structures::kTf, Unions::kTf,  Composite::kTf,
                              Label::kTf,      Empty::kTf,   Versioned::kTf};

/// Gives a fresh image of one of kTypes room for `n` references, all null.
void shape(MdaEntityHdr *image, int n) {
  switch (image->tf) {
    case Arrays::kTf: {
      auto &e = *reinterpret_cast<Arrays *>(image);
      if (n == 0) return;
      e.n = n;
      e.twice = 2 * n;
      setArray(image, e.knots, 2 * n);
      setArray(image, e.grid, n, 3);
      setArray(image, e.names, n);
      setArray(image, e.children, n);
      return;
    }
    case Structures::kTf: {
      auto &e = *reinterpret_cast<Structures *>(image);
      e.n = 2;
      setArray(image, e.loops, 2);
      setArray(image, e.cells, 2, 2);
      for (int i = 0; i < 2; ++i) {
        e.loops[i].n_edges = i == 0 ? n : n / 2;
        if (e.loops[i].n_edges > 0) setArray(image, e.loops[i].edges, e.loops[i].n_edges);
      }
      return;
    }
    case Unions::kTf: {
      auto &e = *reinterpret_cast<Unions *>(image);
      e.value.tag = Value::kEntity;
      e.n = n;
      if (n > 0) setArray(image, e.values, n);
      // Members of other kinds lie between the references.
      for (int i = 0; i < n; ++i) e.values[i].tag = i % 3 == 1 ? Value::kNumber : Value::kEntity;
      return;
    }
    case Versioned::kTf:
      if (n % 2 == 1) reinterpret_cast<Versioned *>(image)->value.tag = Value::kEntity;
      return;
    default: return;
  }
}

/// A number from the environment, or the default.
long long fromEnvironment(const char *name, long long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

struct Kind {
  bool memory_only;
  bool backptrs;
};

/// Two models, the first of the kind, the second always with back pointers and swapping where the
/// first does not. References go between them only where both keep back pointers: a model without
/// them forgets nothing of what it refers to in others.
class ParentQueries : public LibraryTest, public testing::WithParamInterface<Kind> {
 protected:
  ParentQueries() {
    const Kind kind = GetParam();
    models_[0] = newModel(kind.memory_only, kind.backptrs);
    models_[1] = newModel(!kind.memory_only, true);
    cross_ = kind.backptrs;
  }

  /// A model whose swapping side has one page of the swap file and a cache of two places.
  int newModel(bool memory_only, bool backptrs) {
    MdaModelParams params = modelParams();
    params.want_backptrs = backptrs;
    params.swap_pages = 1;
    params.swap_page_size = 128;
    const int model = allocateModel(memory_only ? MDA_MEMORY_ONLY : 0, params);
    MdaModelRec &record = mda__Model[model];
    if (record.cache) {
      record.cache_size = 2;
      record.cache[0] = {MDA_NULL_PTR, -1, 1};
      record.cache[1] = {MDA_NULL_PTR, 0, -1};
      record.cache_head = 0;
      record.cache_tail = 1;
    }
    return model;
  }

  // The state of the numbers, as a client can tell it.

  static bool keepsParents(db_ptr child) {
    return MDA_PTR_NUMBER(child) != 0 && mda__Model[MDA_PTR_MODEL(child)].want_backptrs;
  }
  static bool isHandedOut(db_ptr entity) {
    return MDA_PTR_NUMBER(entity) > 0 &&
           MDA_PTR_NUMBER(entity) < mda__Model[MDA_PTR_MODEL(entity)].next_number;
  }
  static bool isReserved(db_ptr entity) {
    return isHandedOut(entity) && dirEntry(entity).status == MDA_STATUS_RESERVED;
  }
  /// Whether a reference to `child` is recorded: to a live or reserved number that keeps parents.
  static bool isRecorded(db_ptr parent, db_ptr child) {
    return MDA_PTR_NUMBER(parent) != 0 && keepsParents(child) &&
           (mda_IsValidDbptr(child) || isReserved(child));
  }

  // The recording order, as the calls document it.

  void recordAdd(db_ptr parent, db_ptr child) {
    if (isRecorded(parent, child)) order_[child].push_back(parent);
  }
  void recordDelete(db_ptr parent, db_ptr child) {
    if (!keepsParents(child)) return;
    std::vector<db_ptr> &parents = order_[child];
    const auto found = std::ranges::find(parents, parent);
    ASSERT_NE(found, parents.end()) << child << " " << parent;
    parents.erase(found);
  }
  /// Entities that went: no record names them, and theirs are gone unless they are kept.
  void recordDeletions(const std::set<db_ptr> &gone, db_ptr kept = MDA_NULL_PTR) {
    for (const db_ptr entity : gone) {
      if (entity != kept) order_.erase(entity);
    }
    for (auto &[child, parents] : order_) {
      std::erase_if(parents, [&](db_ptr parent) { return gone.contains(parent); });
    }
  }

  int below(size_t limit) { return static_cast<int>(random_() % limit); }

  std::vector<db_ptr> live(int model) const { return entitiesOf(model); }
  std::vector<db_ptr> allLive() const {
    std::vector<db_ptr> all = live(models_[0]);
    for (const db_ptr entity : live(models_[1])) all.push_back(entity);
    return all;
  }

  db_ptr anyOf(const std::vector<db_ptr> &entities) {
    return entities.empty() ? MDA_NULL_PTR : entities[below(entities.size())];
  }

  /// A child for a reference held by `parent` in `model`: null, the parent itself, a reserved
  /// number, or a live entity of the model or, where allowed, of the other.
  db_ptr anyChild(int model, db_ptr parent, int32_t tf) {
    if (tf == Scalars::kTf) {
      std::vector<db_ptr> points;
      for (const db_ptr entity : live(model)) {
        if (tfOf(entity) == Point::kTf) points.push_back(entity);
      }
      return below(3) == 0 ? MDA_NULL_PTR : anyOf(points);
    }
    const int other = models_[model == models_[0]];
    switch (below(10)) {
      case 0:
      case 1: return MDA_NULL_PTR;
      case 2: return MDA_PTR_NUMBER(parent) != 0 ? parent : MDA_NULL_PTR;
      case 3: return reserved(model);
      case 4: return cross_ ? anyOf(live(other)) : anyOf(live(model));
      default: return anyOf(live(model));
    }
  }

  db_ptr reserved(int model) {
    std::vector<db_ptr> numbers;
    for (int64_t i = 1; i < mda__Model[model].next_number; ++i) {
      if (isReserved(MDA_MAKE_PTR(model, i))) numbers.push_back(MDA_MAKE_PTR(model, i));
    }
    if (numbers.size() < 3) {
      db_ptr number = MDA_NULL_PTR;
      require(mda_ReserveEntity2(0, model, &number));
      return number;
    }
    return anyOf(numbers);
  }

  // The steps.

  void create(int model) {
    const int32_t tf = kTypes[below(std::size(kTypes))];
    const int n = below(4) == 0 ? 0 : 1 + below(below(5) == 0 ? 12 : 4);
    void *image = nullptr;
    if (below(2)) {
      // A reserved number keeps the parents that were recorded for it.
      const bool reserved_number = below(3) == 0;
      db_ptr entity = reserved_number ? reserved(model) : MDA_NULL_PTR;
      require(mda_AllocateEntity2(reserved_number ? MDA_USE_DBPTR : 0, model, tf, &image, &entity));
      shape(static_cast<MdaEntityHdr *>(image), n);
      for (MDA_PTR *element : elementsOf(static_cast<MdaEntityHdr *>(image))) {
        const db_ptr child = anyChild(model, entity, tf);
        require(mda_AddPtr(entity, child, element));
        recordAdd(entity, child);
      }
      require(mda_UnlockEntity(MDA_MODIFIED, entity));
      return;
    }
    require(mda_MallocEntity2(0, model, tf, &image));
    shape(static_cast<MdaEntityHdr *>(image), n);
    const std::vector<MDA_PTR *> elements = elementsOf(static_cast<MdaEntityHdr *>(image));
    for (MDA_PTR *element : elements) *element = anyChild(model, MDA_NULL_PTR, tf);
    std::vector<db_ptr> children;
    for (MDA_PTR *element : elements) children.push_back(*element);
    db_ptr entity = MDA_NULL_PTR;
    require(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity));
    for (const db_ptr child : children) recordAdd(entity, child);
  }

  /// Points one reference elsewhere: to null, to a live or reserved number, or to a deleted one,
  /// which is refused and changes nothing.
  void modify(db_ptr parent) {
    const Locked<MdaEntityHdr> image(parent, MDA_MODIFIED);
    const std::vector<MDA_PTR *> elements = elementsOf(image.get());
    if (elements.empty()) return;
    MDA_PTR *element = elements[below(elements.size())];
    const db_ptr old_child = *element;
    db_ptr child = anyChild(MDA_PTR_MODEL(parent), parent, image->tf);
    const bool refused = below(8) == 0 && deletedNumber(MDA_PTR_MODEL(parent), child);
    const int status = mda_ModifyPtr(parent, child, element);
    if (refused) {
      EXPECT_EQ(status, MDA_INVALID_PTR);
      EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_PTR));
      EXPECT_EQ(*element, old_child);
      return;
    }
    ASSERT_EQ(status, 0) << takeErrorText();
    EXPECT_EQ(*element, child);
    ASSERT_NO_FATAL_FAILURE(recordDelete(parent, old_child));
    recordAdd(parent, child);
  }

  /// A number of the model that is neither live nor reserved, if the model records its parents.
  static bool deletedNumber(int model, db_ptr &number) {
    if (!mda__Model[model].want_backptrs) return false;
    for (int64_t i = 1; i < mda__Model[model].next_number; ++i) {
      if (mda_IsDeleted(MDA_MAKE_PTR(model, i))) {
        number = MDA_MAKE_PTR(model, i);
        return true;
      }
    }
    return false;
  }

  /// Gives an array of references another length, recording what it drops and gains.
  void resize(db_ptr parent) {
    const Locked<Arrays> e(parent, MDA_MODIFIED);
    if (e->header.tf != Arrays::kTf) return;
    const int n = below(below(4) == 0 ? 20 : 5);
    for (int i = n; i < e->n; ++i) {
      require(mda_DeletePtr(parent, e->children[i]));
      ASSERT_NO_FATAL_FAILURE(recordDelete(parent, e->children[i]));
    }
    const int old_n = std::exchange(e->n, n);
    require(mda_TraverseEntity(MDA_TRAV_REALLOC, e.get(),
                               [](void *, int, int, void *, DdfField *) { return 0; }));
    for (int i = old_n; i < n; ++i) {
      const db_ptr child = anyChild(MDA_PTR_MODEL(parent), parent, Arrays::kTf);
      require(mda_AddPtr(parent, child, &e->children[i]));
      recordAdd(parent, child);
    }
  }

  /// Forgets all of an entity's references and fills one of its arrays of them from a list or a
  /// tree, which records them all again.
  void refill(db_ptr parent) {
    const Locked<MdaEntityHdr> image(parent, MDA_MODIFIED);
    int32_t *count = nullptr;
    MDA_PTR **array = nullptr;
    if (image->tf == Arrays::kTf) {
      auto &e = *reinterpret_cast<Arrays *>(image.get());
      count = &e.n;
      array = &e.children;
    } else if (image->tf == Structures::kTf) {
      Loop &loop = reinterpret_cast<Structures *>(image.get())->loops[below(2)];
      count = &loop.n_edges;
      array = &loop.edges;
    } else {
      return;
    }
    require(mda_DeleteBackPtrs(0, parent));
    for (MDA_PTR *element : elementsOf(image.get())) {
      ASSERT_NO_FATAL_FAILURE(recordDelete(parent, *element));
    }

    std::vector<db_ptr> children(below(4) == 0 ? 0 : 1 + below(6));
    for (db_ptr &child : children) child = anyChild(MDA_PTR_MODEL(parent), parent, image->tf);
    const int n = static_cast<int>(children.size());
    std::vector<db_ptr> expected = children;
    const bool tree = below(2);
    if (image->tf == Arrays::kTf) {
      // The other arrays that the count sizes are made to match first.
      if (tree) {
        std::ranges::sort(expected);
        expected.erase(std::ranges::unique(expected).begin(), expected.end());
      }
      *count = static_cast<int32_t>(expected.size());
      require(mda_TraverseEntity(MDA_TRAV_REALLOC, image.get(),
                                 [](void *, int, int, void *, DdfField *) { return 0; }));
    }
    void **slot = slotOf(*array);
    if (tree) {
      OtmTreeHdr *container = otm_CreateTree(0, sizeof(db_ptr), mda_CompPTRs, 0);
      require(mda_CopyToOTree(0, container, n, children.data()));
      require(mda_CopyFromOTree(MDA_SET_BACKPTRS, image.get(), container, count, slot));
      std::ranges::sort(expected);
      expected.erase(std::ranges::unique(expected).begin(), expected.end());
      EXPECT_EQ(container->count, std::ssize(expected));
      otm_DeleteTree(0, container);
    } else {
      OlmListHdr *container = olm_CreateList(0, sizeof(db_ptr), 1 + below(4), nullptr);
      require(mda_CopyToOList(0, container, n, children.data()));
      require(mda_CopyFromOList(MDA_SET_BACKPTRS, image.get(), container, count, slot));
      EXPECT_EQ(container->count, n);
      olm_DeleteList(0, container);
    }
    ASSERT_EQ(*count, std::ssize(expected));
    EXPECT_EQ(std::vector<db_ptr>(*array, *array + *count), expected);
    // An empty container records nothing, and the entity then refers to nothing else.
    if (*count == 0) {
      EXPECT_TRUE(elementsOf(image.get()).empty() || image->tf == Structures::kTf);
      if (image->tf == Structures::kTf) require(mda__SetBackPtrs(0, parent));
    }
    for (MDA_PTR *element : elementsOf(image.get())) recordAdd(parent, *element);
  }

  /// Deletes an entity in one of the ways that a client may.
  void remove(db_ptr entity) {
    const std::vector<db_ptr> before = allLive();
    const std::vector<db_ptr> parents = parentsOf(entity);
    db_ptr kept = MDA_NULL_PTR;
    switch (below(7)) {
      case 0:
        if (!parents.empty()) {
          EXPECT_EQ(mda__FreePtr(0, entity), MDA_HAS_PARENTS);
          EXPECT_THAT(takeErrors(), ElementsAre(MDA_HAS_PARENTS));
          return;
        }
        require(mda__FreePtr(0, entity));
        break;
      case 1:
        // The parents' references are left to the client, who makes them null.
        require(mda__FreePtr(MDA_IGNORE_PARENTS, entity));
        for (const db_ptr parent : parents) {
          if (!mda_IsValidDbptr(parent)) continue;
          const Locked<MdaEntityHdr> image(parent, MDA_MODIFIED);
          for (MDA_PTR *element : elementsOf(image.get())) {
            if (*element == entity) *element = MDA_NULL_PTR;
          }
        }
        break;
      case 2:
        require(mda_ModifyParents(0, static_cast<int>(parents.size()), parents.data(), entity,
                                  MDA_NULL_PTR));
        require(mda__FreePtr(0, entity));
        break;
      case 3: {
        void *image = nullptr;
        require(mda_LockEntity(0, entity, &image));
        const int status = mda_UnlockEntity(MDA_DELETE | MDA_MODIFIED, entity);
        if (!parents.empty()) {
          EXPECT_EQ(status, MDA_HAS_PARENTS);
          EXPECT_THAT(takeErrors(), ElementsAre(MDA_HAS_PARENTS));
          return;
        }
        require(status);
        break;
      }
      case 4:
        // Its number stays reserved with its parents, who refer to whatever is created there.
        require(
            mda__FreePtr(MDA_IGNORE_PARENTS | MDA_KEEP_RESERVED | MDA_KEEP_PARENT_RECORD, entity));
        EXPECT_TRUE(isReserved(entity));
        kept = entity;
        break;
      default: {
        // Without back pointers, what the entity reaches goes too, and what refers to what went
        // refers to nothing.
        if (!keepsParents(entity)) break;
        const int options[] = {0, MDA_IGNORE_PARENTS, MDA_DELETE_ALL_CHILDREN};
        require(mda_DeepDeleteEntity(options[below(3)], entity));
      }
    }
    const std::vector<db_ptr> after = allLive();
    std::set<db_ptr> gone;
    std::ranges::set_difference(before, after, std::inserter(gone, gone.end()));
    recordDeletions(gone, kept);
  }

  /// Moves an entity to a reserved number, which may have parents of its own, and redirects the
  /// parents of the old one, all at once or one by one.
  void renumber(db_ptr entity) {
    const int model = MDA_PTR_MODEL(entity);
    const db_ptr number = reserved(model);
    {
      const Locked<MdaEntityHdr> image(entity);
      for (MDA_PTR *element : elementsOf(image.get())) {
        const db_ptr child = *element;
        if (!isRecorded(entity, child)) continue;
        ASSERT_NO_FATAL_FAILURE(recordDelete(entity, child));
        recordAdd(number, child);
      }
    }
    require(mda_ReplaceDbptr(0, entity, number));
    const std::vector<db_ptr> parents = parentsOf(entity);
    EXPECT_EQ(parents, order_[entity]);
    if (below(2)) {
      require(
          mda_ModifyParents(0, static_cast<int>(parents.size()), parents.data(), entity, number));
      for (const db_ptr parent : parents) {
        ASSERT_NO_FATAL_FAILURE(recordDelete(parent, entity));
        recordAdd(parent, number);
      }
    } else {
      for (const db_ptr parent : parents) {
        const Locked<MdaEntityHdr> image(parent, MDA_MODIFIED);
        for (MDA_PTR *element : elementsOf(image.get())) {
          if (*element != entity) continue;
          require(mda_ModifyPtr(parent, number, element));
          ASSERT_NO_FATAL_FAILURE(recordDelete(parent, entity));
          recordAdd(parent, number);
          break;
        }
      }
    }
    EXPECT_THAT(parentsOf(entity), IsEmpty());
    order_.erase(entity);
  }

  /// Copies with all that an entity reaches, sharing some children, into either model. The copies
  /// are recorded after all that was recorded before, in an order that the walk decides.
  void copy(db_ptr source) {
    const int target = cross_ && below(3) == 0 ? models_[1] : MDA_PTR_MODEL(source);
    const std::vector<db_ptr> before = allLive();
    void *image = nullptr;
    const auto share = [](db_ptr child, db_ptr *replacement) {
      *replacement = child;
      // A reserved number has nothing to copy.
      return int{MDA_PTR_NUMBER(child) % 3 == 0 && mda_IsValidDbptr(child)};
    };
    require(mda_CopyEntity2(MDA_COPY_REGISTER, target, share, Locked(source).get(), &image));
    require(mda_UnlockEntity(0, static_cast<MdaEntityHdr *>(image)->own));
    const std::vector<db_ptr> after = allLive();
    std::set<db_ptr> made;
    std::ranges::set_difference(after, before, std::inserter(made, made.end()));
    adoptAdditions(made);
  }

  /// Checks that the parents recorded before are still first, and that only new entities follow
  /// them, and takes the order of those.
  void adoptAdditions(const std::set<db_ptr> &made) {
    for (int model : models_) {
      for (int64_t i = 1; i < mda__Model[model].next_number; ++i) {
        const db_ptr child = MDA_MAKE_PTR(model, i);
        if (!mda_IsValidDbptr(child) && !isReserved(child)) continue;
        const std::vector<db_ptr> parents = parentsOf(child);
        std::vector<db_ptr> &expected = order_[child];
        ASSERT_GE(parents.size(), expected.size()) << child;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), parents.begin())) << child;
        for (size_t j = expected.size(); j < parents.size(); ++j) {
          EXPECT_TRUE(made.contains(parents[j])) << child << " " << parents[j];
        }
        expected = parents;
      }
    }
  }

  /// Duplicates one image into either model and creates it, which records its references.
  void duplicate(db_ptr source) {
    const int target = cross_ && below(3) == 0 ? models_[1] : MDA_PTR_MODEL(source);
    void *image = nullptr;
    require(mda_DuplicateEntity2(0, target, Locked(source).get(), &image));
    std::vector<db_ptr> children;
    for (MDA_PTR *element : elementsOf(static_cast<MdaEntityHdr *>(image))) {
      children.push_back(*element);
    }
    db_ptr entity = MDA_NULL_PTR;
    require(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity));
    for (const db_ptr child : children) recordAdd(entity, child);
  }

  /// Each child's references, found by scanning every entity in order of model and number.
  std::map<db_ptr, std::vector<db_ptr>> scan(const std::vector<int> &models) const {
    std::map<db_ptr, std::vector<db_ptr>> found;
    for (const int model : models) {
      for (const db_ptr entity : entitiesOf(model)) {
        const Locked<MdaEntityHdr> image(entity);
        for (MDA_PTR *element : elementsOf(image.get())) {
          if (isRecorded(entity, *element)) found[*element].push_back(entity);
        }
      }
    }
    return found;
  }

  /// Rebuilt, the parents stand in order of model, number and field.
  void rebuild() {
    if (cross_) {
      require(mda_SetBackPtrs(MDA_ALL_MODELS, 0));
    } else {
      require(mda_SetBackPtrs(0, models_[1]));
    }
    std::map<db_ptr, std::vector<db_ptr>> found = scan({models_[0], models_[1]});
    for (auto &[child, parents] : order_) parents.clear();
    for (auto &[child, parents] : found) order_[child] = parents;
  }

  /// Saves a model and restores it into another, which rebuilds the back pointers from the fields:
  /// the same parents within the model, in order of number.
  void saveAndRestore(int model) {
    const std::string file = dir.path("saved.txt");
    require(mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &model));
    takeErrors();  // Warnings of references into the other model.
    MdaModelParams params = modelParams();
    params.want_backptrs = 0;
    const int32_t restored = allocateModel(mda__Model[model].options & MDA_MEMORY_ONLY, params);
    require(mda_RestoreModel(0, file.c_str(), 1, &restored));
    EXPECT_TRUE(mda__Model[restored].want_backptrs);

    const std::map<db_ptr, std::vector<db_ptr>> source = scan({model});
    std::map<db_ptr, std::vector<db_ptr>> found = scan({restored});
    for (const db_ptr entity : entitiesOf(restored)) {
      const int64_t number = MDA_PTR_NUMBER(entity);
      EXPECT_EQ(parentsOf(entity), found[entity]) << number;
      std::vector<int64_t> numbers, expected;
      for (const db_ptr parent : found[entity]) numbers.push_back(MDA_PTR_NUMBER(parent));
      const auto kept = source.find(MDA_MAKE_PTR(model, number));
      if (kept != source.end() && mda__Model[model].want_backptrs) {
        for (const db_ptr parent : kept->second) {
          if (MDA_PTR_MODEL(parent) == model) expected.push_back(MDA_PTR_NUMBER(parent));
        }
      } else if (!mda__Model[model].want_backptrs) {
        continue;
      }
      EXPECT_EQ(numbers, expected) << number;
    }
    EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(0, restored), 0); }), "");
    require(mda_FreeModel(0, restored));
  }

  /// The consistency check finds nothing in the sound models, and reports a record that is made
  /// wrong on purpose, in one of the ways that a record can be.
  void checkConsistency() {
    const int checked = models_[1];
    const auto check = [&] { return mda_DbgCheckBackPtrs(cross_ ? MDA_ALL_MODELS : 0, checked); };
    EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(check(), 0); }), "");

    const std::vector<db_ptr> candidates = live(checked);
    const db_ptr child = anyOf(candidates);
    if (!child) return;
    MdaAppData *table = mda__Model[checked].backptrs;
    MdaParentRec kept = {};
    require(mda_ReadAppData(table, child, &kept));
    const std::vector<db_ptr> parents = parentsOf(child);
    std::vector<db_ptr> listed = parents;
    MdaParentRec damaged = {MDA_MAKE_PTR(checked, 99999), MDA_PARENTS_ONE};
    switch (below(4)) {
      case 0:
        if (!parents.empty()) listed.erase(listed.begin() + below(parents.size()));
        break;
      case 1: listed.push_back(parents.empty() ? child : parents[0]); break;
      case 2: damaged = {0x1234, static_cast<uint8_t>(3 + below(250))}; break;
      default: break;
    }
    OlmListHdr *list = olm_CreateList(0, sizeof(db_ptr), 5, nullptr);
    if (listed != parents) {
      require(mda_CopyToOList(0, list, static_cast<int>(listed.size()), listed.data()));
      damaged = {reinterpret_cast<int64_t>(list), MDA_PARENTS_LIST};
    }
    const bool names_parents = damaged.kind == MDA_PARENTS_ONE || listed != parents;
    if (names_parents || !parents.empty()) {
      require(mda_WriteAppData(table, child, &damaged));
      const std::string report = debugOutputOf([&] { EXPECT_EQ(check(), MDA_BAD_BACKPTRS); });
      const std::string heading =
          "Inconsistencies in references to #" + std::to_string(checked) + ":";
      EXPECT_THAT(report, HasSubstr(heading + std::to_string(MDA_PTR_NUMBER(child)) + ":\n"));
      debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, child), 0); });
      require(mda_WriteAppData(table, child, &kept));
    }
    olm_DeleteList(0, list);
    EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(check(), 0); }), "");
  }

  /// Compares every answer about parents with the scan and the recording order.
  void checkAll() {
    const std::map<db_ptr, std::vector<db_ptr>> found = scan({models_[0], models_[1]});
    for (const int model : models_) {
      for (int64_t i = 1; i < mda__Model[model].next_number; ++i) {
        const db_ptr child = MDA_MAKE_PTR(model, i);
        if (!mda_IsValidDbptr(child) && !isReserved(child)) continue;
        SCOPED_TRACE(testing::Message() << "child " << model << ":" << i);
        const std::vector<db_ptr> parents = parentsOf(child);
        std::vector<db_ptr> sorted = parents, references;
        if (const auto it = found.find(child); it != found.end()) references = it->second;
        std::ranges::sort(sorted);
        std::ranges::sort(references);
        ASSERT_EQ(sorted, references);
        ASSERT_EQ(parents, order_[child]);

        int32_t count = -1;
        EXPECT_EQ(mda_GetParentCount(0, child, &count), 0);
        EXPECT_EQ(count, std::ssize(parents));
        checkQueries(child, parents);
      }
    }
  }

  static std::vector<db_ptr> take(int32_t count, db_ptr *array) {
    EXPECT_EQ(count == 0, array == nullptr);
    std::vector<db_ptr> taken(array, array + count);
    std::free(array);
    return taken;
  }

  /// The queries that filter the parents or go up from them, each against the same done plainly.
  void checkQueries(db_ptr child, const std::vector<db_ptr> &parents) {
    const int32_t tf = kTypes[below(std::size(kTypes))];
    std::vector<db_ptr> of_tf;
    std::ranges::copy_if(parents, std::back_inserter(of_tf),
                         [&](db_ptr p) { return tfOf(p) == tf; });
    int32_t count = -1;
    db_ptr *array = nullptr;
    EXPECT_EQ(mda_GetParentsByTF(0, child, tf, &count, &array), 0);
    EXPECT_EQ(take(count, array), of_tf);
    EXPECT_EQ(mda_IsTFAParent(tf, child), of_tf.empty() ? MDA_NULL_PTR : of_tf[0]);

    const int level = below(4);
    std::vector<db_ptr> above = level == 0 ? std::vector<db_ptr>{} : parents;
    for (int i = 1; i < level && !above.empty(); ++i) above = parentsOf(above[0]);
    EXPECT_EQ(mda_GetNthlevelParents(0, child, level, &count, &array), 0);
    EXPECT_EQ(take(count, array), above) << level;

    std::set<db_ptr> visited;
    const db_ptr at = childOfTF(child, tf, visited);
    db_ptr ancestor = -1;
    EXPECT_EQ(mda_FindParentByTF(0, child, tf, &ancestor), 0);
    EXPECT_EQ(ancestor, at ? mda_IsTFAParent(tf, at) : MDA_NULL_PTR);
    EXPECT_EQ(mda_FindParentsByTF(0, child, tf, &count, &array), 0);
    std::vector<db_ptr> all_of_tf;
    if (at) {
      for (const db_ptr parent : parentsOf(at)) {
        if (tfOf(parent) == tf) all_of_tf.push_back(parent);
      }
    }
    EXPECT_EQ(take(count, array), all_of_tf);
  }

  static int32_t tfOf(db_ptr entity) { return dirEntry(entity).tf; }

  /// The first entity, depth first from `entity`, with a parent of the TF: a plain recursion.
  static db_ptr childOfTF(db_ptr entity, int32_t tf, std::set<db_ptr> &visited) {
    if (!mda_IsValidDbptr(entity) && !isReserved(entity)) return MDA_NULL_PTR;
    if (!visited.insert(entity).second) return MDA_NULL_PTR;
    const std::vector<db_ptr> parents = parentsOf(entity);
    for (const db_ptr parent : parents) {
      if (tfOf(parent) == tf) return entity;
    }
    for (const db_ptr parent : parents) {
      if (const db_ptr found = childOfTF(parent, tf, visited)) return found;
    }
    return MDA_NULL_PTR;
  }

  void step() {
    const int model = models_[below(2)];
    const std::vector<db_ptr> entities = live(model);
    const db_ptr entity = anyOf(entities);
    if (!entity || (entities.size() < 25 && below(3) == 0)) return create(model);
    switch (below(22)) {
      case 0:
      case 1:
      case 2: return create(model);
      case 3:
      case 4:
      case 5:
      case 6: return modify(entity);
      case 7:
      case 8: return resize(entity);
      case 9:
      case 10: return refill(entity);
      case 11:
      case 12:
      case 13: return remove(entity);
      case 14:
      case 15: return renumber(entity);
      case 16: return keepsParents(entity) && entities.size() < 60 ? copy(entity) : create(model);
      case 17: return duplicate(entity);
      case 18: return rebuild();
      case 19: return below(4) == 0 ? saveAndRestore(model) : modify(entity);
      case 20: return below(3) == 0 ? checkConsistency() : modify(entity);
      default: {
        // Everything goes to the swap file and comes back as it is needed.
        MdaModelRec &record = mda__Model[model];
        for (int16_t place = 0; record.cache && place < record.cache_size; ++place) {
          require(mda__FlushCache(model, place));
        }
      }
    }
  }

  int models_[2] = {};
  bool cross_ = false;
  std::mt19937 random_{static_cast<unsigned>(fromEnvironment("VYX_PARENT_SEED", 7))};
  std::map<db_ptr, std::vector<db_ptr>> order_;
};

std::string kindName(const testing::TestParamInfo<Kind> &info) {
  return std::string(info.param.memory_only ? "MemoryOnly" : "Swapping") +
         (info.param.backptrs ? "WithParents" : "WithoutParents");
}

INSTANTIATE_TEST_SUITE_P(, ParentQueries,
                         testing::Values(Kind{true, true}, Kind{false, true}, Kind{true, false},
                                         Kind{false, false}),
                         kindName);

// Seed 7 once found a refused change of a reference that put the parent behind the others.
TEST_P(ParentQueries, AgreeWithTheReferencesThatEntitiesHold) {
  const long long steps = fromEnvironment("VYX_PARENT_STEPS", 300);
  for (long long i = 0; i < steps; ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    ASSERT_NO_FATAL_FAILURE(step());
    ASSERT_NO_FATAL_FAILURE(checkAll());
    EXPECT_THAT(takeErrors(), IsEmpty());
    if (HasFailure()) return;
  }
}

using ParentRecords = ModelTest;

TEST_F(ParentRecords, StayInOrderWhenAChangeIsRefused) {
  const db_ptr child = createPoint(model);
  const db_ptr first = createPoint(model, 0, child), second = createPoint(model, 0, child);
  const db_ptr gone = createPoint(model);
  require(mda__FreePtr(0, gone));
  {
    const Locked<Point> image(first, MDA_MODIFIED);
    for (const db_ptr refused : {gone, MDA_MAKE_PTR(model, 999), MDA_MAKE_PTR(40, 1)}) {
      EXPECT_EQ(mda_ModifyPtr(first, refused, &image->next), MDA_INVALID_PTR) << refused;
      EXPECT_EQ(image->next, child);
    }
  }
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_PTR, MDA_INVALID_PTR, MDA_INVALID_PTR));
  EXPECT_THAT(parentsOf(child), ElementsAre(first, second));
}

TEST_F(ParentRecords, NameAnEntityThatRefersToItselfOrTwiceToOneChild) {
  const db_ptr self = createPoint(model);
  change<Point>(self, [&](Point &e) { require(mda_ModifyPtr(self, self, &e.next)); });
  EXPECT_THAT(parentsOf(self), ElementsAre(self));
  db_ptr found = MDA_NULL_PTR;
  require(mda_FindParentByTF(0, self, Point::kTf, &found));
  EXPECT_EQ(found, self);
  int32_t count = 0;
  db_ptr *parents = nullptr;
  require(mda_GetNthlevelParents(0, self, 50, &count, &parents));
  EXPECT_THAT(std::vector(parents, parents + count), ElementsAre(self));
  std::free(parents);

  // Renumbered, it refers to its old number until its parents are redirected, itself among them.
  db_ptr number = MDA_NULL_PTR;
  require(mda_ReserveEntity2(0, model, &number));
  require(mda_ReplaceDbptr(0, self, number));
  EXPECT_THAT(parentsOf(self), ElementsAre(number));
  require(mda_ModifyParents(0, 1, &number, self, number));
  EXPECT_THAT(parentsOf(self), IsEmpty());
  EXPECT_THAT(parentsOf(number), ElementsAre(number));
  EXPECT_EQ(Locked<Point>(number)->next, number);

  const db_ptr child = createPoint(model);
  const db_ptr twice = createParent(model, {child, number, child});
  EXPECT_THAT(parentsOf(child), ElementsAre(twice, twice));
  change<Arrays>(twice, [&](Arrays &e) { require(mda_ModifyPtr(twice, number, &e.children[2])); });
  EXPECT_THAT(parentsOf(child), ElementsAre(twice));
  EXPECT_THAT(parentsOf(number), ElementsAre(number, twice, twice));
  require(mda_DeleteBackPtrs(0, twice));
  EXPECT_THAT(parentsOf(number), ElementsAre(number));
  EXPECT_THAT(parentsOf(child), IsEmpty());
  require(mda__SetBackPtrs(0, twice));
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(0, model), 0); }), "");

  // Its own reference keeps it, as any parent does.
  EXPECT_EQ(mda__FreePtr(0, number), MDA_HAS_PARENTS);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_HAS_PARENTS));
  require(mda_DeepDeleteEntity(0, twice));
  EXPECT_THAT(entitiesOf(model), ElementsAre(number));
  EXPECT_THAT(parentsOf(number), ElementsAre(number));
}

TEST_F(ParentRecords, PassOverReferencesToDeletedNumbers) {
  const db_ptr child = createPoint(model), kept = createPoint(model);
  const db_ptr parent = createParent(model, {child, kept, child});
  require(mda__FreePtr(MDA_IGNORE_PARENTS, child));
  EXPECT_THAT(parentsOf(kept), ElementsAre(parent));
  require(mda_SetBackPtrs(0, model));
  EXPECT_THAT(parentsOf(kept), ElementsAre(parent));
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(0, model), 0); }), "");
  require(mda__FreePtr(0, parent));
  EXPECT_THAT(parentsOf(kept), IsEmpty());
  EXPECT_THAT(takeErrors(), IsEmpty());

  // A renumbered entity's old number keeps its parents until it is handed out again.
  const db_ptr renumbered = createParent(model, {kept});
  const db_ptr holder = createParent(model, {renumbered, renumbered});
  db_ptr number = MDA_NULL_PTR;
  require(mda_ReserveEntity2(0, model, &number));
  require(mda_ReplaceDbptr(0, renumbered, number));
  EXPECT_THAT(parentsOf(kept), ElementsAre(number));
  EXPECT_THAT(parentsOf(renumbered), ElementsAre(holder, holder));
  EXPECT_THAT(parentsOf(number), IsEmpty());
  require(mda_ModifyParents(0, 1, &holder, renumbered, number));
  EXPECT_THAT(parentsOf(renumbered), ElementsAre(holder));
  EXPECT_THAT(parentsOf(number), ElementsAre(holder));
  require(mda__FreePtr(0, holder));
  EXPECT_THAT(parentsOf(number), IsEmpty());
  createPoint(model);  // In the place of the holder.
  EXPECT_EQ(createPoint(model), renumbered);
  EXPECT_THAT(parentsOf(renumbered), IsEmpty());
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(0, model), 0); }), "");
}

}  // namespace
}  // namespace vyx::testkit
