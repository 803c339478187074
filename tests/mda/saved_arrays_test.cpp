// Arrays in saved models: both kinds of block, counts, null arrays, and what comes back.

#include "debug_output.h"
#include "file_fixture.h"

namespace vyx::testkit {
namespace {

// Declares a schema of one type, fills its entities through a C++ struct, and checks how arrays
// are written to the saved text and read back. A test calls declare first, since that replaces the
// model. The struct given to addT must list its members in the order of the declared fields,
// because the image is simply cast to it. Entities read back with get stay locked until the test
// unlocks them, which it does before saving again.
class SavedArrays : public SavedModelTest {
 protected:
  /// Replaces the model with one of a schema whose only type is "t".
  void declare(std::vector<FieldDecl> fields) {
    mda_FreeModel(0, model);
    // The type number 1 is what addT allocates and what kTf holds in the entity structs below.
    model = newModel(SchemaBuilder("sample", 3, 2).entity("t", 1, std::move(fields)).load());
  }

  template <typename Entity, typename Fill>
  db_ptr addT(Fill fill, int options = 0) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    EXPECT_EQ(mda_AllocateEntity2(options, model, 1, &image, &entity), 0);
    fill(*static_cast<Entity *>(image));
    EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
    return entity;
  }

  /// Restores a text and expects the same text saved again.
  void expectRoundTrip(const std::string &records) {
    const std::string text = fileOf(records);
    // A failed ASSERT_EQ leaves only this helper, and the calling test goes on.
    ASSERT_EQ(restore(text), 0) << records;
    EXPECT_EQ(savedText(), text);
  }
};

struct Row {
  int32_t id;
  double *weights;  ///< [2], in an array block.
};

struct Computed {
  static constexpr int32_t kTf = 1;
  MdaEntityHdr header;
  MDA_COUNT n;
  double *values;   ///< [n]
  int32_t *extras;  ///< Unsized.
  Row *rows;        ///< [n]
  int32_t *fixed;   ///< [2], by default 7.
};

TEST_F(SavedArrays, OneDimensionalComputedArraysAreMadeWhereverArraysAre) {
  declare({countField("n"), doubleField("values").array("n").computed(),
           intField("extras").unsized().computed(),
           structField("rows", {intField("id"), doubleField("weights").array(2).computed()})
               .array("n")
               .computed(),
           intField("fixed").array(2).computed().byDefault(7)});

  // In order: n is 2, values are 1.5 and 2.5, extras has its own count 2 and then 7 and 8, the two
  // rows are 1,3.0,4.0 and 2,5.0,6.0, and fixed is 1 and 2.
  const std::string records = "#1 = t(2,1.5,2.5,2,7,8,1,3.0,4.0,2,5.0,6.0,1,2);\n";
  expectRoundTrip(records);
  const Computed &read = get<Computed>(1);
  EXPECT_EQ(read.values[1], 2.5);
  EXPECT_EQ(read.extras[1], 8);
  EXPECT_EQ(read.rows[1].weights[1], 6.0);
  EXPECT_EQ(read.fixed[1], 2);
  mda_UnlockEntity(0, ptr(1));

  // Defaults, and a walk that allocates what the counts ask for.
  addT<Computed>([](Computed &e) { EXPECT_EQ(e.fixed[0] + e.fixed[1], 14); }, MDA_DEFAULT_FIELDS);
  addT<Computed>([](Computed &e) {
    // The count must be set before the walk, which sizes values and rows by it.
    e.n = 2;
    // The callback does nothing and returns 0 to let the walk go on; the allocating is done by the
    // walk itself.
    const auto nothing = [](void *, int, int, void *, DdfField *) { return 0; };
    ASSERT_EQ(mda_TraverseEntity(MDA_TRAV_ALLOCATE, &e, nothing), 0);
    e.rows[1].weights[1] = 9.5;
    e.values[1] = -1;
  });
  // In #2 only fixed has elements, its defaults. In #3 extras has no count field to be sized by,
  // so it stays null and is written as 0 and a blank.
  EXPECT_EQ(savedText(), fileOf(records + "#2 = t(0, ,0, , ,7,7);\n" +
                                "#3 = t(2,0.0,-1.0,0, ,0,0.0,0.0,0,0.0,9.5,0,0);\n"));
}

struct Extras {
  static constexpr int32_t kTf = 1;
  MdaEntityHdr header;
  int32_t *extras;  ///< Unsized, in an array block.
};

// One maker passes the dimension 3 as an argument, the other through a pointer. Both blocks must
// save as the count 3 and then 4,5,6, though no field of the entity holds that count.
TEST_F(SavedArrays, CountAClientsBlockOfEitherKindFromItsOwnHeader) {
  declare({intField("extras").unsized().computed()});
  const std::function<void(Extras &)> makers[] = {
      [](Extras &e) { mda_MallocArray(0, &e, sizeof(int32_t), (void **)&e.extras, 1, 3); },
      [](Extras &e) {
        const int32_t three = 3;
        mda__MallocArray(0, &e, sizeof(int32_t), 1, &three, (void **)&e.extras);
      },
  };
  for (const auto &make : makers) {
    const db_ptr entity = addT<Extras>([&](Extras &e) {
      make(e);
      std::ranges::copy(std::initializer_list<int32_t>{4, 5, 6}, e.extras);
    });
    // The debugging tools take either kind of block for what it is, too.
    EXPECT_EQ(mda_DbgCheckEntity(entity), 0);
    // The last element is 6, so the dump has to get to the end of the array.
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); }),
                testing::HasSubstr("6"));
  }
  EXPECT_EQ(savedText(), fileOf("#1 = t(3,4,5,6);\n#2 = t(3,4,5,6);\n"));
  expectRoundTrip("#1 = t(3,4,5,6);\n#2 = t(3,4,5,6);\n");
}

struct Curve {
  static constexpr int32_t kTf = 1;
  MdaEntityHdr header;
  int32_t order;
  MDA_COUNT n;
  double *points;  ///< [n]
  Row *rows;       ///< [n]
};

TEST_F(SavedArrays, ANegativeCountMeansNoElements) {
  // An element of rows has only an id here, so Row, with its weights, does not match it. The test
  // may compare the pointer with null but not read elements through it.
  declare({intField("order"), countField("n"), doubleField("points").array("n"),
           structField("rows", {intField("id")}).array("n")});
  // INT32_MIN has no positive counterpart in 32 bits, so it also catches code that negates the
  // count.
  for (const int32_t n : {-1, 0, INT32_MIN}) {
    // Emptying the model makes the next entity #1 again, as the expected text needs.
    mda_ClearModel(0, model);
    addT<Curve>([&](Curve &e) { e.order = 2, e.n = n; });
    const std::string text = savedText();
    EXPECT_EQ(text, fileOf("#1 = t(2," + std::to_string(n) + ", , );\n"));
    ASSERT_EQ(restore(), 0) << text;
    const Curve &read = get<Curve>(1);
    EXPECT_EQ(read.n, n);
    EXPECT_EQ(read.points, nullptr);
    EXPECT_EQ(read.rows, nullptr);
    mda_UnlockEntity(0, ptr(1));
    EXPECT_EQ(savedText(), text);
  }
}

template <typename After>
struct Nulls {
  static constexpr int32_t kTf = 1;
  MdaEntityHdr header;
  MDA_COUNT n;
  // Untyped, since the members of the structure change from case to case.
  void *s;
  After after;
};

TEST_F(SavedArrays, ANullArrayOfStructuresComesBackNullWhateverItsMembersAndWhatFollows) {
  // A null inner array is itself written as "null", because its first member is an array. An outer
  // "null" could then also mean an element whose inner array is null, so this case cannot be
  // saved.
  const auto nested = structField("inner", {intField("v").array("n")}).array("n");
  // A blank will do where an element must begin with a number or a quoted text. Where the first
  // member is an array that may be blank itself, the word "null" is needed to tell the two apart.
  const struct {
    std::vector<FieldDecl> members;
    const char *written;  ///< For the null array; null where the file could not tell.
  } cases[] = {
      {{vstringField("t")}, " "},
      {{intField("t"), vstringField("u")}, " "},
      {{intField("t").array("n"), vstringField("u")}, "null"},
      {{intField("t").array(2).inBlock()}, "null"},
      {{letField("m", 2)}, "null"},
      {{nested, intField("t")}, nullptr},
  };
  for (const auto &[members, written] : cases) {
    for (const bool text_follows : {true, false}) {
      declare({countField("n"), structField("s", members).array("n"),
               text_follows ? vstringField("after") : intField("after")});
      if (text_follows) {
        addT<Nulls<char *>>([](auto &e) { e.n = 1, mda_Strdup(0, &e, "x", &e.after); });
      } else {
        addT<Nulls<int32_t>>([](auto &e) { e.n = 1, e.after = INT32_MIN; });
      }
      // A text field starts on a new line with three spaces, while a number follows the comma
      // directly.
      const std::string after = text_follows ? "\n   \"x\"" : "-2147483648";
      SCOPED_TRACE(testing::Message() << (written ? written : "none") << " " << after);
      if (!written) {
        EXPECT_EQ(save(), MDA_UNSAVABLE_ARRAY);
        EXPECT_THAT(takeErrorText(), HasSubstr("#1:1"));
        continue;
      }
      const std::string text = fileOf("#1 = t(1," + std::string(written) + "," + after + ");\n");
      EXPECT_EQ(savedText(), text);
      ASSERT_EQ(restore(), 0);
      // One type serves both cases up to this point, as the members before the last are the same;
      // the last is read as a number further down.
      auto &read = get<Nulls<char *>>(1);
      EXPECT_EQ(read.s, nullptr);
      if (text_follows) {
        EXPECT_STREQ(read.after, "x");
      } else {
        EXPECT_EQ(reinterpret_cast<Nulls<int32_t> &>(read).after, INT32_MIN);
      }
      mda_UnlockEntity(0, ptr(1));
      EXPECT_EQ(savedText(), text);
    }
  }
}

// The counterpart of the third case above, with the same members: s has one element, whose t is
// null and whose u is empty.
TEST_F(SavedArrays, AnElementWhoseFirstMemberIsEmptyIsNoNullArray) {
  struct Member {
    int32_t *t;
    char *u;
  };
  declare({countField("n"),
           structField("s", {intField("t").array("n"), vstringField("u")}).array("n"),
           vstringField("after")});
  addT<Nulls<char *>>([](auto &e) {
    e.n = 1;
    mda_Malloc(0, &e, sizeof(Member), &e.s);
    mda_Strdup(0, &e, "x", &e.after);
  });
  // The blank is the element's t and the "" its u. A null s would have been written as "null"
  // instead.
  const std::string text = fileOf("#1 = t(1, ,\n   \"\",\n   \"x\");\n");
  EXPECT_EQ(savedText(), text);
  ASSERT_EQ(restore(), 0);
  const auto &read = get<Nulls<char *>>(1);
  EXPECT_NE(read.s, nullptr);
  EXPECT_STREQ(read.after, "x");
  mda_UnlockEntity(0, ptr(1));
}

}  // namespace
}  // namespace vyx::testkit
