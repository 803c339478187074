// The fixture of every test that needs entities, and typed ways to make and reach them.
//
//   const int model = allocateModel(MDA_MEMORY_ONLY);
//   const db_ptr label = create<Label>(model, [](Label &l) { setText(&l, l.text, "front"); });
//   EXPECT_STREQ(Locked<Label>(label)->text, "front");
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/library_test.h"
#include "testkit/sample_schema.h"

namespace vyx::testkit {

/// The options of every kind of model, for testing::ValuesIn().
constexpr int kModelKinds[] = {0, MDA_NO_DELAYED_WRITE, MDA_MEMORY_ONLY,
                               MDA_MEMORY_ONLY | MDA_NO_DELAYED_WRITE};

/// Names a test by its kind of model.
std::string modelKindName(const testing::TestParamInfo<int> &kind);

/// Parameters for a model with back pointers, by default of the sample schema.
MdaModelParams modelParams(DdfRecord *ddf = sample::ddf());

/// Allocates a model, which lives until the library shuts down, and makes it current.
int allocateModel(int options = 0, const MdaModelParams &params = modelParams());

/// Starts each test with one current model of the sample schema, with back pointers.
class ModelTest : public LibraryTest {
 protected:
  explicit ModelTest(int options = 0) : model(allocateModel(options)) {}

  const int model;
};

/// A ModelTest that runs once for each kind of model, after VYX_FOR_EACH_MODEL_KIND(Suite).
class ModelKindTest : public testing::WithParamInterface<int>, public ModelTest {
 protected:
  ModelKindTest() : ModelTest(GetParam()) {}
};

#define VYX_FOR_EACH_MODEL_KIND(Suite) \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(kModelKinds), modelKindName)

/// Ends the program, with the error stack, unless a call that a test cannot do without gave 0.
void require(int status);

/// A pointer variable or field of any type, as the `void **` that the library stores through.
template <typename T>
void **slotOf(T *&pointer) {
  return reinterpret_cast<void **>(&pointer);
}

/// Holds a lock until the end of the scope, then unlocks with the given options.
template <typename Entity = MdaEntityHdr>
class Locked {
 public:
  explicit Locked(db_ptr entity, int unlock_options = 0)
      : entity_(entity), options_(unlock_options) {
    require(mda_LockEntity(0, entity, &image_));
  }
  ~Locked() { EXPECT_EQ(mda_UnlockEntity(options_, entity_), 0); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

  Entity *get() const { return static_cast<Entity *>(image_); }
  Entity *operator->() const { return get(); }
  Entity &operator*() const { return *get(); }

 private:
  db_ptr entity_;
  int options_;
  void *image_ = nullptr;
};

/// Creates an entity, lets `fill` set its zeroed fields, and unlocks it.
template <typename Entity, typename Fill>
db_ptr create(int model, Fill fill) {
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  require(mda_AllocateEntity2(0, model, Entity::kTf, &image, &entity));
  fill(*static_cast<Entity *>(image));
  require(mda_UnlockEntity(MDA_MODIFIED, entity));
  return entity;
}

template <typename Entity>
db_ptr create(int model) {
  return create<Entity>(model, [](Entity &) {});
}

/// Lets `edit` change an entity under a lock.
template <typename Entity, typename Edit>
void change(db_ptr entity, Edit edit) {
  edit(*Locked<Entity>(entity, MDA_MODIFIED));
}

/// Gives a field of an image, or of one of its blocks, a copy of a text.
void setText(void *image, char *&field, const std::string &text);

/// Gives such a field a zeroed array with the given dimensions.
template <typename T, typename... Dims>
void setArray(void *image, T *&field, Dims... dims) {
  if constexpr (sizeof...(dims) == 1) {
    require(mda_MallocArray(0, image, sizeof *field, slotOf(field), 1, dims...));
  } else {
    static_assert(sizeof...(dims) == 2);
    require(mda_MallocArray(0, image, sizeof **field, slotOf(field), 2, dims...));
  }
}

/// Stores a reference in such a field and records its parent.
void setReference(void *image, MDA_PTR &field, db_ptr child);

db_ptr createPoint(int model, double x = 0, db_ptr next = MDA_NULL_PTR);
db_ptr createLabel(int model, const std::string &text);

/// An Arrays entity with these children, and arrays of zeros to match.
db_ptr createParent(int model, const std::vector<db_ptr> &children);

/// Evicts every entity in a model's cache.
void flushCache(int model);

/// The directory entry of a number that has been handed out.
MdaDirEntry &dirEntry(db_ptr entity);

std::vector<db_ptr> parentsOf(db_ptr entity);

/// A model's live entities, by number.
std::vector<db_ptr> entitiesOf(int model);

}  // namespace vyx::testkit
