/*
 * Walks entity images with both callback forms of the traversal and compares the events and their
 * addresses with the structures as the compiler laid them out. The fixture turns events into words
 * of one string and keeps the addresses by field name, while a replaceable function answers each
 * event and so lets a test store counts, allocate arrays, skip or stop in mid-walk. That state is
 * static and is cleared at the start of a walk, so results must be read before the next one. Other
 * tests cover array resizing, damaged counts and types, nested walks and walks over a whole model.
 */
#include <functional>
#include <map>
#include <sstream>

#include "debug_output.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// Traverses images and notes each event: a field's name, with its count unless that is 1; "{" and
/// "}" around a structure's element, "<" and ">" around a union's; "." for the end of an entity.
class Traversal : public ModelTest {
 protected:
  // The function is static and outlives a test, and the tests store lambdas that refer to their
  // own locals. Resetting it here keeps a later test from calling one of those.
  Traversal() {
    answer = [](const std::string &, void *) { return 0; };
  }

  // Creates the entity in the current model, which is the newest one after a test has allocated
  // another. The type number can be given for types that exist only in a schema built by the test,
  // with MdaEntityHdr as the type.
  template <typename Entity>
  Entity *make(int32_t tf = Entity::kTf) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    require(mda_AllocateEntity2(0, mda__CurModelNum, tf, &image, &entity));
    return static_cast<Entity *>(image);
  }

  // Returns the events up to the point where the walk ended, also when it ended with an error, so
  // a test can tell how far it came.
  static std::string walk(void *image, int options = 0, int expected = 0) {
    start();
    EXPECT_EQ(mda_TraverseEntity(options, image, note), expected);
    return events_;
  }

  /// walk() with the second form of callback, which counts the events in its result word.
  static std::string walk2(void *image, int options = 0) {
    start();
    // The argument is 1 << 40, and shifting it back adds 1 per event. The result therefore equals
    // the number of events only if the upper half of the 64-bit argument arrives intact.
    const auto callback = [](void *entity, int32_t *result, int count, int event, void *address,
                             DdfField *field, uint64_t argument) {
      *result += static_cast<int32_t>(argument >> 40);
      return note(entity, count, event, address, field);
    };
    const int result = mda_TraverseEntity2(options, image, callback, uint64_t{1} << 40);
    EXPECT_EQ(result, count_);
    return events_;
  }

  // Gets the event as it stands in the string, with count and opening mark, such as "extras*0{".
  // What it returns is handed to the traversal as the callback's answer.
  static inline std::function<int(const std::string &event, void *address)> answer;
  // The addresses by bare name, without count or mark, in the order of the visits: data["layer"]
  // collects the layers of several structures.
  static inline std::map<std::string, std::vector<void *>> data;

 private:
  static void start() {
    events_.clear();
    data.clear();
    count_ = 0;
  }

  static int note(void *, int count, int event, void *address, DdfField *field) {
    const char *mark = event == DDF_TYPE_ENDSTRUCT  ? "}"
                       : event == DDF_TYPE_ENDUNION ? ">"
                       : event == DDF_TYPE_ENDENT   ? "."
                                                    : nullptr;
    // For an end event the field is not looked at; the mark alone is the text. Otherwise the name
    // comes from the current schema, so a nested walk must have restored that schema before the
    // next event.
    std::string text = mark ? mark : ddf__Current->fld_names[field->name_index];
    // Keeps what follows the last dot. Without a dot, rfind returns npos, which plus 1 wraps to 0,
    // and nothing is erased.
    if (!mark) text.erase(0, text.rfind('.') + 1);
    data[text].push_back(address);
    if (!mark && count != 1) text.append("*").append(std::to_string(count));
    text += event == DDF_TYPE_STRUCT ? "{" : event == DDF_TYPE_UNION ? "<" : "";
    events_ += (count_++ ? " " : "") + text;
    return answer(text, address);
  }

  static inline std::string events_;
  static inline int count_ = 0;
};

TEST_F(Traversal, VisitsPlainFieldsWhereTheCompilerPutsThem) {
  EXPECT_EQ(walk(make<Empty>()), ".");
  auto *e = make<Scalars>();
  EXPECT_EQ(walk(e), "letter little medium large ratio angle code text point .");
  EXPECT_THAT(data["little"], ElementsAre(&e->little));
  EXPECT_THAT(data["angle"], ElementsAre(&e->angle));
  EXPECT_THAT(data["point"], ElementsAre(&e->point));
}

TEST_F(Traversal, SizesArraysByTheirCountsOrTheirBlocks) {
  const Locked<Arrays> e(createParent(model, {0, 0}));
  // Cleared here to show that the walk stores the computed size itself: with n at 2 the field must
  // read 4 afterwards, though it gives no event of its own.
  e->twice = 0;
  setArray(e.get(), e->extras, 3);
  setArray(e.get(), e->triples, 1, 3);
  answer = [&](const std::string &event, void *) {
    // In the first form of callback this global holds the address of the pointer field, while the
    // address argument is that of the elements.
    EXPECT_TRUE(event != "grid*6" || mda__TraverseAddr == &e->grid);
    return 0;
  };
  // Sizes are rounded up to 4, so three shorts count as four.
  const char *expected =
      "matrix*4 codes*2 n knots*4 grid*6 names*2 children*2 extras*3 triples*4 .";
  EXPECT_EQ(walk(e.get()), expected);
  // The second form must leave the global null. If it did not, the answer 1 would end the walk and
  // the string would fall short.
  answer = [](const std::string &, void *) { return mda__TraverseAddr ? 1 : 0; };
  mda__TraverseAddr = nullptr;
  EXPECT_EQ(walk2(e.get()), expected);
  EXPECT_EQ(e->twice, 4);
  EXPECT_THAT(data["grid"], ElementsAre(&e->grid[0][0]));
  EXPECT_THAT(data["names"], ElementsAre(e->names));
}

// A count that a client or a damaged file has made too large for its block must not lead any walk
// past the block, which the sanitizers see; every walk refuses the entity instead.
TEST_F(Traversal, EveryWalkRefusesACountBeyondItsBlock) {
  const struct {
    std::function<db_ptr()> make;
    const char *field;
    int count;
    int room;
  } damages[] = {
      {[&] {
         // The parent has two children, so knots has 2 * 2 = 4 elements, against the 100,000,000
         // that the new n asks for.
         const db_ptr e = createParent(model, {createPoint(model), 0});
         change<Arrays>(e, [](Arrays &arrays) { arrays.n = 50'000'000; });
         return e;
       },
       "knots", 100'000'000, 4},
      {[&] {
         const db_ptr e = createParent(model, {0, 0});
         change<Arrays>(e, [](Arrays &arrays) {
           // With n at 3, knots needs 2 * 3 = 6 elements. It gets them here so that the walk
           // passes it and fails at grid, which needs 3 * 3 = 9 and has 6.
           require(mda_Free(0, &arrays, arrays.knots));
           setArray(&arrays, arrays.knots, 6);
           arrays.n = 3;
         });
         return e;
       },
       "grid", 9, 6},
      {[&] {
         return create<Structures>(model, [](Structures &structures) {
           setArray(&structures, structures.loops, 2);
           structures.n = 3;
         });
       },
       "loops", 3, 2},
      {[&] {
         return create<Unions>(model, [](Unions &unions) {
           setArray(&unions, unions.values, 1);
           unions.n = 1000;
         });
       },
       "values", 1000, 1},
  };
  const std::string file = dir.path("saved.txt");
  const struct {
    const char *name;
    std::function<int(db_ptr)> walk;
  } walks[] = {
      {"save", [&](db_ptr) { return mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &model); }},
      {"dump",
       [](db_ptr e) {
         int status = 0;
         debugOutputOf([&] { status = mda_DbgDumpEntity(0, e); });
         return status;
       }},
      {"trace",
       [](db_ptr e) {
         const Locked<> lock(e);
         return mda_TraverseEntity2(
             0, lock.get(), [](auto...) { return 0; }, 0);
       }},
      {"copy",
       [&](db_ptr e) {
         const Locked<> lock(e);
         void *copy = nullptr;
         const int status = mda_CopyEntity2(0, model, nullptr, lock.get(), &copy);
         // Reached with an image only if the copy was made after all; it is released so that it
         // does not stay in the model.
         if (copy) mda_FreeEntity(0, copy);
         return status;
       }},
      {"check", [&](db_ptr) { return mda_DbgCheckBackPtrs(0, model); }},
      {"delete", [](db_ptr e) { return mda__FreePtr(0, e); }},
  };
  for (const auto &[make, field, count, room] : damages) {
    const db_ptr entity = make();
    const std::string what =
        "Count " + std::to_string(count) + " of field " + field + " in entity ";
    const std::string where = " exceeds the " + std::to_string(room) + " elements of its block.";
    // The message names an entity by model and number and then by its pointer in hexadecimal. The
    // model is written as a fixed 1 here.
    const std::string named = "#1:" + std::to_string(MDA_PTR_NUMBER(entity)) + " (0x" +
                              (std::stringstream() << std::hex << entity).str() + ")";
    // The same entity goes through the six walks in turn, the deletion last. That works because a
    // refusal leaves it in place, which is checked after each.
    for (const auto &[name, walk] : walks) {
      SCOPED_TRACE(std::string(field) + " in " + name);
      EXPECT_EQ(walk(entity), MDA_COUNT_OVERFLOW);
      // A copy is refused while it is still an image of its own, without a number.
      const bool copy = std::string_view(name) == "copy";
      EXPECT_THAT(takeErrorText(),
                  HasSubstr(what + (copy ? "#1:0 (0x200000000000000)" : named) + where));
      EXPECT_TRUE(mda_IsValidDbptr(entity));
    }
    // The plain deletion was refused just before; with these options the entity goes in spite of
    // its count. It has to, since saving and checking go over the whole model and would meet this
    // damage again in the next round.
    require(mda__FreePtr(MDA_IGNORE_PARENTS | MDA_NO_BACKPTR_UPDATE, entity));
  }
}

TEST_F(Traversal, RefusesAnImageThatIsSmallerThanItsHeadersType) {
  const Locked<> larger(create<Structures>(model));
  const Locked<Label> label(createLabel(model, "small"));
  // Gives the small label the type index of a larger entity. The walk must refuse it before the
  // first event, hence the empty string, and the index is put back before the label is walked
  // again and unlocked.
  const int32_t tfi = std::exchange(label->header.tfi, larger->tfi);
  EXPECT_EQ(walk(label.get(), 0, MDA_INVALID_ARG), "");
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_ARG));
  label->header.tfi = tfi;
  EXPECT_EQ(walk(label.get()), "text .");
}

TEST_F(Traversal, TakesNullArraysAsEmptyWhateverTheirCounts) {
  auto *arrays = make<Arrays>();
  arrays->n = 5;
  EXPECT_THAT(walk(arrays), HasSubstr("n knots*0 grid*0 names*0"));
  // For a null array the first form hands over a null address, whereas the second hands over the
  // address of the pointer field.
  EXPECT_THAT(data["grid"], ElementsAre(nullptr));
  walk2(arrays);
  EXPECT_THAT(data["grid"], ElementsAre(&arrays->grid));

  auto *structures = make<Structures>();
  structures->n = 5;
  // A null array of structures still gives one opening and one closing event, with count 0 and no
  // fields between them.
  EXPECT_THAT(walk(structures), HasSubstr("n loops*0{ } cells*0{ } extras*0{ } last ."));
  EXPECT_THAT(data["loops"], ElementsAre(nullptr));
  walk2(structures);
  EXPECT_THAT(data["loops"], ElementsAre(&structures->loops));
  EXPECT_THAT(data["last"], ElementsAre(&structures->last));
}

TEST_F(Traversal, AllocatesArraysToTheCountsThatTheCallbackStores) {
  auto *e = make<Structures>();
  answer = [&](const std::string &event, void *address) {
    // Both counts are visited before the arrays they size, so a 2 stored here is in force when
    // loops, cells and edges are allocated. Cells then has 2 * 2 = 4 elements.
    if (event == "n" || event == "n_edges") *static_cast<MDA_COUNT *>(address) = 2;
    // No count field sizes extras, so it arrives with 0. The callback allocates one element
    // through the address of the pointer field, and the walk then goes into it, which is why
    // colour and layer appear after "extras*0{".
    if (event == "extras*0{") setArray(e, *static_cast<Style **>(mda__TraverseAddr), 1);
    return 0;
  };
  EXPECT_EQ(walk(e, MDA_TRAV_ALLOCATE),
            "sides{ colour layer } sides{ colour layer } n "
            "loops{ n_edges edges*2 style{ colour layer } } "
            "loops{ n_edges edges*2 style{ colour layer } } "
            "cells{ value } cells{ value } cells{ value } cells{ value } "
            "extras*0{ colour layer } last .");
  EXPECT_THAT(data["layer"],
              ElementsAre(&e->sides[0].layer, &e->sides[1].layer, &e->loops[0].style.layer,
                          &e->loops[1].style.layer, &e->extras[0].layer));
  EXPECT_EQ(data["value"].back(), &e->cells[1][1]);
  EXPECT_THAT(data["last"], ElementsAre(&e->last));
}

TEST_F(Traversal, ResizesOrReplacesArraysAsTheOptionsSay) {
  const Locked<Arrays> e(createParent(model, {0}));
  setText(e.get(), e->names[0], "kept");
  e->grid[0][2] = 1.5;
  // The arrays were made for n = 1. Resizing to 3 must keep the first row and name and fill the
  // new rows with zeros.
  e->n = 3;
  walk(e.get(), MDA_TRAV_REALLOC);
  EXPECT_STREQ(e->names[0], "kept");
  EXPECT_EQ(e->grid[0][2], 1.5);
  EXPECT_EQ(e->grid[2][2], 0);

  // The size is unchanged this time, yet the arrays are replaced and their old contents are gone.
  walk2(e.get(), MDA_TRAV_FREE_OLD);
  EXPECT_EQ(e->names[0], nullptr);
  EXPECT_EQ(e->grid[0][2], 0);

  e->n = 0;
  walk(e.get(), MDA_TRAV_FREE_OLD);
  EXPECT_EQ(e->grid, nullptr);
  // The block header lies directly before the image. With n at 0 no array block may be left in the
  // chain.
  EXPECT_EQ(reinterpret_cast<MdaMBlockHdr *>(e.get())[-1].next, nullptr);

  // Arrays of this size cannot be had, and the walk must report that as its status.
  e->n = 1 << 29;
  walk(e.get(), MDA_TRAV_ALLOCATE, MDA_MALLOC_ERR);
}

/// Three loops, each with edges and a layer, three rows of cells, and two extra styles.
void threeLoops(Structures &s) {
  setArray(&s, s.loops, s.n = 3);
  require(mda_MallocArray(0, &s, sizeof(Cell), slotOf(s.cells), 2, 3, 2));
  // Gives each loop its own number of edges, layer and cell value: loop 1 has 2 edges, "layer 1"
  // and 11. A mixed-up element would show after a resize.
  for (int i = 0; i < 3; ++i) {
    setArray(&s, s.loops[i].edges, s.loops[i].n_edges = i + 1);
    setText(&s, s.loops[i].style.layer, std::string("layer ").append(std::to_string(i)));
    s.cells[i][1].value = i + 10;
  }
  setArray(&s, s.extras, 2);
  setText(&s, s.extras[1].layer, "extra");
}

// Resizing an array of structures takes the blocks of the elements that go with them, and keeps
// the others where the options say so: no block stays behind in the chain that nothing holds.
TEST_F(Traversal, ResizingStructuresKeepsTheChainWholeAndTheElementsAsTheOptionsSay) {
  // Counts the blocks in the chain, starting with that of the image itself, so the result is at
  // least 1.
  const auto blocks = [](void *image) {
    int count = 0;
    for (const MdaMBlockHdr *block = &blockOf(image); block; block = block->next) ++count;
    return count;
  };
  for (const int options : {MDA_TRAV_ALLOCATE, MDA_TRAV_FREE_OLD, MDA_TRAV_REALLOC,
                            MDA_TRAV_ALLOCATE | MDA_TRAV_REALLOC}) {
    // Covers an empty array, shrinking, the same size and growing, since the entity starts with
    // three loops.
    for (const int count : {0, 1, 2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << "options " << options << ", count " << count);
      const Locked<Structures> e(create<Structures>(model, threeLoops), MDA_MODIFIED);
      answer = [&](const std::string &event, void *address) {
        if (event == "n") *static_cast<MDA_COUNT *>(address) = count;
        return 0;
      };
      walk(e.get(), options);

      // Contents survive whenever MDA_TRAV_REALLOC is set, also together with MDA_TRAV_ALLOCATE.
      // With count 5, elements 0 to 2 are kept and 3 and 4 start as zeros; without the option even
      // an unchanged count of 3 clears them.
      const bool keeps = options & MDA_TRAV_REALLOC;
      // An array of no structures is passed over as it stands.
      ASSERT_TRUE(e->loops && e->cells);
      for (int i = 0; i < count; ++i) {
        const bool kept = keeps && i < 3;
        EXPECT_EQ(e->loops[i].n_edges, kept ? i + 1 : 0);
        EXPECT_EQ(e->loops[i].edges != nullptr, kept);
        EXPECT_STREQ(e->loops[i].style.layer,
                     kept ? std::string("layer ").append(std::to_string(i)).c_str() : nullptr);
        EXPECT_EQ(e->cells[i][1].value, kept ? i + 10 : 0);
      }
      EXPECT_STREQ(e->extras[1].layer, "extra");  // An unsized array keeps its own size.

      // A duplicate takes only the blocks that the fields hold.
      void *duplicate = nullptr;
      require(mda_DuplicateEntity2(0, model, e.get(), &duplicate));
      // A block that no field holds any more would stay in the original's chain but not in the
      // duplicate's, and the two counts would differ.
      EXPECT_EQ(blocks(e.get()), blocks(duplicate));
      mda_FreeEntity(0, duplicate);
    }
  }
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckModel(0, model), 0); }), "");
}

TEST_F(Traversal, VisitsOnlyTheChosenMemberOfAUnion) {
  auto *e = make<Unions>();
  setArray(e, e->values, e->n = 3);
  e->values[0].tag = Value::kStyle;
  e->values[1].tag = Value::kEntity;
  e->values[2].tag = Value::kText;
  // The single value has no tag set, and zero chooses number. The elements of the array each
  // follow their own tag.
  EXPECT_EQ(walk(e),
            "value< number > n values< style{ colour layer } > values< entity > values< text > "
            "extras*0< > last .");
  EXPECT_THAT(data["entity"], ElementsAre(&e->values[1].entity));
  EXPECT_THAT(data["last"], ElementsAre(&e->last));

  // These tags choose no member. The walk has announced the union by then, so its opening is the
  // only event before the error.
  for (const int16_t tag : {-1, 5, 7, 8, 32767}) {
    e->value.tag = tag;
    EXPECT_EQ(walk(e, 0, MDA_INVALID_ARG), "value<") << tag;
  }
}

TEST_F(Traversal, AUnionsMemberMayBeOfAnyKind) {
  SchemaBuilder schema;
  schema.entity("part", 1, {intField("inner")});
  schema.entity(
      "choice", 2,
      {unionField("u", {countField("n"), subentField("part", 1),
                        structField("none", {intField("x")}).unsized(), intField("other")}),
       intField("last")});
  allocateModel(0, modelParams(schema.load()));
  // The type exists only in this schema, so the image is handled as a bare header, and the tag is
  // written straight after it.
  auto *e = make<MdaEntityHdr>(2);
  const std::pair<int16_t, const char *> cases[] = {
      {0, "u< n > last ."}, {1, "u< part inner . > last ."}, {2, "u< none*0{ } > last ."}};
  for (const auto &[tag, expected] : cases) {
    *reinterpret_cast<int16_t *>(e + 1) = tag;
    EXPECT_EQ(walk(e), expected);
    // The field after the union is found 16 bytes past the header whichever member was chosen, so
    // the walk must step over the whole union and not just over that member.
    EXPECT_THAT(data["last"], ElementsAre(reinterpret_cast<char *>(e + 1) + 16));
  }
}

// Both forms take MDA_SKIP_SUBENT to pass over the subentity's fields. The first form goes on
// after an answer of 1 and ends the whole walk at MDA_STOP, which it returns. The second form ends
// the whole walk at 1, but at MDA_STOP leaves only the subentity and continues with other.
TEST_F(Traversal, TheTwoFormsOfCallbackSkipAndStopDifferently) {
  const struct {
    const char *at;
    int answer;
    const char *first_form, *second_form;
  } cases[] = {{"origin", MDA_SKIP_SUBENT, "id origin other .", "id origin other ."},
               {"origin", 1, "id origin x y z next . other .", "id origin"},
               {"y", MDA_STOP, "id origin x y", "id origin x y other ."}};
  auto *e = make<Composite>();
  for (const auto &c : cases) {
    answer = [&](const std::string &event, void *) { return event == c.at ? c.answer : 0; };
    EXPECT_EQ(walk(e, 0, c.answer == MDA_STOP ? MDA_STOP : 0), c.first_form);
    EXPECT_EQ(walk2(e), c.second_form);
  }
}

TEST_F(Traversal, NestsAndRestoresTheCurrentSchemaAndCounters) {
  const Locked<Arrays> outer(createParent(model, {0, 0}));
  DdfRecord *other = SchemaBuilder().entity("e", 0, {countField("n")}).load();
  allocateModel(0, modelParams(other));
  auto *inner = make<MdaEntityHdr>(0);
  int32_t *const counters = ddf__Counters;
  // Starts a walk of an entity with another schema at every event of the outer one. It calls the
  // traversal directly because walk() would clear the events noted so far.
  answer = [&](const std::string &, void *) {
    return mda_TraverseEntity(0, inner, [](void *, int, int, void *, DdfField *) { return 0; });
  };
  EXPECT_THAT(walk(outer.get()), HasSubstr("children*2"));
  // The other model became current when it was allocated. The outer walk switches to its own
  // schema and must put back both schema and counters.
  EXPECT_EQ(ddf__Current, other);
  EXPECT_EQ(ddf__Counters, counters);
}

// Number 2 is freed beforehand and stays reserved. At its first visit the callback creates number
// 5 and deletes 3, so the forward walk sees 1 and 4 and passes over the newcomer. The reverse walk
// then sees 5 and ends at 4, where the callback answers with nonzero.
TEST_F(Traversal, WalksTheEntitiesThatAreLiveAtTheirTurn) {
  static std::vector<int64_t> seen;
  seen.clear();
  for (int i = 0; i < 4; ++i) createPoint(model);
  require(mda__FreePtr(MDA_KEEP_RESERVED, MDA_MAKE_PTR(model, 2)));
  const auto replaceThird = [](db_ptr entity) {
    seen.push_back(MDA_PTR_NUMBER(entity));
    if (seen.size() > 1) return 0;
    createPoint(MDA_PTR_MODEL(entity));
    return mda__FreePtr(0, entity + 2);
  };
  EXPECT_EQ(mda_TraverseModel(0, model, replaceThird), 0);
  const auto stopAtFourth = [](db_ptr entity) {
    return int{seen.emplace_back(MDA_PTR_NUMBER(entity)) == 4};
  };
  EXPECT_EQ(mda_TraverseModel(MDA_TRAV_REVERSE, model, stopAtFourth), MDA_STOP);
  EXPECT_THAT(seen, ElementsAre(1, 4, 5, 4));
}

}  // namespace
}  // namespace vyx::testkit
