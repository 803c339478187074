/*
 * Tests the life of an entity in a model: reserving a number, allocating or registering an image,
 * filling in defaults, changing type, deleting, renumbering and recording an origin. The tests
 * create small graphs of points, labels and parents and then compare directory entries, type
 * lists, live counts and parent records with what each call should leave. Failing calls get equal
 * attention, since a refused call must leave the model as it was and the image with its caller.
 * Many tests flush the cache before reading, so that they see stored values and not just the image
 * in memory.
 */
#include <cstring>
#include <numbers>
#include <random>
#include <tuple>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Takes a number without creating an entity for it; a later call with MDA_USE_DBPTR can fill it.
db_ptr reserve(int model) {
  db_ptr number = MDA_NULL_PTR;
  require(mda_ReserveEntity2(0, model, &number));
  return number;
}

db_ptr originOf(db_ptr entity) {
  db_ptr origin = MDA_NULL_PTR;
  require(mda_ReadOrigDbptr(0, entity, &origin));
  return origin;
}

using Creation = ModelTest;

TEST_F(Creation, HandsOutTheNumberDeletedLastBeforeAnyNewOne) {
  const db_ptr first = createPoint(model);
  EXPECT_EQ(first, MDA_MAKE_PTR(model, 1));
  for (int i = 1; i < 4; ++i) createPoint(model);
  // Numbers 3 and 1 are freed in that order and 2 stays reserved. The next three creations
  // therefore get 1, 3 and then the new number 5, which are the offsets 0, 2 and 4 below.
  require(mda__FreePtr(0, first + 2));
  require(mda__FreePtr(MDA_KEEP_RESERVED, first + 1));
  require(mda__FreePtr(0, first));
  EXPECT_TRUE(mda_IsDeleted(first));
  // A number kept in reserve is in a state of its own, neither deleted nor valid.
  EXPECT_FALSE(mda_IsDeleted(first + 1) || mda_IsValidDbptr(first + 1));
  for (const int offset : {0, 2, 4}) EXPECT_EQ(createPoint(model), first + offset);
}

TEST_F(Creation, TakesOnlyANumberThatIsReservedInItsModel) {
  const db_ptr reserved = reserve(model);
  // The parent refers to the number before any entity has it. Once the entity is created under
  // that number, it must show this parent.
  const db_ptr parent = createPoint(model, 0, reserved);
  void *image = nullptr;
  require(mda_MallocEntity2(0, model, Label::kTf, &image));
  // In turn a number in use, one not handed out yet, number zero, and one that is reserved but in
  // another model.
  for (db_ptr bad : {parent, parent + 1, MDA_MAKE_PTR(model, 0), reserve(allocateModel())}) {
    void *other = nullptr;
    EXPECT_EQ(mda_AllocateEntity2(MDA_USE_DBPTR, model, Point::kTf, &other, &bad),
              MDA_PTR_ALREADY_CREATED);
    EXPECT_EQ(mda_CreateEntity(MDA_USE_DBPTR, image, &bad), MDA_PTR_ALREADY_CREATED);
  }

  db_ptr entity = reserved;
  // The same image that was refused four times is accepted here, so the failed calls neither freed
  // nor registered it.
  ASSERT_EQ(mda_CreateEntity(MDA_USE_DBPTR, image, &entity), 0);
  EXPECT_EQ(originOf(entity), reserved);
  EXPECT_THAT(parentsOf(entity), ElementsAre(parent));
  int32_t type = 0, form = 0;
  mda_ReadTypeForm(entity, &type, &form);
  EXPECT_EQ(std::pair(type, form), std::pair(2, 1));
}

TEST_F(Creation, AFailureLeavesNoEntityNoParentAndTheImageToItsCaller) {
  const db_ptr child = createPoint(model);
  Unions *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  // The schema has no type 99. This failure is told by the status alone and logs no error.
  EXPECT_EQ(mda_AllocateEntity2(0, model, DDF_MAKE_TF(99, 0), slotOf(image), &entity), MDA_NO_TF);
  EXPECT_THAT(takeErrors(), IsEmpty());

  require(mda_MallocEntity2(0, model, Unions::kTf, slotOf(image)));
  // The image holds one good reference, to child, and one union with a tag that the schema lacks.
  // Registration must fail without leaving a parent record on child.
  image->value.tag = Value::kEntity;
  image->value.entity = child;
  // The count is stored in n by the same expression that sizes the array, so the two agree.
  setArray(image, image->values, image->n = 1);
  image->values[0].tag = 99;
  EXPECT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS | MDA_KEEP_LOCKED, image, &entity), MDA_INVALID_ARG);
  entity = reserve(model);
  // This time the failure must also leave the number reserved, because the corrected image is
  // registered under it further down.
  EXPECT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS | MDA_USE_DBPTR, image, &entity), MDA_INVALID_ARG);
  EXPECT_THAT(entitiesOf(model), ElementsAre(child));
  EXPECT_EQ(mda__Model[model].live_count, 1);
  EXPECT_THAT(parentsOf(child), IsEmpty());

  image->values[0].tag = Value::kNumber;
  ASSERT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS | MDA_USE_DBPTR, image, &entity), 0);
  // The entity is number 2, directly after child, so the first failed registration did not use up
  // a number.
  EXPECT_THAT(parentsOf(child), ElementsAre(child + 1));
}

/// An entity that is allocated is registered as one that is created from an image, except that
/// its creation is announced at its final unlock: so its entry, count and list must be the same,
/// with MDA_STATUS_NEW besides, in every kind of model and whether it is left locked or not.
TEST_F(Creation, AllocatingRegistersAsCreatingFromAnImage) {
  // The fixed seed makes each run take the same steps.
  std::mt19937 random(11);
  for (const int options : {MDA_MEMORY_ONLY, 0, MDA_NO_DELAYED_WRITE}) {
    const int allocated = allocateModel(options);
    // Both models get the same sequence of creations and deletions, so equal numbers can be
    // compared one to one.
    const int created = allocateModel(options);
    for (int i = 0; i < 300; ++i) {
      const bool locked = random() % 2;
      const int32_t tf = random() % 3 ? Point::kTf : Label::kTf;
      void *image = nullptr;
      db_ptr first = MDA_NULL_PTR;
      ASSERT_EQ(mda_AllocateEntity2(locked ? 0 : MDA_LEAVE_UNLOCKED, allocated, tf, &image, &first),
                0);
      void *other = nullptr;
      db_ptr second = MDA_NULL_PTR;
      require(mda_MallocEntity2(0, created, tf, &other));
      ASSERT_EQ(mda_CreateEntity(locked ? MDA_KEEP_LOCKED : 0, other, &second), 0);

      ASSERT_EQ(MDA_PTR_NUMBER(first), MDA_PTR_NUMBER(second));
      const MdaDirEntry &entry = dirEntry(first);
      const MdaDirEntry &oracle = dirEntry(second);
      EXPECT_EQ(entry.status, oracle.status | MDA_STATUS_NEW) << options << ", #" << i;
      EXPECT_EQ(std::tuple(entry.Mloc != nullptr, entry.Dloc, entry.tf),
                std::tuple(oracle.Mloc != nullptr, oracle.Dloc, oracle.tf));
      if (locked) {
        require(mda_UnlockEntity(0, first));
        require(mda_UnlockEntity(0, second));
      }
      // Numbers handed out again are taken from the free chain, and appended out of order.
      if (random() % 4 == 0) {
        // Picks from 1 up to the number just created, so recent and old entities can both be
        // deleted.
        const auto number = static_cast<int64_t>(1 + random() % MDA_PTR_NUMBER(first));
        if (mda_IsValidDbptr(MDA_MAKE_PTR(allocated, number))) {
          // The same number is freed in both models, which keeps their free chains alike and the
          // numbers handed out later equal.
          require(mda__FreePtr(0, MDA_MAKE_PTR(allocated, number)));
          require(mda__FreePtr(0, MDA_MAKE_PTR(created, number)));
        }
      }
    }
    EXPECT_EQ(mda__Model[allocated].live_count, mda__Model[created].live_count);
    for (const int32_t tf : {Point::kTf, Label::kTf}) {
      // Lists the numbers of one type in list order, followed by the last but one and the count,
      // so that the bookkeeping at the tail is compared too. Only the number part is kept, since
      // the two models differ in the rest.
      const auto numbersIn = [tf](int of) {
        MdaEntityListSet *lists = mda__Model[of].entity_lists;
        const DdfRecord &ddf = *mda__Model[of].ddf;
        const int tfi = ddf_FindTF(ddf.typeforms, ddf.n_entities, tf);
        // The walk goes on from the cursor, so it has to be put back to the start of the list
        // first.
        lists->cursor[tfi] = lists->first[tfi];
        std::vector<int64_t> numbers;
        for (db_ptr next = 0; mda_CycleEntityList(lists, tfi, &next) != MDA_END_OF_LIST;) {
          numbers.push_back(MDA_PTR_NUMBER(next));
        }
        numbers.push_back(MDA_PTR_NUMBER(lists->before_last[tfi]));
        numbers.push_back(lists->count[tfi]);
        return numbers;
      };
      EXPECT_EQ(numbersIn(allocated), numbersIn(created)) << options;
    }
  }
}

TEST_F(Creation, FillsInDefaultsAtEveryDepth) {
  Scalars *scalars = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  require(mda_AllocateEntity2(MDA_DEFAULT_FIELDS, model, Scalars::kTf, slotOf(scalars), &entity));
  EXPECT_EQ(scalars->letter, 'A');
  EXPECT_EQ(scalars->little, -2);
  EXPECT_EQ(scalars->medium, 7);
  EXPECT_EQ(scalars->ratio, 1);
  EXPECT_DOUBLE_EQ(scalars->angle, std::numbers::pi);

  // Must match the fields of the schema below in order and type, because the image is accessed
  // through this struct.
  struct Blocks {
    MdaEntityHdr header;
    int32_t **grid;
    Cell *cells;
  } *blocks = nullptr;
  SchemaBuilder schema;
  // Both arrays lie in blocks of their own. The checks read the last element of each, grid[2][1]
  // and cells[2], which a fill that stops early would miss.
  schema.entity("blocks", 0,
                {intField("grid").array(3, 2).inBlock().byDefault(4),
                 structField("cells", {intField("value").byDefault(5)}).array(3).inBlock()});
  const int other = allocateModel(0, modelParams(schema.load()));
  require(mda_AllocateEntity2(MDA_DEFAULT_FIELDS, other, 0, slotOf(blocks), &entity));
  EXPECT_EQ(blocks->grid[2][1], 4);
  EXPECT_EQ(blocks->cells[2].value, 5);
}

TEST_F(Creation, DefaultsReplaceTextsAndUnionMembersForGood) {
  // The text belongs to the style member, while the default switches the tag to kNumber. The
  // member's bytes must be cleared as well, so that no stale pointer is left in the union.
  const db_ptr unions = create<Unions>(model, [](Unions &e) {
    e.value.tag = Value::kStyle;
    setText(&e, e.value.style.layer, "gone");
    require(mda_DefaultEntity(0, &e));
  });
  const db_ptr label = createLabel(model, "gone");
  // The temporary lock lasts until the end of the statement, so the defaults are filled in under
  // it and the unlock that follows marks the entity as modified.
  require(mda_DefaultEntity(0, Locked(label, MDA_MODIFIED).get()));
  flushCache(model);
  EXPECT_EQ(Locked<Unions>(unions)->value.tag, Value::kNumber);
  EXPECT_EQ(Locked<Unions>(unions)->value.style.layer, nullptr);
  EXPECT_EQ(Locked<Label>(label)->text, nullptr);
}

TEST_F(Creation, ChangingTheTypeMovesAnEntityBetweenListsOrChangesNothing) {
  const db_ptr entity = createPoint(model);
  // Fetches the image from the directory without locking it, which is why the first change of type
  // is refused.
  auto *image = static_cast<MdaEntityHdr *>(dirEntry(entity).Mloc);
  const int point_list = image->tfi;
  EXPECT_EQ(mda_SetTF(image, Label::kTf), MDA_NOT_RWLOCKED);
  {
    const Locked lock(entity);
    EXPECT_EQ(mda_SetTF(image, DDF_MAKE_TF(99, 0)), MDA_NO_TF);
    EXPECT_EQ(mda_SetTF(image, Arrays::kTf), MDA_INVALID_ARG);
    // After the two refusals the type and the list index must still agree with each other.
    EXPECT_EQ(std::pair(image->tf, image->tfi), std::pair(Point::kTf, point_list));
    EXPECT_EQ(mda_SetTF(image, Label::kTf), 0);
  }
  flushCache(model);
  EXPECT_EQ(dirEntry(entity).tf, Label::kTf);
  EXPECT_EQ(mda__Model[model].entity_lists->count[point_list], 0);
  // The entity has left the list of points and now heads the list that its new index names.
  EXPECT_EQ(mda__Model[model].entity_lists->first[Locked(entity)->tfi], entity);
}

using Deletion = ModelTest;

TEST_F(Deletion, TreatsParentRecordsAsTheOptionsSay) {
  const struct {
    // The parent refers to the entity twice, hence two records of its own. By default the deletion
    // clears those and the one on child, MDA_KEEP_PARENT_RECORD keeps the entity's two, and
    // MDA_NO_BACKPTR_UPDATE leaves the child's as well.
    int options;
    size_t own_parents, child_parents;
  } cases[] = {{0, 0, 0}, {MDA_KEEP_PARENT_RECORD, 2, 0}, {MDA_NO_BACKPTR_UPDATE, 2, 1}};
  for (const auto &[options, own_parents, child_parents] : cases) {
    SCOPED_TRACE(options);
    const db_ptr child = createPoint(model);
    const db_ptr entity = createPoint(model, 0, child);
    const db_ptr parent = createParent(model, {entity, entity});
    // Refused as long as parents are recorded; the next call repeats the deletion with leave to
    // ignore them.
    EXPECT_EQ(mda__FreePtr(options, entity), MDA_HAS_PARENTS);
    EXPECT_EQ(mda__FreePtr(options | MDA_IGNORE_PARENTS, entity), 0);
    EXPECT_EQ(parentsOf(entity).size(), own_parents);
    EXPECT_EQ(parentsOf(child).size(), child_parents);
    // The parent can still be deleted although the entity it refers to is already gone.
    EXPECT_EQ(mda__FreePtr(0, parent), 0);
  }
}

TEST_F(Deletion, CanLeaveTheImageToBeRegisteredAgain) {
  const db_ptr entity = createLabel(model, "kept");
  void *image = nullptr;
  require(mda_LockEntity(0, entity, &image));
  ASSERT_EQ(mda__FreePtr(MDA_KEEP_IMAGE, entity), 0);
  // Takes the number just freed, so the image has to come back under a different one. Its origin
  // still names the old number.
  createPoint(model);

  db_ptr again = MDA_NULL_PTR;
  ASSERT_EQ(mda_CreateEntity(0, image, &again), 0);
  EXPECT_STREQ(Locked<Label>(again)->text, "kept");
  EXPECT_EQ(originOf(again), entity);

  // An image that is read in only to find its references has no taker, and must not leak. The
  // traversal's variables point into the last one, which would hide it from the leak check.
  const db_ptr parents[] = {createParent(model, {again}), createParent(model, {again})};
  flushCache(model);
  for (const db_ptr parent : parents) EXPECT_EQ(mda__FreePtr(MDA_KEEP_IMAGE, parent), 0);
}

TEST_F(Deletion, AnUnrecordedReferenceStopsItWithTheOthersStillRecorded) {
  const db_ptr child = createPoint(model);
  const db_ptr parent = createParent(model, {child, MDA_NULL_PTR});
  // Assigns the reference directly, so no parent record is made for the new point. The deletion
  // finds it missing and stops, and the record on child must still be there afterwards.
  change<Arrays>(parent, [&](Arrays &e) { e.children[1] = createPoint(model); });
  EXPECT_EQ(mda__FreePtr(0, parent), MDA_PAR_NOT_FOUND);
  EXPECT_THAT(parentsOf(child), ElementsAre(parent));
}

using Renumbering = ModelTest;

TEST_F(Renumbering, MovesACachedEntityWithItsPlaceAndTellsItsChildren) {
  const db_ptr child = createPoint(model);
  const db_ptr entity = createPoint(model, 7, child);
  const db_ptr number = reserve(model);
  // Refused targets are a number of another model and one in use. In the third call the temporary
  // lock lives until the statement ends, so the entity is locked while it is asked to move.
  EXPECT_EQ(mda_ReplaceDbptr(0, entity, reserve(allocateModel())), MDA_MODELS_DIFFER);
  EXPECT_EQ(mda_ReplaceDbptr(0, entity, child), MDA_ENTITY_NOT_DELETED);
  EXPECT_EQ(mda_ReplaceDbptr(0, Locked(entity)->own, number), MDA_INVALID_PTR);

  ASSERT_EQ(mda_ReplaceDbptr(0, entity, number), 0);
  EXPECT_THAT(parentsOf(child), ElementsAre(number));
  // The old number is free again and is the next to be handed out.
  EXPECT_EQ(createPoint(model), entity);
  flushCache(model);
  // The flush has dropped the image, so the 7 below is read back from storage under the new
  // number.
  EXPECT_EQ(dirEntry(number).Mloc, nullptr);
  EXPECT_EQ(Locked<Point>(number)->x, 7);
  EXPECT_EQ(originOf(number), number);
}

using Origins = ModelTest;

TEST_F(Origins, AreSetOnceUnlessForced) {
  const db_ptr a = createPoint(model), b = createPoint(model), entity = createPoint(model);
  EXPECT_EQ(mda_WriteOrigDbptr(0, entity, a), 0);
  // Reports success but changes nothing, because an origin has been written before.
  EXPECT_EQ(mda_WriteOrigDbptr(0, entity, b), 0);
  flushCache(model);
  EXPECT_EQ(originOf(entity), a);
  EXPECT_EQ(mda_WriteOrigDbptr(MDA_FORCE_ORIG, entity, b), 0);
  flushCache(model);
  EXPECT_EQ(originOf(entity), b);
}

TEST_F(Origins, AreNamedAsTheirSourceFormatNamesThem) {
  const db_ptr entity = createPoint(model);
  const auto identifier = [&](db_ptr origin) {
    // The preset text tells a call that writes an empty name from one that writes nothing.
    char text[32] = "untouched";
    require(mda_WriteOrigDbptr(MDA_FORCE_ORIG, entity, origin));
    EXPECT_EQ(mda_OrigEntityID(0, entity, text), 0);
    return std::string(text);
  };
  const struct {
    // The schema's name decides how an origin is named: by its leading field read as a number, by
    // that field as text, or by the entity's number, here 1. Names are compared whole and by case,
    // so "iges5" and the upper-case name fall to the last form.
    const char *ddf, *expected;
  } cases[] = {{"iges", "16689"},
               {"automotive_design_cc2", "16689"},
               {"ap203_configuration_controlled_3d_design_mim", "16689"},
               {"dxfi", "1A"},
               {"vdaf", "1A"},
               {"iges5", "1"},
               {"AUTOMOTIVE_DESIGN_CC2", "1"}};
  for (const auto &[name, expected] : cases) {
    DdfRecord *format = SchemaBuilder(name).entity("e", 0, {fstringField("id", 8)}).load();
    MdaEntityHdr *image = nullptr;
    db_ptr origin = MDA_NULL_PTR;
    require(mda_AllocateEntity2(0, allocateModel(MDA_MEMORY_ONLY, modelParams(format)), 0,
                                slotOf(image), &origin));
    // The id field directly follows the header. Read with the low byte first, '1' is 0x31 and 'A'
    // is 0x41, which makes 0x41 * 256 + 0x31 = 16689.
    std::memcpy(static_cast<void *>(image + 1), "1A", 2);  // As a number, 0x4131.
    EXPECT_EQ(identifier(origin), expected) << name;
  }
  EXPECT_EQ(identifier(MDA_NULL_PTR), "");
  // An origin that cannot be found, for want of its entity or its model, still gives status 0 but
  // leaves the buffer alone.
  EXPECT_EQ(identifier(MDA_MAKE_PTR(2, 9)), "untouched");
  EXPECT_EQ(identifier(MDA_MAKE_PTR(99, 1)), "untouched");
}

}  // namespace
}  // namespace vyx::testkit
