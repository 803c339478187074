// A random run of reshaping, filling, freeing, unlinking, duplicating and storing the arrays of one
// entity, from one to four dimensions, with texts that hang on elements. A plain reference, each
// array a list of its elements in row-major order, says what every element holds after each step,
// read through the row pointers as a client reads it; the traversal must visit the same elements,
// and the debug check of the chain must find nothing. VYX_ARRAY_SEED and VYX_ARRAY_STEPS choose a
// longer run by hand, and VYX_ARRAY_TRACE prints each step.

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

/// An entity with an array of each rank, each with counts of its own.
struct Shapes {
  static constexpr int32_t kTf = DDF_MAKE_TF(1, 0);
  MdaEntityHdr header;
  MDA_COUNT g0, a0, a1, b0, b1, b2, c0, c1, c2, c3, e0, e1, f0;
  int32_t *r1;     ///< [g0], in an array block.
  int32_t **r2;    ///< [a0][a1]
  double ***r3;    ///< [b0][b1][b2]
  int16_t ****r4;  ///< [c0][c1][c2][c3]
  char ***t2;      ///< [e0][e1] texts.
  char **p1;       ///< [f0] texts, in a plain block.
};

DdfRecord *shapesDdf() {
  static DdfRecord *const ddf = SchemaBuilder("shapes")
                                    .entity("shapes", Shapes::kTf,
                                            {
                                                countField("g0"),
                                                countField("a0"),
                                                countField("a1"),
                                                countField("b0"),
                                                countField("b1"),
                                                countField("b2"),
                                                countField("c0"),
                                                countField("c1"),
                                                countField("c2"),
                                                countField("c3"),
                                                countField("e0"),
                                                countField("e1"),
                                                countField("f0"),
                                                intField("r1").array("g0").computed(),
                                                intField("r2").array("a0", "a1"),
                                                doubleField("r3").array("b0", "b1", "b2"),
                                                shortField("r4").array("c0", "c1", "c2", "c3"),
                                                vstringField("t2").array("e0", "e1"),
                                                vstringField("p1").array("f0"),
                                            })
                                    .load();
  return ddf;
}

template <typename T>
T load(const void *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void store(void *at, T value) {
  std::memcpy(at, &value, sizeof value);
}

enum class Element { kInt, kDouble, kShort, kText };

struct ArrayField {
  const char *name;
  Element element;
  bool plain;  ///< In a plain block rather than an array block.
  std::vector<MDA_COUNT Shapes::*> counts;
  void *Shapes::*slot;
};

size_t sizeOf(Element element) {
  switch (element) {
    case Element::kInt: return sizeof(int32_t);
    case Element::kDouble: return sizeof(double);
    case Element::kShort: return sizeof(int16_t);
    case Element::kText: return sizeof(char *);
  }
  return 0;
}

template <typename T>
void *Shapes::*slotMember(T Shapes::*member) {
  return reinterpret_cast<void * Shapes::*>(member);
}

const ArrayField kFields[] = {
    {"r1", Element::kInt, false, {&Shapes::g0}, slotMember(&Shapes::r1)},
    {"r2", Element::kInt, false, {&Shapes::a0, &Shapes::a1}, slotMember(&Shapes::r2)},
    {"r3",
     Element::kDouble,
     false,
     {&Shapes::b0, &Shapes::b1, &Shapes::b2},
     slotMember(&Shapes::r3)},
    {"r4",
     Element::kShort,
     false,
     {&Shapes::c0, &Shapes::c1, &Shapes::c2, &Shapes::c3},
     slotMember(&Shapes::r4)},
    {"t2", Element::kText, false, {&Shapes::e0, &Shapes::e1}, slotMember(&Shapes::t2)},
    {"p1", Element::kText, true, {&Shapes::f0}, slotMember(&Shapes::p1)},
};

/// What an array holds: its dimensions, none when it is null, and its elements in row-major order.
/// A text element is its text or nothing; a number element is kept as an integer.
struct Expected {
  std::vector<int32_t> dims;
  std::vector<int64_t> numbers;
  std::vector<std::optional<std::string>> texts;

  size_t size() const {
    size_t product = dims.empty() ? 0 : 1;
    for (const int32_t dim : dims) product *= dim;
    return product;
  }
};

/// The flat index of an element in another shape, or nothing if it lies outside that.
std::optional<size_t> indexIn(const std::vector<int32_t> &from, const std::vector<int32_t> &to,
                              size_t flat) {
  size_t index = 0;
  size_t stride = 1;
  for (size_t level = from.size(); level-- > 0;) {
    const size_t i = flat % from[level];
    flat /= from[level];
    if (i >= static_cast<size_t>(to[level])) return std::nullopt;
    index += i * stride;
    stride *= to[level];
  }
  return index;
}

/// The address of an element, found through the row pointers as `a[i][j][k]` finds it.
std::byte *elementAt(void *data, const std::vector<int32_t> &dims, size_t flat, size_t size) {
  std::vector<size_t> indices(dims.size());
  for (size_t level = dims.size(); level-- > 0;) {
    indices[level] = flat % dims[level];
    flat /= dims[level];
  }
  for (size_t level = 0; level + 1 < dims.size(); ++level) {
    data = static_cast<void **>(data)[indices[level]];
  }
  return static_cast<std::byte *>(data) + indices.back() * size;
}

int64_t readNumber(Element element, const std::byte *at) {
  switch (element) {
    case Element::kInt: return load<int32_t>(at);
    case Element::kDouble: return static_cast<int64_t>(load<double>(at));
    case Element::kShort: return load<int16_t>(at);
    case Element::kText: break;
  }
  return 0;
}

void writeNumber(Element element, std::byte *at, int64_t value) {
  switch (element) {
    case Element::kInt: store(at, static_cast<int32_t>(value)); break;
    case Element::kDouble: store(at, static_cast<double>(value)); break;
    case Element::kShort: store(at, static_cast<int16_t>(value)); break;
    case Element::kText: break;
  }
}

int blockCount(void *image) {
  int count = 0;
  for (MdaMBlockHdr *block = &blockOf(image); block; block = block->next) ++count;
  return count;
}

std::set<void *> blocksOf(void *image) {
  std::set<void *> blocks;
  for (MdaMBlockHdr *block = &blockOf(image); block; block = block->next) blocks.insert(block);
  return blocks;
}

class ArrayRun {
 public:
  ArrayRun(int model, uint32_t seed) : model_(model), random_(seed) {
    void *image = nullptr;
    require(mda_AllocateEntity2(0, model_, Shapes::kTf, &image, &entity_));
    image_ = static_cast<Shapes *>(image);
  }

  ~ArrayRun() {
    if (image_) mda_UnlockEntity(MDA_MODIFIED, entity_);
  }

  void step() {
    const size_t which = below(std::size(kFields));
    const ArrayField &field = kFields[which];
    Expected &expected = expected_[which];
    const size_t choice = below(16);
    last_ = std::string(field.name) + " " + std::to_string(choice);
    if (std::getenv("VYX_ARRAY_TRACE")) std::printf("%s\n", last_.c_str());
    switch (choice) {
      case 0:
      case 1:
      case 2: return reshape(field, expected, 0);
      case 3: return reshape(field, expected, MDA_REALLOC_DISCARD);
      case 4:
      case 5:
      case 6:
      case 7: return fill(field, expected);
      case 8: return exchangeTexts();
      case 9: return below(3) ? free(field, expected) : unlinkAndAdd(field, expected);
      case 10: return reshapeByTraversal(field, expected);
      case 11: return duplicate();
      case 12:
      case 13: return putAway();
      case 14: return below(8) ? reshape(field, expected, 0) : freeAll();
      default: return large(field, expected);
    }
  }

  /// Compares the entity with the reference, through the row pointers and through a traversal.
  void check(std::string when) {
    when.append(" (").append(last_).append(")");
    setCounts();
    checkImage(image_, when);
    checkTraversal(when);
    // Exchanged pointers leave the headers behind until the chain is rebuilt, which the check
    // reports.
    if (!exchanged_) {
      EXPECT_EQ(debugOutputOf([&] { mda__DbgCheckEntityMBlocks(0, image_); }), "") << when;
    }
  }

 private:
  size_t below(size_t limit) { return random_() % limit; }

  void **slot(const ArrayField &field, Shapes *image) const { return &(image->*field.slot); }

  std::vector<int32_t> anyShape(const ArrayField &field) {
    std::vector<int32_t> dims;
    for (size_t i = 0; i < field.counts.size(); ++i) {
      dims.push_back(static_cast<int32_t>(1 + below(field.counts.size() > 2 ? 3 : 5)));
    }
    return dims;
  }

  /// Resizes an array as mda_ReallocArray() or mda_Realloc() does, in the reference.
  static void resize(const ArrayField &field, Expected &expected, std::vector<int32_t> dims,
                     bool keep) {
    Expected resized;
    resized.dims = std::move(dims);
    const size_t size = resized.size();
    resized.numbers.assign(size, 0);
    resized.texts.assign(size, std::nullopt);
    for (size_t i = 0; keep && i < expected.size(); ++i) {
      if (const auto index = indexIn(expected.dims, resized.dims, i)) {
        if (field.element == Element::kText) {
          resized.texts[*index] = expected.texts[i];
        } else {
          resized.numbers[*index] = expected.numbers[i];
        }
      }
    }
    expected = std::move(resized);
  }

  void reshape(const ArrayField &field, Expected &expected, int options) {
    std::vector<int32_t> dims = anyShape(field);
    reshapeTo(field, expected, dims, options);
  }

  void reshapeTo(const ArrayField &field, Expected &expected, std::vector<int32_t> dims,
                 int options) {
    void **const at = slot(field, image_);
    const size_t size = sizeOf(field.element);
    if (field.plain) {
      if (options & MDA_REALLOC_DISCARD) free(field, expected);
      require(mda_Realloc(0, image_, *at, dims[0] * size, at));
    } else {
      require(mda__ReallocArray(options, image_, *at, size, static_cast<int>(dims.size()),
                                dims.data(), at));
    }
    resize(field, expected, std::move(dims), !(options & MDA_REALLOC_DISCARD));
  }

  /// An array with one long dimension, among short ones.
  void large(const ArrayField &field, Expected &expected) {
    std::vector<int32_t> dims(field.counts.size(), 1);
    dims[below(dims.size())] = static_cast<int32_t>(100 + below(900));
    reshapeTo(field, expected, dims, below(2) ? 0 : MDA_REALLOC_DISCARD);
  }

  void fill(const ArrayField &field, Expected &expected) {
    void *const data = *slot(field, image_);
    for (size_t n = below(6); data && n > 0; --n) {
      const size_t i = below(expected.size());
      std::byte *at = elementAt(data, expected.dims, i, sizeOf(field.element));
      if (field.element != Element::kText) {
        const int64_t value = static_cast<int64_t>(below(60000)) - 30000;
        writeNumber(field.element, at, value);
        expected.numbers[i] = value;
      } else if (below(4) == 0) {
        mda_Free(0, image_, load<char *>(at));
        store<char *>(at, nullptr);
        expected.texts[i].reset();
      } else {
        const std::string text = std::string(below(40), 'x') + std::to_string(random_());
        auto *const element = reinterpret_cast<char **>(at);
        setText(image_, *element, text);
        expected.texts[i] = text;
      }
    }
  }

  /// Exchanges two texts of either array of texts, as a client that sorts them does.
  void exchangeTexts() {
    const auto anyElement = [&]() -> std::pair<size_t, size_t> {
      const size_t which = below(2) ? 4 : 5;
      return {which, expected_[which].size() ? below(expected_[which].size()) : SIZE_MAX};
    };
    const auto [a, i] = anyElement();
    const auto [b, j] = anyElement();
    // Moving a text to where none was would lose it, so only texts change places.
    if (i == SIZE_MAX || j == SIZE_MAX) return;
    if (!expected_[a].texts[i] || !expected_[b].texts[j]) return;
    auto *const x = reinterpret_cast<char **>(
        elementAt(*slot(kFields[a], image_), expected_[a].dims, i, sizeof(char *)));
    auto *const y = reinterpret_cast<char **>(
        elementAt(*slot(kFields[b], image_), expected_[b].dims, j, sizeof(char *)));
    std::swap(*x, *y);
    exchanged_ |= x != y;
    std::swap(expected_[a].texts[i], expected_[b].texts[j]);
  }

  void free(const ArrayField &field, Expected &expected) {
    void **const at = slot(field, image_);
    require(mda_Free(field.plain ? 0 : MDA_FREE_ARRAY, image_, *at));
    if (below(4) == 0) {  // A second free, and one without the image, are ignored.
      EXPECT_EQ(mda_Free(field.plain ? 0 : MDA_FREE_ARRAY, image_, *at), 0);
    }
    *at = nullptr;
    expected = {};
  }

  /// Takes an array out of the chain, with the texts that hang on it, and attaches it again.
  void unlinkAndAdd(const ArrayField &field, Expected &) {
    void **const at = slot(field, image_);
    if (!*at) return;
    void *const data = std::exchange(*at, nullptr);
    const int kind = field.plain ? 0 : MDA_FREE_ARRAY;
    require(mda_Free(MDA_FREE_UNLINK | kind, image_, data));
    EXPECT_EQ(mda_Free(MDA_FREE_UNLINK | kind, image_, data), 0);  // No longer in the chain.
    ASSERT_EQ(mda_AddMemory(field.plain ? 0 : MDA_ADD_ARRAY, image_, data, at), 0);
    EXPECT_EQ(mda_AddMemory(field.plain ? 0 : MDA_ADD_ARRAY, image_, data, at), MDA_NOT_IND_MBLOCK);
    EXPECT_THAT(takeErrors(), ElementsAre(MDA_NOT_IND_MBLOCK));
  }

  /// Resizes an array through its counts, as a reader does. Every other array is kept as it is, or
  /// replaced by zeros of the same shape.
  void reshapeByTraversal(const ArrayField &field, Expected &expected) {
    setCounts();
    std::vector<int32_t> dims = anyShape(field);
    for (size_t i = 0; i < dims.size(); ++i) image_->*field.counts[i] = dims[i];
    const bool keep = below(2);
    ASSERT_EQ(mda_TraverseEntity(keep ? MDA_TRAV_REALLOC : MDA_TRAV_FREE_OLD, image_,
                                 [](void *, int, int, void *, DdfField *) { return 0; }),
              0);
    resize(field, expected, std::move(dims), keep && !expected.dims.empty());
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (&expected_[i] != &expected && !expected_[i].dims.empty()) {
        resize(kFields[i], expected_[i], expected_[i].dims, keep);
      }
    }
  }

  void freeAll() {
    require(mda_FreeAll(0, image_));
    for (size_t i = 0; i < std::size(kFields); ++i) {
      *slot(kFields[i], image_) = nullptr;
      expected_[i] = {};
    }
  }

  /// A duplicate holds all that the entity holds, in blocks of its own, and outlives changes to it
  /// as the entity outlives changes to the duplicate.
  void duplicate() {
    setCounts();
    void *copy = nullptr;
    require(mda_DuplicateEntity2(0, model_, image_, &copy));
    auto *const twin = static_cast<Shapes *>(copy);
    checkImage(twin, "duplicate");
    EXPECT_EQ(blockCount(twin), expectedBlocks());
    const std::set<void *> mine = blocksOf(image_);
    for (void *block : blocksOf(twin)) EXPECT_EQ(mine.count(block), 0u);

    // Changing and freeing the duplicate leaves the entity alone.
    for (const ArrayField &field : kFields) {
      void **const at = slot(field, twin);
      if (!*at) continue;
      if (field.element == Element::kText) {
        char **first = reinterpret_cast<char **>(
            elementAt(*at, expected_[&field - kFields].dims, 0, sizeof(char *)));
        setText(twin, *first, "changed");
      } else {
        writeNumber(field.element, elementAt(*at, expected_[&field - kFields].dims, 0, 1), 77);
      }
    }
    require(mda_FreeEntity(0, twin));
  }

  /// Lets the entity go to its model's store and takes it back.
  void putAway() {
    setCounts();
    require(mda_UnlockEntity(MDA_MODIFIED, entity_));
    image_ = nullptr;
    flushCache(model_);
    void *image = nullptr;
    require(mda_LockEntity(0, entity_, &image));
    image_ = static_cast<Shapes *>(image);
    // A memory-only model may hand out the very image, with the blocks that were set aside.
    if (mda__Model[model_].swap_file) {
      EXPECT_EQ(blockCount(image_), expectedBlocks());
      exchanged_ = false;
    }
  }

  /// The image, one block for each array and one for each text.
  int expectedBlocks() const {
    int count = 1;
    for (const Expected &expected : expected_) {
      count += !expected.dims.empty();
      for (const auto &text : expected.texts) count += text.has_value();
    }
    return count;
  }

  void setCounts() {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      for (size_t d = 0; d < kFields[i].counts.size(); ++d) {
        image_->*kFields[i].counts[d] = expected_[i].dims.empty() ? 0 : expected_[i].dims[d];
      }
    }
  }

  void checkImage(Shapes *image, const std::string &when) const {
    for (size_t f = 0; f < std::size(kFields); ++f) {
      const ArrayField &field = kFields[f];
      const Expected &expected = expected_[f];
      void *const data = *slot(field, image);
      ASSERT_EQ(data == nullptr, expected.dims.empty()) << field.name << " " << when;
      if (!data) continue;
      int32_t bytes = 0;
      mda_GetArraySize(field.plain ? MDA_MBLOCK_PLAIN : MDA_MBLOCK_ARRAY, data, &bytes);
      EXPECT_GE(static_cast<size_t>(bytes), expected.size() * sizeOf(field.element)) << field.name;
      for (size_t i = 0; i < expected.size(); ++i) {
        const std::byte *at = elementAt(data, expected.dims, i, sizeOf(field.element));
        if (field.element != Element::kText) {
          ASSERT_EQ(readNumber(field.element, at), expected.numbers[i])
              << field.name << "[" << i << "] " << when;
          continue;
        }
        const char *text = load<const char *>(at);
        ASSERT_EQ(text != nullptr, expected.texts[i].has_value())
            << field.name << "[" << i << "] " << when;
        if (text) {
          ASSERT_EQ(text, *expected.texts[i]) << field.name << "[" << i << "] " << when;
        }
      }
    }
  }

  /// A traversal visits each array with all its elements, contiguous from the first.
  void checkTraversal(const std::string &when) {
    static ArrayRun *run = nullptr;
    static std::vector<std::string> *faults = nullptr;
    std::vector<std::string> found;
    run = this;
    faults = &found;
    const auto visit = [](void *, int count, int event, void *data, DdfField *field) {
      if (event < DDF_TYPE_SHORT || event > DDF_TYPE_PTR) return 0;
      const std::string name = ddf__Current->fld_names[field->name_index];
      for (size_t f = 0; f < std::size(kFields); ++f) {
        if (name != kFields[f].name) continue;
        const Expected &expected = run->expected_[f];
        void *const array = *run->slot(kFields[f], run->image_);
        if (count != static_cast<int>(expected.size())) {
          faults->push_back(name + " count " + std::to_string(count));
        } else if (count > 0 &&
                   data != elementAt(array, expected.dims, 0, sizeOf(kFields[f].element))) {
          faults->push_back(name + " address");
        } else if (count > 0) {
          // The elements lie in row-major order behind the first.
          const size_t size = sizeOf(kFields[f].element);
          for (size_t i = 0; i < expected.size(); ++i) {
            if (elementAt(array, expected.dims, i, size) !=
                static_cast<std::byte *>(data) + i * size) {
              faults->push_back(name + " element " + std::to_string(i));
              break;
            }
          }
        }
      }
      return 0;
    };
    EXPECT_EQ(mda_TraverseEntity(0, image_, visit), 0) << when;
    EXPECT_THAT(found, IsEmpty()) << when;
  }

  int model_;
  std::mt19937 random_;
  db_ptr entity_ = MDA_NULL_PTR;
  Shapes *image_ = nullptr;
  Expected expected_[std::size(kFields)];
  std::string last_;
  bool exchanged_ = false;
};

uint32_t envNumber(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

class ReshapedArrays : public LibraryTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(, ReshapedArrays, testing::ValuesIn(kModelKinds), modelKindName);

TEST_P(ReshapedArrays, KeepEveryElementThatSurvivesWhereItWas) {
  MdaModelParams params = modelParams(shapesDdf());
  params.swap_pages = 1;  // So that a chain spans many pages of the swap file.
  params.swap_page_size = 128;
  const int model = allocateModel(GetParam(), params);
  const uint32_t seed = envNumber("VYX_ARRAY_SEED", 1);
  const uint32_t steps = envNumber("VYX_ARRAY_STEPS", 400);
  ArrayRun run(model, seed + GetParam());
  for (uint32_t step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
    run.step();
    run.check(std::string("after step ").append(std::to_string(step)));
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
