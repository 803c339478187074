/*
 * Tests the memory blocks that hang on an entity's image: their layout, and how they are resized,
 * reshaped, freed, attached and copied. The image starts without blocks, and the addresses of its
 * fields serve as slots. Many tests then call soundBlocks(), which walks the chain from the
 * image's header, and relocate(), which frees the image after putting a duplicate in its place.
 * Pointers to the image's fields or to blocks in its chain must not be used after that.
 */
#include <climits>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Works for the image and for plain blocks. In an array block an MdaArrayHeader lies between this
// header and the data, so the caller must step back over that first.
MdaMBlockHdr *headerOf(void *data) { return static_cast<MdaMBlockHdr *>(data) - 1; }

int arraySize(int kind, const void *data) {
  int32_t bytes = -1;
  mda_GetArraySize(kind, data, &bytes);
  return bytes;
}

/// Holds an unregistered image, whose fields serve as slots.
class EntityMemory : public ModelTest {
 protected:
  EntityMemory() { require(mda_MallocEntity2(0, model, Arrays::kTf, slotOf(image))); }
  ~EntityMemory() override { mda_FreeEntity(0, image); }

  /// The number of blocks behind the image, each of which must be where its slot says.
  int soundBlocks() const {
    int count = 0;
    // A header's slot field belongs to the block after it, so the loop reads block->slot but
    // measures block->next, and never follows the null slot of the last header.
    for (MdaMBlockHdr *block = headerOf(image); block->next; block = block->next, ++count) {
      // Data begins behind the block header of 40 bytes, and in an array block behind the 48 of
      // MdaArrayHeader as well.
      const int offset = block->next->kind == MDA_MBLOCK_PLAIN ? 40 : 88;
      EXPECT_EQ(*static_cast<char **>(block->slot), reinterpret_cast<char *>(block->next) + offset);
    }
    return count;
  }

  /// Goes on with a duplicate, which only a sound chain survives.
  void relocate() {
    void *copy = nullptr;
    require(mda_DuplicateEntity2(0, model, image, &copy));
    mda_FreeEntity(0, std::exchange(image, static_cast<Arrays *>(copy)));
  }

  void setNames(const std::vector<std::string> &names) {
    setArray(image, image->names, static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) setText(image, image->names[i], names[i]);
  }

  /// A field that the tests use for a two-dimensional array of texts.
  char ***table() const { return reinterpret_cast<char ***>(image->grid); }

  Arrays *image = nullptr;
};

TEST_F(EntityMemory, RoundsSizesUpToFourAndChainsTheNewestFirst) {
  // Five bytes become 8, which with the header makes 48. A request for 0 bytes still makes a
  // block.
  ASSERT_EQ(mda_Malloc(0, image, 5, slotOf(image->knots)), 0);
  ASSERT_EQ(mda_Malloc(0, image, 0, slotOf(image->extras)), 0);
  EXPECT_EQ(headerOf(image->knots)->size, 48);
  EXPECT_EQ(arraySize(MDA_MBLOCK_PLAIN, image->knots), 8);
  EXPECT_EQ(arraySize(MDA_MBLOCK_PLAIN, image->extras), 0);
  EXPECT_EQ(arraySize(MDA_MBLOCK_ARRAY, nullptr), 0);
  EXPECT_EQ(image->knots[1], 0);

  // The chain runs image, extras, knots. The slot of knots is therefore recorded in the header of
  // extras, and knots, the last, records none.
  EXPECT_EQ(headerOf(image)->next, headerOf(image->extras));
  EXPECT_EQ(headerOf(image->extras)->slot, &image->knots);
  EXPECT_EQ(headerOf(image->knots)->slot, nullptr);
  EXPECT_EQ(headerOf(image)->flags, MDA_MBLOCK_INDEPENDENT);
  EXPECT_EQ(headerOf(image->knots)->flags, 0);
}

TEST_F(EntityMemory, LaysArraysOutContiguouslyBehindTheirRowPointers) {
  setArray(image, image->grid, 2, 3);
  auto *array = reinterpret_cast<MdaArrayHeader *>(image->grid) - 1;
  // The block header, the array header, 2 row pointers and 6 doubles make 40 + 48 + 16 + 48 = 152.
  EXPECT_EQ(headerOf(array)->size, 152);
  EXPECT_EQ(array->self, array);
  EXPECT_THAT(array->dims, ElementsAre(2, 3, 0, 0, 0));
  EXPECT_EQ(array->row_pointers, 2);
  EXPECT_EQ(array->data_offset, 64);
  EXPECT_EQ(static_cast<void *>(image->grid[1]), reinterpret_cast<char *>(array) + 88);
  EXPECT_EQ(arraySize(MDA_MBLOCK_ARRAY, image->grid), 48);

  ASSERT_EQ(mda_CallocArray(0, image, 2, slotOf(image->triples), 4, 2, 3, 4, 5), 0);
  relocate();
  // Read after relocate(), so the row pointers of all three levels must lead into the copy. For i
  // = 77 the indices are 1, 0, 3 and 2, and 60 + 0 + 15 + 2 = 77.
  auto ****cube = reinterpret_cast<int16_t ****>(image->triples);
  for (int i = 0; i < 120; ++i) {
    ASSERT_EQ(&cube[i / 60][i / 20 % 3][i / 5 % 4][i % 5], ***cube + i);
  }
}

TEST_F(EntityMemory, HoldsOneDimensionInAnArrayBlockWithoutRowPointers) {
  const int32_t three = 3;
  double *values = nullptr;
  // Without an entity the block is independent: it is in no chain, so the test must free it
  // itself.
  ASSERT_EQ(mda__MallocArray(0, nullptr, sizeof(double), 1, &three, slotOf(values)), 0);
  const auto *array = reinterpret_cast<const MdaArrayHeader *>(values) - 1;
  EXPECT_EQ(array->ndims, 1);
  EXPECT_EQ(array->row_pointers, 0);
  EXPECT_EQ(array->data_offset, sizeof(MdaArrayHeader));
  int32_t bytes = 0;
  EXPECT_EQ(mda_GetArraySize(MDA_MBLOCK_ARRAY, values, &bytes), 0);
  EXPECT_EQ(bytes, 3 * sizeof(double));
  values[2] = 1.5;

  const int32_t five = 5;
  ASSERT_EQ(mda__ReallocArray(0, nullptr, values, sizeof(double), 1, &five, slotOf(values)), 0);
  EXPECT_EQ(values[2], 1.5);
  EXPECT_EQ(values[4], 0.0);
  mda_Free(MDA_FREE_ARRAY, nullptr, values);
}

TEST_F(EntityMemory, RefusesImpossibleSizesAndChangesNothing) {
  // Two negative dimensions have a positive product, so the sign of each one counts. 65536 squared
  // is 2^32, too much for a 32-bit size; its square, 2^64, wraps to 0 in 64 bits, as does 2^63
  // times 2. Elements of size 0 take no room, but INT_MAX rows still need their pointers.
  const struct {
    size_t element_size;
    std::vector<int32_t> dims;
    int code;
  } cases[] = {{8, {}, MDA_ZERO_DIM},
               {8, {3, 0}, MDA_ZERO_DIM},
               {8, {-2, -3}, MDA_INVALID_ARG},
               {8, {1, 1, 1, 1, 1}, MDA_INVALID_ARG},
               {1, {65536, 65536}, MDA_MALLOC_ERR},
               {1, {65536, 65536, 65536, 65536}, MDA_MALLOC_ERR},
               {0, {INT_MAX, 1}, MDA_MALLOC_ERR},
               {size_t{1} << 63, {2, 1}, MDA_MALLOC_ERR}};
  setArray(image, image->grid, 1, 1);
  double **const grid = image->grid;
  for (const auto &[size, dims, code] : cases) {
    const int rank = static_cast<int>(dims.size());
    // The slot already holds a block, and a refusal must leave both alone, even with
    // MDA_REALLOC_DISCARD.
    EXPECT_EQ(mda__MallocArray(0, image, size, rank, dims.data(), slotOf(image->grid)), code);
    EXPECT_EQ(mda__ReallocArray(MDA_REALLOC_DISCARD, image, grid, size, rank, dims.data(),
                                slotOf(image->grid)),
              code);
  }
  EXPECT_EQ(mda_MallocArray(0, image, 8, slotOf(image->grid), 1, -1), MDA_INVALID_ARG);
  EXPECT_EQ(mda_MallocArray(0, image, 8, slotOf(image->grid), 1, 1 << 29), MDA_MALLOC_ERR);
  EXPECT_EQ(mda_Malloc(0, image, SIZE_MAX, slotOf(image->grid)), MDA_MALLOC_ERR);
  EXPECT_EQ(mda_ReallocArray(0, image, grid, 4, slotOf(image->grid), 2, 1, 1), MDA_ARRAY_MISMATCH);
  EXPECT_EQ(image->grid, grid);
  EXPECT_EQ(soundBlocks(), 1);
}

TEST_F(EntityMemory, ReshapingKeepsElementsAtTheirIndices) {
  const int shapes[][3] = {{2, 3, 2}, {3, 4, 5}, {3, 2, 6}, {4, 5, 1}, {1, 5, 3}, {2, 5, 3}};
  int old_shape[3] = {};
  int32_t ***cube = nullptr;
  for (const auto &[rows, columns, layers] : shapes) {
    ASSERT_EQ(mda_ReallocArray(0, nullptr, cube, 4, slotOf(cube), 3, rows, columns, layers), 0);
    for (int n = 0; n < rows * columns * layers; ++n) {
      // Undoes row-major order. In the shape 3, 4, 5, n = 33 gives i = 1, j = 2, k = 3 and the
      // value 124. The shape before had only 2 layers, so that element must first read 0, which no
      // stored value is.
      const int i = n / layers / columns, j = n / layers % columns, k = n % layers;
      const int value = 1 + 100 * i + 10 * j + k;
      const bool kept = i < old_shape[0] && j < old_shape[1] && k < old_shape[2];
      ASSERT_EQ(std::exchange(cube[i][j][k], value), kept ? value : 0);
    }
    std::tie(old_shape[0], old_shape[1], old_shape[2]) = std::tie(rows, columns, layers);
  }
  ASSERT_EQ(mda_ReallocArray(MDA_REALLOC_DISCARD, nullptr, cube, 4, slotOf(cube), 3, 1, 1, 1), 0);
  EXPECT_EQ(***cube, 0);
  mda_Free(MDA_FREE_ARRAY, nullptr, cube);
}

TEST_F(EntityMemory, TextsMoveWithTheirElementsOfAPlainBlockAndDieWithThem) {
  setNames({"a", "b", "c"});
  // Growing may move the block and with it the slots of its three texts. Shrinking to two elements
  // then frees the third text.
  ASSERT_EQ(mda_Realloc(0, image, image->names, 100 * sizeof(char *), slotOf(image->names)), 0);
  EXPECT_EQ(soundBlocks(), 4);
  ASSERT_EQ(mda_Realloc(0, image, image->names, 2 * sizeof(char *), slotOf(image->names)), 0);
  EXPECT_EQ(soundBlocks(), 3);
  relocate();
  EXPECT_STREQ(image->names[0], "a");
  EXPECT_STREQ(image->names[1], "b");

  mda_Free(0, image, image->names);
  EXPECT_EQ(soundBlocks(), 0);
}

TEST_F(EntityMemory, TextsMoveWithTheirElementsOfAnArrayBlockAndDieWithThem) {
  const auto reshape = [&](int options, int rows, int columns) {
    require(
        mda_ReallocArray(options, image, image->grid, 8, slotOf(image->grid), 2, rows, columns));
  };
  reshape(0, 2, 3);
  for (int i = 0; i < 6; ++i) setText(image, table()[i / 3][i % 3], std::to_string(i));
  reshape(0, 3, 2);
  // The texts 0, 1, 3 and 4 keep their indices, while 2 and 5 lose their column and are freed,
  // which leaves 4 texts and the array.
  EXPECT_EQ(soundBlocks(), 5);
  relocate();
  EXPECT_STREQ(table()[0][1], "1");
  EXPECT_STREQ(table()[1][0], "3");
  EXPECT_EQ(table()[2][0], nullptr);

  reshape(MDA_REALLOC_DISCARD, 3, 2);
  EXPECT_EQ(soundBlocks(), 1);
}

TEST_F(EntityMemory, ABlockWhoseSlotIsTakenStaysReadableButIsNotCopied) {
  setNames({"old"});
  char **const old_names = image->names;
  setNames({"new"});
  EXPECT_STREQ(old_names[0], "old");
  // Both arrays and both texts are still chained. The displaced array must also have a slot that
  // holds its address, although image->names now holds another.
  EXPECT_EQ(soundBlocks(), 4);
  relocate();
  EXPECT_EQ(soundBlocks(), 2);
  EXPECT_STREQ(image->names[0], "new");
}

TEST_F(EntityMemory, FollowsPointersThatTheClientExchangesOrClears) {
  setNames(std::vector<std::string>(100, "same"));
  setText(image, image->names[0], "first");
  std::swap(image->names[0], image->names[99]);
  image->names[1] = nullptr;
  image->names[2] = nullptr;
  setText(image, image->names[2], "again");
  relocate();
  // The duplicate goes by the pointers as they are now: 99 names hold a text, and the names block
  // makes 100.
  EXPECT_EQ(soundBlocks(), 100);
  EXPECT_STREQ(image->names[0], "same");
  EXPECT_EQ(image->names[1], nullptr);
  EXPECT_STREQ(image->names[2], "again");
  EXPECT_STREQ(image->names[99], "first");
}

TEST_F(EntityMemory, ResizingIntoAnotherSlotClearsTheOldOne) {
  setNames({"a", "b", "c"});
  ASSERT_EQ(mda_Realloc(0, image, image->names[0], 50, slotOf(image->names[2])), 0);
  relocate();
  // The names block, b and the resized a remain. The text c lost its slot to a, so it was not
  // copied.
  EXPECT_EQ(soundBlocks(), 3);
  EXPECT_EQ(image->names[0], nullptr);
  EXPECT_STREQ(image->names[2], "a");
}

TEST_F(EntityMemory, AttachesAndUnlinksIndependentBlocks) {
  double **grid = nullptr;
  setArray(nullptr, grid, 2, 3);
  grid[1][2] = 1.5;
  ASSERT_EQ(mda_AddMemory(MDA_ADD_ARRAY, image, grid, slotOf(image->grid)), 0);
  EXPECT_EQ(mda_AddMemory(MDA_ADD_ARRAY, image, grid, slotOf(image->grid)), MDA_NOT_IND_MBLOCK);
  // The header in front of this data address is all zeros, so it does not pass for a block.
  MdaMBlockHdr no_block[2] = {};
  EXPECT_EQ(mda_AddMemory(0, image, no_block + 1, slotOf(image->knots)), MDA_BAD_MBLOCK);

  setNames({"kept"});
  // The slot is cleared so that the image keeps no pointer to a block outside its chain. The text
  // leaves together with the names block, and only the grid remains.
  char **names = std::exchange(image->names, nullptr);
  mda_Free(MDA_FREE_UNLINK, image, names);
  EXPECT_EQ(soundBlocks(), 1);
  relocate();
  ASSERT_EQ(mda_AddMemory(0, image, names, slotOf(image->names)), 0);
  relocate();
  EXPECT_STREQ(image->names[0], "kept");
  EXPECT_EQ(image->grid[1][2], 1.5);

  mda_FreeAll(0, image);
  EXPECT_EQ(soundBlocks(), 0);
}

TEST_F(EntityMemory, LeavesTheBlocksOfAnotherEntityAlone) {
  const Locked<Label> other(createLabel(model, "other"));
  // Freeing a block of another entity reports success and leaves it as it is, while resizing it is
  // refused.
  EXPECT_EQ(mda_Free(0, image, other->text), 0);
  EXPECT_EQ(mda_Free(0, nullptr, other->text), 0);
  EXPECT_EQ(mda_Realloc(0, image, other->text, 9, slotOf(image->knots)), MDA_BAD_MBLOCK);
  EXPECT_STREQ(other->text, "other");
}

TEST_F(EntityMemory, CopiesBetweenEntitiesAndContainers) {
  const db_ptr a = createPoint(model), b = createPoint(model), c = createPoint(model);
  // The order and the repeated a tell the containers apart: the list returns c, a, b, a, but the
  // tree, sorted by mda_CompPTRs, returns a, b, c.
  const db_ptr children[] = {c, a, b, a};
  OlmListHdr *list = olm_CreateList(0, sizeof(db_ptr), 2, nullptr);
  OtmTreeHdr *tree = otm_CreateTree(0, sizeof(db_ptr), mda_CompPTRs, 0);
  ASSERT_EQ(mda_CopyToOList(0, list, 4, children), 0);
  ASSERT_EQ(mda_CopyToOTree(0, tree, 4, children), 0);

  const db_ptr parent = create<Arrays>(model, [&](Arrays &e) {
    const auto held = [&] { return std::vector(e.children, e.children + e.n); };
    EXPECT_EQ(mda_CopyFromOList(0, &e, list, &e.n, slotOf(e.children)), 0);
    EXPECT_THAT(held(), ElementsAre(c, a, b, a));
    EXPECT_EQ(mda_CopyFromOList(0, &e, nullptr, &e.n, slotOf(e.children)), 0);
    EXPECT_EQ(e.n, 0);
    EXPECT_EQ(e.children, nullptr);
    EXPECT_EQ(mda_CopyFromOTree(MDA_SET_BACKPTRS, &e, tree, &e.n, slotOf(e.children)), 0);
    EXPECT_THAT(held(), ElementsAre(a, b, c));
  });
  EXPECT_THAT(parentsOf(a), ElementsAre(parent));

  // An image without a number cannot be recorded as a parent.
  EXPECT_EQ(mda_CopyFromOList(MDA_SET_BACKPTRS, image, list, &image->n, slotOf(image->children)),
            MDA_INVALID_PTR);
  olm_DeleteList(0, list);
  otm_DeleteTree(0, tree);
}

}  // namespace
}  // namespace vyx::testkit
