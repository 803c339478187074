/*
 * Runs the interactive entity editor with scripted standard input and checks what it prompts,
 * returns and stores. The edit helper feeds one line per prompt and captures both output streams;
 * each test then locks the entity again to read the result. Most edits end with expectSound,
 * because resizing arrays or replacing references must also keep the parent records and memory
 * chains in order. A line of "n" in a script skips the rest of the current array, so leading "n"
 * lines carry an edit to the field under test.
 */
#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;
using testing::EndsWith;

/// What an edit returned and printed.
struct Dialogue {
  // Zero when the edit succeeded, otherwise the library's error code.
  int status = 0;
  std::string prompts;
  std::string remarks;  ///< On standard output.
};

/// Edits an entity with a text for standard input.
Dialogue edit(db_ptr entity, const std::string &input) {
  // Declared first so that it outlives the edit: standard input is moved to the null device before
  // this directory is destroyed, so the stream no longer has the input file open by then.
  const TempDir dir;
  Dialogue dialogue;
  EXPECT_TRUE(std::freopen(dir.write("input", input).c_str(), "r", stdin));
  // The captures are nested so that prompts, which go to the debug output, and remarks, which go
  // to standard output, end up in separate strings.
  dialogue.remarks = stdoutOf([&] {
    dialogue.prompts = debugOutputOf([&] { dialogue.status = mda_DbgEditEntity(0, entity); });
  });
  EXPECT_TRUE(std::freopen(kSeparator == '/' ? "/dev/null" : "NUL", "r", stdin));
  return dialogue;
}

// Both checks report through the debug output, so an empty capture means that neither found
// anything to complain about.
void expectSound(int model) {
  EXPECT_EQ(debugOutputOf([&] {
              mda_DbgCheckModel(0, model);
              mda_DbgCheckBackPtrs(0, model);
            }),
            "");
}

using Editor = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(Editor);

TEST_P(Editor, ReadsEveryKindOfValue) {
  const db_ptr point = createPoint(model);
  const db_ptr entity = create<Scalars>(model, [](Scalars &s) { setText(&s, s.text, "old"); });
  // One line per field in prompt order. 65538 does not fit the 16-bit field and wraps to 65538 -
  // 65536 = 2, "what" leaves large at 0, "abcdefgh" is cut to the six characters of code, and the
  // quotes around "a b" are stripped. The last line has no line break and must still be read.
  const Dialogue dialogue = edit(entity, "-3\n65538\n +7\r\nwhat\n.5\n1e3\nabcdefgh\n\"a b\"\n1:1");
  EXPECT_EQ(dialogue.status, 0);
  EXPECT_EQ(dialogue.prompts,
            "At prompt, enter new value or:\n"
            "   <cr> - Leave existing value in field\n"
            "   c    - Cancel edits and restore entity\n"
            "   d    - Done with edits, save entity\n"
            "   n    - Skip to next field\n\n"
            "db_ptr #1:2 (0x200000000000002)\n"
            "orig db_ptr #1:2 (0x200000000000002)\n"
            "TF 3:0 (scalars \"Each data type\")\n"
            "letter = <0>: little = <0>: medium = <0>: large = <0>: "
            "ratio = <0.000000000000000>: angle = <0.000000000000000>: "
            "code = <\"\">: text = <\"old\">: point = <NULL>: ");
  EXPECT_EQ(dialogue.remarks,
            "Ingoring unrecognized input what\nIngoring unrecognized input abcdefgh\n"
            "Ingoring unrecognized input \"a b\"\n");

  flushCache(model);
  expectSound(model);
  const Locked<Scalars> s(entity);
  EXPECT_EQ(std::tuple(s->letter, s->little, s->medium, s->large, s->ratio, s->angle, s->point),
            std::tuple(char{-3}, 2, 7, 0, 0.5F, 1000.0, point));
  EXPECT_EQ(std::string(s->code, 6), "abcdef");
  EXPECT_STREQ(s->text, "a b");
}

TEST_P(Editor, SkipsAFieldOrTheRest) {
  const db_ptr entity = create<Arrays>(model);
  // In the first script "n" answers matrix[0][1], 7 goes to codes[0] and "d" ends the edit, so the
  // 5 never reaches n. The second shows that leading blanks and a longer word still count as "n",
  // and that the end of the input finishes the edit like "d".
  for (const char *input : {"1\nn\n7\nd\n5\n", "1\n  next\n7\n"}) {
    // Skipped elements are still printed, each followed by a line break, but they consume no
    // input.
    EXPECT_THAT(edit(entity, input).prompts,
                HasSubstr("matrix[0][1] = <0>: matrix[1][0] = <0>: \nmatrix[1][1] = <0>: \n"));
    EXPECT_EQ(mda__EditMode, MDA_EDIT_DONE);
    const Locked<Arrays> arrays(entity);
    EXPECT_EQ(std::tuple(arrays->matrix[0][0], arrays->codes[0][0], arrays->n),
              std::tuple(1, '7', 0));
  }
  EXPECT_THAT(edit(entity, "").prompts, EndsWith("codes[1] = <\"\">: \nn = <0>: \n"));
}

TEST_P(Editor, CutsALongLine) {
  const db_ptr entity = create<Structures>(model);
  // Of the 300 digits 253 are kept. The other 47 must be discarded with their line, or they would
  // answer the next prompt instead of the 2.
  edit(entity, "\n" + std::string(300, '1') + "\n2\n");
  const Locked<Structures> structures(entity);
  EXPECT_EQ(structures->sides[0].layer, std::string(253, '1'));
  EXPECT_EQ(structures->sides[1].colour, 2);
}

TEST_P(Editor, TakesOnlyPointersToLiveEntities) {
  const db_ptr first = createPoint(model);
  const db_ptr second = createPoint(model);
  const db_ptr entity = createPoint(model);
  // Uses up number 4 and deletes it, so that the line "4" below names an entity that is no longer
  // live.
  require(mda__FreePtr(0, createPoint(model)));
  const db_ptr foreign = createPoint(allocateModel());
  const struct {
    const char *line;
    db_ptr result;
  } cases[] = {
      {"2", second},    {"0x2", second}, {"0x200000000000002", second},
      {"2:1", foreign}, {"0:0", 0},      {"4", first},
      {"99", first},    {"0", first},    {"129:2", first},
      {"1:-1", first},  {"1:", first},   {"2x", first},
  };
  for (const auto &[line, result] : cases) {
    // Each round starts again from first. Going through mda_ModifyPtr keeps the parent records in
    // step, which expectSound relies on at the end of the round.
    change<Point>(entity, [&](Point &p) { require(mda_ModifyPtr(entity, first, &p.next)); });
    EXPECT_THAT(edit(entity, std::string("\n\n\n") + line).prompts,
                EndsWith("next = <#1:1 (0x200000000000001)>: "));
    EXPECT_EQ(Locked<Point>(entity)->next, result) << line;
    expectSound(model);
  }
}

TEST_P(Editor, ResizesArraysAndForgetsTheReferencesCutOff) {
  const db_ptr child = createPoint(model);
  const db_ptr entity = createParent(model, {child, createPoint(model)});
  // The 3 answers the prompt for n. The array grows from two to three, and the new slot must come
  // up as a null reference.
  EXPECT_THAT(edit(entity, "n\nn\n3\n").prompts, HasSubstr("children[2] = <NULL>: \n"));
  // Shrinking to one drops the reference to the second point, whose parent record has to go with
  // it for the final check to pass.
  EXPECT_EQ(edit(entity, "n\nn\n1\n").status, 0);
  EXPECT_EQ(Locked<Arrays>(entity)->children[0], child);
  expectSound(model);
}

TEST_P(Editor, TakesBackACountThatNoArrayCanHold) {
  const db_ptr child = createPoint(model);
  const db_ptr arrays = createParent(model, {child});
  // A billion references of 8 bytes would need 8,000,000,000 bytes, more than a 32-bit size can
  // express. The count goes back to 1, while the 9 entered earlier in the same edit stays.
  EXPECT_EQ(edit(arrays, "9\nn\nn\n1000000000\n").status, MDA_MALLOC_ERR);
  EXPECT_EQ(Locked<Arrays>(arrays)->n, 1);
  EXPECT_EQ(Locked<Arrays>(arrays)->matrix[0][0], 9);
  EXPECT_EQ(Locked<Arrays>(arrays)->children[0], child);

  const db_ptr unions = create<Unions>(model);
  // Sets n to 2, leaves the first element alone and puts 4.5 into the second, so that the refused
  // count that follows has contents to preserve.
  EXPECT_EQ(edit(unions, "\n2\n\n4.5\n").status, 0);
  EXPECT_EQ(edit(unions, "\n1000000000\n").status, MDA_MALLOC_ERR);
  EXPECT_EQ(Locked<Unions>(unions)->n, 2);
  EXPECT_EQ(Locked<Unions>(unions)->values[1].number, 4.5);
  EXPECT_EQ(mda_DbgGetLockedCount(0, model), 0);
  takeErrors();
  expectSound(model);
}

TEST_P(Editor, CancelsOnlyWhereWritesAreNotDelayed) {
  const db_ptr first = createPoint(model);
  const db_ptr second = createPoint(model);
  const db_ptr other = createPoint(model);
  const db_ptr entity = createParent(model, {first, second, second});
  // Cuts the children from three to two, skips the arrays in between, sets children[0] to entity 3
  // and cancels at children[1]. Undoing this means restoring a replaced reference as well as one
  // that was cut off.
  const Dialogue dialogue = edit(entity, "n\nn\n2\nn\nn\nn\n3\nc\n");
  EXPECT_THAT(dialogue.prompts, EndsWith("children[1] = <#1:2 (0x200000000000002)>: "));

  // Without this option the cancel is refused: the new reference stays in place and the entity
  // remains locked, hence the count of 1.
  const bool cancels = GetParam() & MDA_NO_DELAYED_WRITE;
  EXPECT_EQ(dialogue.status, cancels ? 0 : MDA_NOLONGER_SUPPORTED);
  EXPECT_EQ(mda_DbgGetLockedCount(0, model), cancels ? 0 : 1);
  EXPECT_EQ(Locked<Arrays>(entity)->children[0], cancels ? first : other);
  takeErrors();
  expectSound(model);
}

using CancelledEdit = LibraryTest;

TEST_F(CancelledEdit, UnderAnotherLockTakesEffectAtTheFinalUnlock) {
  const int model = allocateModel(MDA_NO_DELAYED_WRITE);
  const db_ptr child = createPoint(model);
  const db_ptr entity = createParent(model, {child, child});
  // The array starts with two children, so 1 shrinks it and 50 grows it.
  for (const int n : {1, 50}) {
    {
      // This lock outlasts the edit, so the unlock inside the editor is not the final one and the
      // image keeps the edited values until the block ends.
      const Locked<Arrays> arrays(entity);
      EXPECT_THAT(edit(entity, "n\nn\n" + std::to_string(n) + "\nc\n").prompts,
                  EndsWith("knots[0] = <0>: "
                           "Warning: Entity already locked, modifications will be visible until\n"
                           "         the entity is completely unlocked.\n"));
      int32_t bytes = 0;
      mda_GetArraySize(MDA_MBLOCK_PLAIN, arrays->children, &bytes);
      EXPECT_EQ(std::pair(arrays->n, bytes), std::pair(n, n * 8));
    }
    EXPECT_EQ(Locked<Arrays>(entity)->n, 2);
    expectSound(model);
  }
}

}  // namespace
}  // namespace vyx::testkit
