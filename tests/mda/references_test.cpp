// Back pointers, and the walks over references: ancestor searches, deep copies and deep deletions.

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// The parents that a query hands out, given its arguments up to the count.
template <typename Query, typename... Args>
std::vector<db_ptr> resultOf(Query query, Args... args) {
  // Both outputs start from values that a correct answer changes or confirms: a query that finds
  // nothing must still write a count of 0 over the -1.
  int32_t count = -1;
  db_ptr *array = nullptr;
  require(query(0, args..., &count, &array));
  // A null array and a count of 0 must come together, so an empty answer may not carry an
  // allocation.
  EXPECT_EQ(array == nullptr, count == 0);
  std::vector<db_ptr> parents(array, array + count);
  // The array belongs to the caller, so it is freed once its handles are in the vector.
  vyx_Free(0, array);
  return parents;
}

// Starts from -1 rather than MDA_NULL_PTR, so a search that finds nothing has to write its null
// result.
db_ptr ancestorOf(db_ptr entity, int32_t tf) {
  db_ptr found = -1;
  require(mda_FindParentByTF(0, entity, tf, &found));
  return found;
}

// The vector is built before the lock ends, so the handles outlive the locked image.
std::vector<db_ptr> childrenOf(db_ptr parent) {
  const Locked<Arrays> arrays(parent);
  return {arrays->children, arrays->children + arrays->n};
}

db_ptr nextOf(db_ptr point) { return Locked<Point>(point)->next; }

db_ptr createScalars(int model, db_ptr child) {
  return create<Scalars>(model, [&](Scalars &e) { setReference(&e, e.point, child); });
}

/// Points that each refer to the one created before. Returns the last.
db_ptr createChain(int model, int length) {
  // The first point refers to nothing, and a length of 0 gives back MDA_NULL_PTR.
  db_ptr point = MDA_NULL_PTR;
  for (int i = 0; i < length; ++i) point = createPoint(model, i, point);
  return point;
}

// Closes a chain by letting its first point refer to its last. The first is found by arithmetic,
// so the chain must have received consecutive numbers: with length 3 and last at number 3, the
// first is 3 - 3 + 1 = 1, giving 3 to 2 to 1 to 3. A length of 1 gives a point that refers to
// itself; 0 isn't allowed.
db_ptr createRing(int model, int length) {
  const db_ptr last = createChain(model, length);
  change<Point>(last - length + 1, [&](Point &first) { setReference(&first, first.next, last); });
  return last;
}

int allocateWithoutBackPointers(int options = 0) {
  MdaModelParams params = modelParams();
  params.want_backptrs = 0;
  return allocateModel(options, params);
}

/// Makes a registered copy and unlocks it.
db_ptr copyOf(db_ptr source, int model, MdaCopyFilter filter = nullptr) {
  // The copy comes back locked, so its handle is read from the image before the unlock.
  MdaEntityHdr *image = nullptr;
  require(mda_CopyEntity2(MDA_COPY_REGISTER, model, filter, Locked(source).get(), slotOf(image)));
  const db_ptr copy = image->own;
  require(mda_UnlockEntity(0, copy));
  return copy;
}

void expectNoLocks(int model) {
  for (const db_ptr entity : entitiesOf(model)) {
    // The shift leaves just the lock count, so other status bits don't matter here.
    EXPECT_EQ(dirEntry(entity).status >> MDA_STATUS_LOCK_SHIFT, 0u) << entity;
  }
}

using BackPointers = ModelTest;

TEST_F(BackPointers, RecordEachReferenceInOrderUntilItIsForgotten) {
  const db_ptr child = createPoint(model);
  // The child's model keeps the back pointers, so a parent in a model without them is still
  // recorded. The foreign point itself gets none, although the next entity refers to it.
  const db_ptr foreign = createPoint(allocateWithoutBackPointers(), 0, child);
  const db_ptr twice = createParent(model, {child, foreign, child});
  EXPECT_THAT(parentsOf(child), ElementsAre(foreign, twice, twice));
  EXPECT_THAT(parentsOf(foreign), IsEmpty());
  EXPECT_THAT(resultOf(mda_GetParentsByTF, child, Arrays::kTf), ElementsAre(twice, twice));
  EXPECT_THAT(resultOf(mda_GetParentsByTF, child, Label::kTf), IsEmpty());

  // Each call removes one record, so of foreign, twice, twice a single twice remains.
  for (const db_ptr parent : {twice, foreign}) EXPECT_EQ(mda_DeletePtr(parent, child), 0);
  EXPECT_EQ(mda_DeletePtr(foreign, child), MDA_PAR_NOT_FOUND);
  MdaParentRec record;
  require(mda_ReadAppData(mda__Model[model].backptrs, child, &record));
  // The record keeps its list form even with one parent left in it.
  EXPECT_EQ(record.kind, MDA_PARENTS_LIST);
  EXPECT_EQ(mda_DeletePtr(twice, child), 0);
  EXPECT_THAT(resultOf(mda_GetParents, child), IsEmpty());

  // With the table gone a deletion reports that, whereas an addition brings the table back.
  require(mda__FreeBackPtrs(0, model));
  EXPECT_EQ(mda_DeletePtr(twice, child), MDA_NO_BACKPTRS);
  EXPECT_EQ(mda_AddPtr(twice, child, nullptr), 0);
  EXPECT_THAT(parentsOf(child), ElementsAre(twice));
}

TEST_F(BackPointers, RedirectingTakesEachParentsFirstReferenceAndReportsFailure) {
  const db_ptr from = createPoint(model), to = createPoint(model);
  const db_ptr parents[] = {createPoint(model), createParent(model, {0, from, from})};
  // The first parent doesn't refer to the child, which sets the result, yet the second is still
  // handled. Of its two references just the first is redirected: 0, from, from becomes 0, to,
  // from.
  EXPECT_EQ(mda_ModifyParents(0, 2, parents, from, to), MDA_CHILD_NOT_FOUND);
  flushCache(model);
  EXPECT_THAT(childrenOf(parents[1]), ElementsAre(0, to, from));
  EXPECT_THAT(parentsOf(to), ElementsAre(parents[1]));

  EXPECT_EQ(mda_ModifyParents(0, 1, &parents[1], from, to + 100), MDA_INVALID_PTR);
  // Removes the back pointer but leaves the reference in the entity. The next redirection must
  // then fail without touching that reference.
  ASSERT_EQ(mda_DeletePtr(parents[1], from), 0);
  EXPECT_EQ(mda_ModifyParents(0, 1, &parents[1], from, to), MDA_PAR_NOT_FOUND);
  EXPECT_THAT(childrenOf(parents[1]), ElementsAre(0, to, from));
  expectNoLocks(model);
}

TEST_F(BackPointers, AreRebuiltInOrderOfModelAndNumber) {
  const int other = allocateWithoutBackPointers();
  const db_ptr child = createPoint(other);
  const db_ptr third = create<Composite>(other, [&](Composite &e) { e.origin.next = child; });
  const db_ptr first = createPoint(model);
  const db_ptr second = createParent(model, {child});
  // Plain assignments, unlike mda_AddPtr, record no back pointer, so the rebuild has to discover
  // these references by itself. The one to number 999 has no target and must not make the rebuild
  // fail.
  Locked<Point>(first, MDA_MODIFIED)->next = child;
  Locked<Point>(child, MDA_MODIFIED)->next = MDA_MAKE_PTR(other, 999);

  // Rebuilding one model takes in the references from that model alone, so the parents in the
  // other model are absent until all models are rebuilt.
  EXPECT_EQ(mda_SetBackPtrs(0, other), 0);
  EXPECT_THAT(parentsOf(child), ElementsAre(third));
  EXPECT_EQ(mda_SetBackPtrs(MDA_ALL_MODELS, 0), 0);
  EXPECT_THAT(parentsOf(child), ElementsAre(first, second, third));
}

using Ancestors = ModelTest;

TEST_F(Ancestors, AreSearchedDepthFirstButParentsBeforeGrandparents) {
  const db_ptr entity = createPoint(model);
  const db_ptr left = createPoint(model, 0, entity), right = createPoint(model, 0, entity);
  // This one is two levels above the entity, nearer than the far pair at three. It is still not
  // the answer, since the search follows left to its end before it turns to right.
  createScalars(model, right);
  const db_ptr above_left = createPoint(model, 0, left);
  const db_ptr far[] = {createScalars(model, above_left), createScalars(model, above_left)};
  EXPECT_EQ(ancestorOf(entity, Scalars::kTf), far[0]);
  // The result is the matches among the parents of one entity, here above_left, and not every
  // match above the start.
  EXPECT_THAT(resultOf(mda_FindParentsByTF, entity, Scalars::kTf), ElementsAre(far[0], far[1]));
  EXPECT_EQ(mda_IsTFAParent(Scalars::kTf, entity), MDA_NULL_PTR);

  // A direct parent wins although it was recorded last, because the whole parent list is checked
  // before the search climbs.
  const db_ptr near = createScalars(model, entity);
  EXPECT_EQ(ancestorOf(entity, Scalars::kTf), near);
  EXPECT_EQ(mda_IsTFAParent(Scalars::kTf, entity), near);
  EXPECT_EQ(mda_IsTFInList(Scalars::kTf, 2, far), far[0]);

  // The index is the level. Level 0 is empty, and level 2 holds the parents of left but not the
  // one above right. The last two levels lie beyond the top and give empty results, not errors.
  const std::vector<db_ptr> levels[] = {{}, {left, right, near}, {above_left}, {far[0], far[1]}, {},
                                        {}};
  for (int level = 0; const auto &expected : levels) {
    EXPECT_EQ(resultOf(mda_GetNthlevelParents, entity, level++), expected);
  }
}

TEST_F(Ancestors, SearchesEndOnCycles) {
  const db_ptr entity = createRing(model, 3);
  EXPECT_EQ(ancestorOf(entity, Scalars::kTf), MDA_NULL_PTR);
  EXPECT_THAT(resultOf(mda_FindParentsByTF, entity, Scalars::kTf), IsEmpty());
  // The ring's own reference to the entity was recorded first, so the search meets the cycle
  // before this branch and must still go on to it.
  const db_ptr beyond = createScalars(model, createPoint(model, 0, entity));
  EXPECT_THAT(resultOf(mda_FindParentsByTF, entity, Scalars::kTf), ElementsAre(beyond));
}

// Copies go from the fixture's model into a second, empty one, so the copies made by one call can
// be found by counting up from the root's handle.
class DeepCopy : public ModelTest {
 protected:
  const int target = allocateModel();
};

TEST_F(DeepCopy, CopiesEachEntityOnceWithItsBlocksAndOrigin) {
  const db_ptr label = createLabel(model, "shared");
  const db_ptr source = createParent(model, {label, 0, createPoint(model, 0, label)});
  const db_ptr copy = copyOf(source, target);
  // The bookkeeping of a copy is global and must be gone when the call returns.
  EXPECT_EQ(mda__CopyTree, nullptr);
  // With the source model freed, the checks below can succeed only on data that the copies own.
  // The origin is still comparable, being a mere handle.
  require(mda_FreeModel(0, model));

  // The label is reached twice, directly and through the point, but copied once: copy + 1 has both
  // as its parents.
  EXPECT_THAT(childrenOf(copy), ElementsAre(copy + 1, 0, copy + 2));
  EXPECT_THAT(parentsOf(copy + 1), ElementsAre(copy, copy + 2));
  EXPECT_STREQ(Locked<Label>(copy + 1)->text, "shared");
  EXPECT_EQ(Locked(copy + 1)->orig, label);
  expectNoLocks(target);
}

TEST_F(DeepCopy, ACycleLeadsBackToTheCopyOnlyIfThatIsRegistered) {
  const db_ptr source = createRing(model, 2);
  const db_ptr copy = copyOf(source, target);
  EXPECT_EQ(nextOf(nextOf(copy)), copy);
  EXPECT_EQ(entitiesOf(target).size(), 2u);

  Point *image = nullptr;
  // An unregistered image has number 0, so nothing can refer back to it. The cycle is closed by a
  // further, registered copy of the source, which makes two new entities beside the image and four
  // in total.
  ASSERT_EQ(mda_CopyEntity2(0, target, nullptr, Locked(source).get(), slotOf(image)), 0);
  EXPECT_EQ(image->header.own, MDA_MAKE_PTR(target, 0));
  EXPECT_THAT(parentsOf(image->next), ElementsAre(nextOf(image->next)));
  EXPECT_EQ(entitiesOf(target).size(), 4u);
  // The image isn't in the target model, so it has to be freed on its own.
  mda_FreeEntity(0, image);
}

TEST_F(DeepCopy, AFilterSharesDropsOrReplacesReferences) {
  const db_ptr first = createChain(model, 3) - 2;
  const db_ptr source = createParent(model, {first, first + 1, first + 2, 0});
  // A nonzero result asks for a copy; otherwise the replacement is used, and it is null unless
  // set. Number 1 is thus shared, 2 dropped and 3 copied. The filter also sees null references, so
  // the trailing 0 becomes the handle of number 2 in model 1, which is first + 1.
  const db_ptr copy = copyOf(source, target, [](db_ptr child, db_ptr *replacement) {
    if (MDA_PTR_NUMBER(child) == 1) *replacement = child;
    if (child == MDA_NULL_PTR) *replacement = MDA_MAKE_PTR(1, 2);
    return int{MDA_PTR_NUMBER(child) == 3};
  });
  EXPECT_THAT(childrenOf(copy), ElementsAre(first, 0, copy + 1, first + 1));
  // The filter applies at every depth: the copied point referred to number 2, which is dropped
  // here as well.
  EXPECT_EQ(nextOf(copy + 1), MDA_NULL_PTR);
  EXPECT_EQ(parentsOf(first).back(), copy);
}

TEST_F(DeepCopy, ATrackingTableSharesCopiesBetweenCalls) {
  const db_ptr source = createChain(model, 2);
  // The table has one zeroed handle for each entity of the source model. While it is set, the
  // second call finds the child's copy from the first, though each call still makes a new root.
  require(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(db_ptr), model, &mda__EntityTrackingData));
  const db_ptr first = copyOf(source, target), second = copyOf(source, target);
  EXPECT_THAT(parentsOf(nextOf(first)), ElementsAre(first, second));
  // The global is cleared as the table is freed, or later copies would use a dangling table.
  mda_FreeAppData(std::exchange(mda__EntityTrackingData, nullptr));
}

TEST_F(DeepCopy, RefusesAModelOfAnotherSchema) {
  const int other = allocateModel(0, modelParams(schema().load()));
  const Locked source(createPoint(model));
  void *copy = nullptr;
  EXPECT_EQ(mda_CopyEntity2(0, other, nullptr, source.get(), &copy), MDA_INVALID_MODEL);
  EXPECT_EQ(mda_DuplicateEntity2(0, other, source.get(), &copy), MDA_INVALID_MODEL);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(DeepCopy, AFailureLeavesNoLockAndNoReferenceToTheSource) {
  const db_ptr broken = create<Point>(model, [&](Point &e) { e.next = MDA_MAKE_PTR(model, 999); });
  const db_ptr source = createParent(model, {createPoint(model), broken, createPoint(model)});
  // The registered pass comes first, so its partial copy is number 1 in the target, which the
  // check after the loop relies on.
  for (const int options : {MDA_COPY_REGISTER, 0}) {
    void *copy = nullptr;
    EXPECT_EQ(mda_CopyEntity2(options, target, nullptr, Locked(source).get(), &copy),
              MDA_INVALID_PTR);
    EXPECT_EQ(copy, nullptr);
  }
  // What was copied before the failure stays. The references not yet copied are null instead of
  // still holding handles of the source model.
  EXPECT_THAT(childrenOf(MDA_MAKE_PTR(target, 1)), ElementsAre(MDA_MAKE_PTR(target, 2), 0, 0));
  expectNoLocks(model);
  expectNoLocks(target);
}

using DeepDeletion = ModelTest;

TEST_F(DeepDeletion, SparesWhatIsSharedUnlessToldOtherwise) {
  for (const int options : {0, MDA_DELETE_ALL_CHILDREN}) {
    require(mda_ClearModel(0, model));
    const db_ptr shared = createPoint(model);
    const db_ptr other = createPoint(model, 0, shared);
    const db_ptr twice = createChain(model, 2);
    // The child listed twice goes under either option, as both its references come from the
    // deleted parent. The shared one has a parent outside and goes only with
    // MDA_DELETE_ALL_CHILDREN, which then nulls the reference in that parent.
    EXPECT_EQ(mda_DeepDeleteEntity(options, createParent(model, {twice, shared, twice})), 0);
    EXPECT_EQ(entitiesOf(model), options ? std::vector{other} : (std::vector{shared, other}));
    EXPECT_EQ(nextOf(other), options ? MDA_NULL_PTR : shared);
  }
}

TEST_F(DeepDeletion, LeavesAnEntityOfTwoParentsAndWhatSubentitiesReferTo) {
  const db_ptr child = createPoint(model);
  const db_ptr entity =
      create<Composite>(model, [&](Composite &e) { setReference(&e, e.origin.next, child); });
  const db_ptr parent = createParent(model, {entity, entity});
  // Two references count as two parents even from one entity. The call then deletes nothing and
  // still returns 0, so success doesn't prove that the entity is gone.
  EXPECT_EQ(mda_DeepDeleteEntity(0, entity), 0);
  EXPECT_TRUE(mda_IsValidDbptr(entity));

  // Ignoring the parents deletes the entity and nulls both references to it. The child survives
  // because its reference sits in a subentity, but its back pointer is removed.
  EXPECT_EQ(mda_DeepDeleteEntity(MDA_IGNORE_PARENTS, entity), 0);
  EXPECT_THAT(entitiesOf(model), ElementsAre(child, parent));
  EXPECT_THAT(childrenOf(parent), ElementsAre(0, 0));
  EXPECT_THAT(parentsOf(child), IsEmpty());
}

TEST_F(DeepDeletion, EndsOnCyclesWithOrWithoutBackPointers) {
  for (const int in : {model, allocateWithoutBackPointers()}) {
    for (const int length : {1, 2, 50}) {
      EXPECT_EQ(mda_DeepDeleteEntity(0, createRing(in, length)), 0);
      EXPECT_THAT(entitiesOf(in), IsEmpty());
      // Deleted numbers are handed out again, the last freed first, while createRing needs
      // consecutive ones. The model is therefore cleared before each new ring.
      require(mda_ClearModel(0, in));
      const db_ptr above_ring = createPoint(in, 0, createRing(in, length));
      // The ring's entry point has two parents, the point above and its neighbour in the ring, so
      // without this option it would count as shared.
      EXPECT_EQ(mda_DeepDeleteEntity(MDA_DELETE_ALL_CHILDREN, above_ring), 0);
      EXPECT_THAT(entitiesOf(in), IsEmpty());
      require(mda_ClearModel(0, in));
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(DeepDeletion, AChildsFailureLeavesTheRestUnlocked) {
  const db_ptr broken = create<Unions>(model, [](Unions &e) { e.value.tag = 99; });
  const db_ptr root = createParent(model, {createPoint(model), broken});
  // The point before the broken child is already deleted and isn't restored; the broken child and
  // the root remain. The cause appears in the error list, while the result just says that the walk
  // stopped.
  EXPECT_EQ(mda_DeepDeleteEntity(0, root), MDA_STOP);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_ARG));
  EXPECT_THAT(entitiesOf(model), ElementsAre(broken, root));
  expectNoLocks(model);
}

using LongChain = LibraryTest;

TEST_F(LongChain, OfAMillionIsSearchedCopiedAndDeletedWithoutRecursion) {
  constexpr int kLength = 1'000'000;
  const int model = allocateModel(MDA_MEMORY_ONLY);
  const db_ptr root = createScalars(model, createChain(model, kLength));
  const db_ptr leaf = MDA_MAKE_PTR(model, 1);
  EXPECT_THAT(resultOf(mda_FindParentsByTF, leaf, Scalars::kTf), ElementsAre(root));
  // Point 2 is level 1 above the leaf, point 1,000,000 is level 999,999, and the root is level
  // 1,000,000, which equals kLength.
  EXPECT_THAT(resultOf(mda_GetNthlevelParents, leaf, kLength), ElementsAre(root));

  const int target = allocateModel(MDA_MEMORY_ONLY);
  const db_ptr copy = copyOf(root, target);
  // Copies are numbered from the root downwards, so the leaf, number 1 in the source, comes last
  // at copy + kLength.
  EXPECT_EQ(Locked(copy + kLength)->orig, leaf);
  EXPECT_EQ(mda_DeepDeleteEntity(0, copy), 0);
  EXPECT_EQ(mda__Model[target].live_count, 0);
  EXPECT_EQ(createPoint(target), copy);  // The root went last.
}

}  // namespace
}  // namespace vyx::testkit
