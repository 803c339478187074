// A client may exchange the pointers of its texts, say to sort them. Every call that frees the
// texts that go with part of an array must then free what that part holds now, and keep the rest.

#include <cstring>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// Exchanges the pointers of two fields, of whatever types.
void exchange(void *a, void *b) {
  // The fields may be pointers of different types, so their bytes are copied instead of accessing
  // one type through another.
  void *held = nullptr;
  std::memcpy(&held, a, sizeof held);
  std::memcpy(a, b, sizeof held);
  std::memcpy(b, &held, sizeof held);
}

class ExchangedTexts : public ModelTest {
 protected:
  // The image is never registered in the model, so the fixture owns it and has to free it.
  ExchangedTexts() { require(mda_MallocEntity2(0, model, Arrays::kTf, slotOf(image))); }
  ~ExchangedTexts() override { mda_FreeEntity(0, image); }

  // Views the grid's cells as text pointers, as cases below shorten or reshape an array of texts.
  char ***table() const { return reinterpret_cast<char ***>(image->grid); }

  /// The texts of a duplicate, which only a sound chain gives, and its number of blocks.
  std::pair<std::vector<std::string>, int> duplicated() const {
    void *copy = nullptr;
    require(mda_DuplicateEntity2(0, model, image, &copy));
    auto *twin = static_cast<Arrays *>(copy);
    std::vector<std::string> texts;
    int32_t bytes = 0;
    mda_GetArraySize(MDA_MBLOCK_PLAIN, twin->names, &bytes);
    for (size_t i = 0; i < bytes / sizeof(char *); ++i) {
      texts.push_back(twin->names[i] ? twin->names[i] : "-");
    }
    // Gives the size of all cells together. They lie in one run from the first row on, so a single
    // loop reads them.
    mda_GetArraySize(MDA_MBLOCK_ARRAY, twin->grid, &bytes);
    char **cells = twin->grid ? reinterpret_cast<char ***>(twin->grid)[0] : nullptr;
    for (size_t i = 0; i < bytes / sizeof(char *); ++i) texts.push_back(cells[i] ? cells[i] : "-");
    int blocks = 0;
    // Starts at the block of the entity itself. The full setup has 1 for the entity, 2 for the
    // arrays and 7 for the texts, which makes 10.
    for (MdaMBlockHdr *block = &blockOf(twin); block; block = block->next) ++blocks;
    mda_FreeEntity(0, twin);
    return {texts, blocks};
  }

  Arrays *image = nullptr;
};

TEST_F(ExchangedTexts, GoWhereTheyNowAreWhenTheirArrayChanges) {
  const struct {
    const char *change;
    std::function<void()> act;
    std::vector<std::string> texts;
    int blocks;
  } cases[] = {
      {"sorting, then shortening a plain block",
       [this] {
         // After the swap names holds c, b, a. Cutting it to one element must free b and a, the
         // texts now in the tail, and leave 8 blocks.
         std::swap(image->names[0], image->names[2]);
         require(mda_Realloc(0, image, image->names, sizeof(char *), slotOf(image->names)));
       },
       {"c", "w", "x", "y", "z"},
       8},
      {"moving across arrays, then freeing one",
       [this] {
         // The text w moves into names and b into the table. Freeing names takes a, w and c with
         // it, while b survives where it now is.
         std::swap(image->names[1], table()[0][0]);
         mda_Free(0, image, std::exchange(image->names, nullptr));
       },
       {"b", "x", "y", "z"},
       6},
      {"sorting, then shrinking an array block",
       [this] {
         std::swap(table()[0][0], table()[1][1]);
         require(
             mda_ReallocArray(0, image, image->grid, sizeof(char *), slotOf(image->grid), 2, 1, 1));
       },
       {"a", "b", "c", "z"},
       7},
      {"moving across arrays, then reshaping one",
       [this] {
         // The second row now holds a and c, which came from names. Reshaping to one row frees
         // those two and keeps y and z, now in names.
         std::swap(image->names[2], table()[1][1]);
         std::swap(image->names[0], table()[1][0]);
         require(
             mda_ReallocArray(0, image, image->grid, sizeof(char *), slotOf(image->grid), 2, 1, 2));
       },
       {"y", "b", "z", "w", "x"},
       8},
      {"sorting, then growing a text",
       [this] {
         std::swap(image->names[0], image->names[1]);
         // The text may move as it grows, and the pointer that has to follow is the one now in the
         // first slot.
         require(mda_Realloc(0, image, image->names[0], 50, slotOf(image->names[0])));
       },
       {"b", "a", "c", "w", "x", "y", "z"},
       10},
      {"exchanging arrays, then shortening one",
       [this] {
         setArray(image, image->knots, 2);
         // The knots field now holds the block of texts. Shortening it to two must free c,
         // although the block was allocated for another field.
         exchange(&image->names, &image->knots);
         require(mda_Realloc(0, image, image->knots, 2 * sizeof(char *), slotOf(image->knots)));
         exchange(&image->names, &image->knots);
       },
       {"a", "b", "w", "x", "y", "z"},
       10},
  };
  for (const auto &[change, act, texts, blocks] : cases) {
    SCOPED_TRACE(change);
    // Empties the image, so that each case starts from the same ten blocks.
    mda_FreeAll(0, image);
    setArray(image, image->names, 3);
    setArray(image, image->grid, 2, 2);
    for (int i = 0; i < 3; ++i) setText(image, image->names[i], std::string(1, 'a' + i));
    // Fills the table row by row with w, x, y and z: for i = 0 the letter is one before 'x'.
    for (int i = 0; i < 4; ++i) setText(image, table()[i / 2][i % 2], std::string(1, 'x' + i - 1));
    act();
    EXPECT_EQ(duplicated(), std::pair(texts, blocks));
  }
}

}  // namespace
}  // namespace vyx::testkit
