// Calls on an entity's blocks that run out of memory leave the entity as it was: its values, its
// texts and arrays, and a chain that the debug check passes in silence.

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using FailedReshaping = Sweep;

template <typename T>
void **slotOf(T *&pointer) {
  return reinterpret_cast<void **>(&pointer);
}

std::string chainCheckOf(void *image) {
  // The check allocates only for chains longer than this entity's, so all that it prints is about
  // the chain.
  const TempDir dir;
  const std::string path = dir.path("check.txt");
  mda__DbgFile = std::fopen(path.c_str(), "wb");
  mda__DbgCheckEntityMBlocks(0, image);
  std::fclose(std::exchange(mda__DbgFile, stdout));
  return readFile(path);
}

TEST_F(FailedReshaping, LeavesTheEntityAsItWas) {
  sweep([] {
    const int model = newModel(MDA_MEMORY_ONLY);
    void *image = nullptr;
    ASSERT_EQ(mda_MallocEntity2(0, model, Arrays::kTf, &image), 0);
    Arrays &arrays = *static_cast<Arrays *>(image);
    arrays.n = 4;
    ASSERT_EQ(fitArrays(image), 0);
    for (int i = 0; i < arrays.n; ++i) {
      ASSERT_EQ(mda_Strdup(0, image, i % 2 ? "odd" : "even", &arrays.names[i]), 0);
      arrays.grid[i][2] = -i;
      arrays.knots[2 * i] = INT32_MIN + i;
    }
    ASSERT_EQ(mda_MallocArray(0, image, sizeof(int16_t), slotOf(arrays.triples), 2, 3, 3), 0);
    arrays.triples[2][2] = INT16_MAX;
    ASSERT_EQ(mda_Malloc(0, image, 3 * sizeof(int32_t), slotOf(arrays.extras)), 0);
    arrays.extras[2] = INT32_MAX;
    OlmListHdr *list = olm_CreateList(0, sizeof(int32_t), 4, nullptr);
    for (const int32_t value : {INT32_MIN, 0, -1, INT32_MAX, 7}) {
      ASSERT_NE(olm_AddObject(0, list, OLM_LAST, &value), nullptr);
    }

    // Each call either fails and changes nothing, or does what it should. (A trace of our own would
    // grow the stack of traces, which stays, and so be taken for a leak.)
    const auto attempt = [&](const char *what, auto call, auto expect) {
      const Content before = contentOf(image);
      if (succeeds(call())) {
        expect();
      } else {
        EXPECT_EQ(contentOf(image), before) << what;
      }
      EXPECT_EQ(chainCheckOf(image), "") << what;
    };

    beginFaults();
    attempt(
        "a text replaced", [&] { return mda_Strdup(0, image, "replaced", &arrays.names[1]); },
        [&] { EXPECT_STREQ(arrays.names[1], "replaced"); });
    attempt(
        "a plain block grown",
        [&] { return mda_Realloc(0, image, arrays.knots, 64, slotOf(arrays.knots)); },
        [&] { EXPECT_EQ(arrays.knots[6], INT32_MIN + 3); });
    attempt(
        "the block of texts grown",
        [&] { return mda_Realloc(0, image, arrays.names, 80, slotOf(arrays.names)); },
        [&] { EXPECT_STREQ(arrays.names[3], "odd"); });
    attempt(
        "an array reshaped",
        [&] { return mda_ReallocArray(0, image, arrays.grid, 8, slotOf(arrays.grid), 2, 6, 3); },
        [&] { EXPECT_EQ(arrays.grid[3][2], -3); });
    attempt(
        "an unsized array reshaped",
        [&] {
          return mda_ReallocArray(0, image, arrays.triples, 2, slotOf(arrays.triples), 2, 4, 3);
        },
        [&] { EXPECT_EQ(arrays.triples[2][2], INT16_MAX); });
    attempt(
        "an unsized array discarded",
        [&] {
          return mda_ReallocArray(MDA_REALLOC_DISCARD, image, arrays.triples, 2,
                                  slotOf(arrays.triples), 2, 1, 3);
        },
        [&] { EXPECT_EQ(arrays.triples[0][2], 0); });
    int32_t count = -1;
    attempt(
        "a list copied in",
        [&] { return mda_CopyFromOList(0, image, list, &count, slotOf(arrays.extras)); },
        [&] {
          EXPECT_EQ(count, 5);
          EXPECT_EQ(arrays.extras[0], INT32_MIN);
          EXPECT_EQ(arrays.extras[3], INT32_MAX);
        });

    void *copy = nullptr;
    attempt(
        "a duplicate", [&] { return mda_DuplicateEntity2(0, model, image, &copy); },
        [&] { EXPECT_EQ(contentOf(copy), contentOf(image)); });
    if (copy) mda_FreeEntity(0, std::exchange(copy, nullptr));
    attempt(
        "a deep copy", [&] { return mda_CopyEntity2(0, model, nullptr, image, &copy); },
        [&] { EXPECT_EQ(contentOf(copy), contentOf(image)); });
    if (copy) mda_FreeEntity(0, copy);

    endFaults();
    olm_DeleteList(0, list);
    mda_FreeEntity(0, image);
  });
}

}  // namespace
}  // namespace vyx::testkit
