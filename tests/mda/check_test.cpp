/*
 * Runs the model and entity checks and dumps on sound models and on models damaged on purpose, and
 * compares their printed reports and status codes with what is expected. The calls run inside
 * debugOutputOf or stdoutOf, which hand back the text, while the lambda passed in often tests the
 * status. Damage goes straight to the internals: plain assignments to references, block headers,
 * directory entries, raw bytes of an image or of the swap file. Tests that try several kinds of
 * damage in turn put the old bytes back in between, so that a report belongs to one fault.
 */
#include <cstring>
#include <random>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;
using testing::Not;

using Checks = ModelTest;

// The expected status is tested inside the capture, so one call covers both the return value and
// the text; the caller compares the text, which is empty for a sound model.
std::string backPointerReport(int options, int model, int expected_status) {
  return debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(options, model), expected_status); });
}

TEST_F(Checks, ReportEachMissedPointerCallAndKeepTheRecords) {
  const db_ptr first = createPoint(model);
  const db_ptr second = createPoint(model);
  const db_ptr parent = createParent(model, {first, first, second});
  EXPECT_EQ(backPointerReport(0, model, 0), "");

  // A second model without back pointers: checking it gives status 0 and a line saying so, not an
  // error.
  MdaModelParams params = modelParams();
  params.want_backptrs = 0;
  const int plain = allocateModel(0, params);
  const MdaAppData *table = mda__Model[model].backptrs;
  // A plain assignment leaves the record behind. It still counts two references to #1:1 and one to
  // #1:2, while the image now holds one and two, so the first lacks a delete call and the second
  // an add call.
  change<Arrays>(parent, [&](Arrays &arrays) { arrays.children[1] = second; });
  EXPECT_EQ(backPointerReport(0, model, MDA_BAD_BACKPTRS),
            "Inconsistencies in references to #1:1:\n"
            "   mda_Delete/ModifyPtr was not called from parent #1:3.\n"
            "Inconsistencies in references to #1:2:\n"
            "   mda_Add/ModifyPtr was not called from parent #1:3.\n");
  // The same table must still be attached after the check, which may not leave one of its own in
  // the model.
  EXPECT_EQ(mda__Model[model].backptrs, table);
  EXPECT_EQ(mda__Model[plain].want_backptrs, 0);
  EXPECT_EQ(backPointerReport(0, plain, 0), "No backpointer information in model.\n");

  // Putting the old child back, again without a call, brings silence. Had the check corrected the
  // record to fit the image, this would now be the mismatch.
  change<Arrays>(parent, [&](Arrays &arrays) { arrays.children[1] = first; });
  EXPECT_EQ(backPointerReport(0, model, 0), "");
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Checks, CoverEveryModel) {
  // The inner call runs first and makes #1:1, which #1:2 then refers to.
  createPoint(model, 0, createPoint(model));
  // A third point is made and freed at once, which gives the \"1 deleted\" in the summary and the
  // free entry that is damaged at the end.
  require(mda__FreePtr(0, createPoint(model)));
  MdaModelParams params = modelParams();
  std::strcpy(params.name, "other");
  const int other = allocateModel(0, params);
  const db_ptr child = createPoint(other);
  createPoint(other, 0, child);
  // This lock is held to the end of the test and is the \"1 locked\" of the summary.
  const Locked<Point> parent(MDA_MAKE_PTR(model, 1));
  parent->next = child;

  const std::string fault =
      "Inconsistencies in references to #2:1:\n"
      "   mda_Add/ModifyPtr was not called from parent #1:1.\n";
  // The parent is in model 1 but the child in model 2. A check of model 1 alone says nothing,
  // because the fault is reported under the child; it takes MDA_ALL_MODELS to find it.
  EXPECT_EQ(backPointerReport(0, model, 0), "");
  EXPECT_EQ(backPointerReport(MDA_ALL_MODELS, model, MDA_BAD_BACKPTRS), fault);
  EXPECT_EQ(
      debugOutputOf([] { EXPECT_EQ(mda_DbgCheckAllModels(MDA_DBG_SUMMARY), MDA_BAD_BACKPTRS); }),
      "Checking model 1 \"*** Not Named ***\" (2 ents, 1 deleted, 1 locked)\n"
      "Checking model 2 \"other\" (2 ents, 0 deleted, 0 locked)\n" +
          fault);
  // With this option the result is 0 although the fault is still there.
  EXPECT_EQ(mda_DbgCheckAllModels(MDA_DBG_SKIP), 0);

  // Entry 3 is the freed point, and its link now names itself. The check has to stop following the
  // chain and still report the other fault.
  dirEntry(MDA_MAKE_PTR(model, 3)).Dloc = 3;  // A free chain without an end.
  EXPECT_THAT(debugOutputOf([] { mda_DbgCheckAllModels(MDA_DBG_SUMMARY); }), HasSubstr(fault));
}

TEST_F(Checks, CountEntitiesWithoutParents) {
  createPoint(model, 0, createPoint(model));
  createLabel(model, "alone");
  // #1:1 has #1:2 as its parent, so the independent ones are #1:2 and the label. Limited to
  // points, #1:2 alone remains.
  EXPECT_EQ(stdoutOf([&] { mda_DbgCheckModelIndEntities(0, model, 1, "all"); }),
            "Checking independent entities [type : all] in model #1 ...\n"
            "... totally 2 independent entities.\n");
  EXPECT_EQ(stdoutOf([&] { mda_DbgCheckModelIndEntities(0, model, 2, "point"); }),
            "Checking independent entities [type : point] in model #1 ...\n"
            "   point #1:2 (0x200000000000002) \n"
            "... totally 1 independent entities.\n");
}

using SoundModel = ModelKindTest;
// GetParam() carries the model kind, in the form that allocateModel takes as its options.
VYX_FOR_EACH_MODEL_KIND(SoundModel);

TEST_P(SoundModel, PassesInSilence) {
  // Forty references from one parent to the same point, so the record must hold repeated parents.
  const db_ptr parent = createParent(model, std::vector<db_ptr>(40, createPoint(model)));
  change<Arrays>(parent, [](Arrays &arrays) {
    for (int i = 0; i < arrays.n; ++i) setText(&arrays, arrays.names[i], "name");
  });
  flushCache(model);
  // Made after the flush and kept locked, so the check meets an entity in use, with its text
  // replaced, beside those that were flushed.
  const Locked<Label> label(createLabel(model, "set aside"));
  setText(label.get(), label->text, "in its place");

  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckModel(0, model), 0); }), "");
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_THAT(debugOutputOf([] { EXPECT_EQ(mda_DbgCheckModel(0, 9), MDA_INVALID_MODEL); }),
              HasSubstr("Invalid model number specified.\n"));
}

/// A dump of a whole model, without the model's number, so that a copy of it dumps the same.
std::string dumpOfModel(int model) {
  const std::string dump = debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpModel(0, model), 0); });
  std::string number = "#";
  number.append(std::to_string(model)).append(":");
  // Model 1 gives \"0x2\", the start of a handle such as 0x200000000000002, and model 2 gives
  // \"0x4\".
  char handles[8];  // The model's bits lead a handle in hexadecimal.
  std::snprintf(handles, sizeof handles, "0x%x", model * 2);
  std::string text;
  // At each position a match is replaced and skipped whole, else one character is copied. For
  // model 1, \"#1:3\" becomes \"#M:3\", and for model 2, \"#2:3\" becomes the same.
  for (size_t at = 0; at < dump.size();) {
    if (dump.compare(at, number.size(), number) == 0) {
      text += "#M:";
      at += number.size();
    } else if (dump.compare(at, std::strlen(handles), handles) == 0) {
      text += "0xM";
      at += std::strlen(handles);
    } else {
      text += dump[at++];
    }
  }
  return text;
}

// A model read back from its saved file is built by other code than the one saved, block by block
// and reference by reference: it passes every check in silence, and dumps as the one saved did.
TEST_P(SoundModel, PassesInSilenceAfterARestore) {
  const db_ptr point = createPoint(model, 2.5);
  // A null between two references to one child: the restore must keep both the gap and the
  // repetition.
  change<Arrays>(createParent(model, {point, MDA_NULL_PTR, point}), [](Arrays &arrays) {
    for (int i = 0; i < arrays.n; ++i) setText(&arrays, arrays.names[i], "name");
    setArray(&arrays, arrays.extras, 5);
    setArray(&arrays, arrays.triples, 2, 3);
  });
  create<Structures>(model, [](Structures &structures) {
    setText(&structures, structures.sides[1].layer, "side");
    setArray(&structures, structures.loops, 2);
    // The counts are set by hand next to the arrays they go with, n for the loops and n_edges for
    // the edges of one loop; the two must agree.
    structures.n = 2;
    setText(&structures, structures.loops[1].style.layer, "loop");
    structures.loops[1].n_edges = 1;
    setArray(&structures, structures.loops[1].edges, 1);
    setArray(&structures, structures.cells, 2, 2);
    setArray(&structures, structures.extras, 3);
  });
  create<Unions>(model, [](Unions &unions) {
    // The tag says which member of the union is in use, so it has to match the member that is
    // filled.
    unions.value.tag = Value::kText;
    setText(&unions, unions.value.text, "value");
    setArray(&unions, unions.values, 2);
    unions.n = 2;
    unions.values[1].tag = Value::kStyle;
    setText(&unions, unions.values[1].style.layer, "layer");
    setArray(&unions, unions.extras, 2);
  });
  create<Composite>(model);
  // The label created next gets the number freed here, so the saved model includes a number that
  // was used twice.
  require(mda__FreePtr(0, createLabel(model, "gone")));
  createLabel(model, "kept");
  const std::string path = dir.path("saved.txt");
  require(mda_SaveModel(0, path.c_str(), 1, &model));
  const std::string saved = dumpOfModel(model);

  const int restored = allocateModel(GetParam());
  require(mda_RestoreModel(0, path.c_str(), 1, &restored));
  // The last call covers all models, so the saved model is checked again beside the restored one.
  const auto check = [restored] {
    EXPECT_EQ(mda_DbgCheckModel(0, restored), 0);
    EXPECT_EQ(mda_DbgCheckBackPtrs(MDA_ALL_MODELS, restored), 0);
    EXPECT_EQ(mda_DbgCheckAllModels(0), 0);
  };
  EXPECT_EQ(debugOutputOf(check), "");
  EXPECT_EQ(dumpOfModel(restored), saved);
  // The same checks and dump are repeated after a flush, since the first round saw the entities as
  // the restore had left them.
  flushCache(restored);
  EXPECT_EQ(debugOutputOf(check), "");
  EXPECT_EQ(dumpOfModel(restored), saved);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Checks, SurviveABrokenChainInMemory) {
  // One text for each side gives the chain further blocks behind the image's own, so there is a
  // middle block to damage.
  const db_ptr entity = create<Structures>(model, [](Structures &structures) {
    for (Style &side : structures.sides) setText(&structures, side.layer, "layer");
  });
  void *image = dirEntry(entity).Mloc;
  MdaMBlockHdr *head = &blockOf(image);
  MdaMBlockHdr *middle = head->next;
  const char *bad_block = "Bad MBlock found at address 0x";
  const char *bad_reference = "Invalid memory reference found in entity 0x200000000000001.\n";
  // The first four cases spoil a header or make the chain loop, and count as bad blocks. The
  // others leave sound headers but break the tie between a block and the pointer that refers to
  // it: a shortened chain, a slot taken from the head, and a slot four bytes before the head's
  // end, where no eight-byte pointer fits.
  const struct {
    std::function<void()> damage;
    const char *report;
  } cases[] = {
      {[&] { middle->magic = 0, middle->next = middle + 1000; }, bad_block},
      {[&] { std::memset(middle, 'x', offsetof(MdaMBlockHdr, magic)); }, bad_block},
      {[&] { middle->next = middle; }, bad_block},
      {[&] { middle->next = head; }, bad_block},
      {[&] { middle->next = nullptr; }, bad_reference},
      {[&] { middle->slot = head->slot; }, bad_reference},
      {[&] { middle->slot = reinterpret_cast<char *>(head) + head->size - 4; }, bad_reference},
  };
  for (const auto &[damage, report] : cases) {
    // The whole header is copied before the damage and written back afterwards, so the next case
    // and the release of the entity find a whole chain.
    const MdaMBlockHdr sound = *middle;
    damage();
    const char *other = report == bad_block ? bad_reference : bad_block;
    EXPECT_THAT(debugOutputOf([&] { mda_DbgCheckEntity(entity); }),
                testing::AllOf(HasSubstr(report), Not(HasSubstr(other))));
    // The block dump returns 0 for a bad header, which it only warns about, but an error status
    // for a wrong reference.
    const int status = report == bad_block ? 0 : MDA_DBG_BADMEMREF;
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpMBlocks(0, image), status); }),
                HasSubstr(status ? "  <- Warning: Incorrect reference\n"
                                 : "  <- Warning: Bad MBlock header:\n"));
    *middle = sound;
  }
}

// Addresses that name no block: one that maps to nothing, and one inside a live allocation.
std::vector<void *> wildAddresses(void *inside) {
  // The second address can be read without a fault, so a check that merely avoids unmapped memory
  // would not pass.
  return {reinterpret_cast<void *>(0x100000), static_cast<char *>(inside) + 64};
}

TEST_F(Checks, FollowNoLinkAndReadNoTextThatNamesNoBlockOfTheChain) {
  const std::vector<char> elsewhere(256);
  for (void *wild : wildAddresses(const_cast<char *>(elsewhere.data()))) {
    const db_ptr label = createLabel(model, "text");
    const db_ptr parent = createParent(model, {label, label});
    const Locked<Arrays> arrays(parent);
    MdaMBlockHdr *const head = &blockOf(arrays.get());
    // The old link is kept, since the chain must be whole again before the lock on the parent is
    // released.
    MdaMBlockHdr *const sound = std::exchange(head->next, static_cast<MdaMBlockHdr *>(wild));
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckEntity(parent), 0); }),
                HasSubstr("Bad MBlock found at address 0x"));
    EXPECT_THAT(debugOutputOf([&] { mda_DbgDumpMBlocks(0, arrays.get()); }),
                HasSubstr("Block 0 @ 0x"));
    debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, parent), MDA_DBG_BADMEMREF); });
    head->next = sound;

    // A pointer that was null, so that the chain stays whole.
    arrays->extras = static_cast<int32_t *>(wild);
    // No block in the chain belongs to this pointer, so the check of the blocks stays silent. The
    // dump follows the pointer itself and reports it, yet still prints the children.
    EXPECT_EQ(debugOutputOf([&] { mda_DbgCheckEntity(parent); }), "");
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, parent), MDA_DBG_BADMEMREF); }),
                HasSubstr("children[1] = #1:"));
    EXPECT_THAT(debugOutputOf([&] { mda_DbgTraverseEntity(0, parent); }), Not(HasSubstr("extras")));
    EXPECT_THAT(takeErrorText(), HasSubstr("Invalid memory reference found in entity 0x2"));
    arrays->extras = nullptr;

    const Locked<Label> text(label);
    // Unlike extras, this pointer already has a block in the chain, which no longer matches it, so
    // here the check does report it. The dump prints a placeholder and returns 0.
    char *const kept = std::exchange(text->text, static_cast<char *>(wild));
    EXPECT_THAT(debugOutputOf([&] { mda_DbgCheckEntity(label); }),
                HasSubstr("Invalid memory reference found in entity"));
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, label), 0); }),
                HasSubstr("text = <INVALID>\n"));
    text->text = kept;
    EXPECT_THAT(debugOutputOf([&] { mda_DbgDumpEntity(0, label); }), HasSubstr("text = text\n"));
  }
}

/// Every block of an entity's chain, as the library made it.
std::vector<std::pair<char *, size_t>> blocksOf(void *image) {
  // Follows links and sizes as they stand, so call it before any damage. The addresses point into
  // the live entity and hold while it stays locked.
  std::vector<std::pair<char *, size_t>> blocks;
  for (MdaMBlockHdr *block = &blockOf(image); block; block = block->next) {
    blocks.emplace_back(reinterpret_cast<char *>(block), block->size);
  }
  return blocks;
}

// The checks and dumps exist for entities that a client has damaged: whatever bytes of its memory
// are changed, none of them reads outside the memory that the entity really has, which the
// sanitizers would see, or fails to end.
TEST_F(Checks, SurviveDamageAnywhereInAnEntitysMemory) {
  const db_ptr point = createPoint(model);
  const std::vector<db_ptr> entities = {
      createParent(model, {point, 0, point}),
      create<Structures>(model,
                         [](Structures &structures) {
                           for (Style &side : structures.sides)
                             setText(&structures, side.layer, "side");
                           setArray(&structures, structures.loops, 2);
                           structures.n = 2;
                           for (int i = 0; i < 2; ++i) {
                             setText(&structures, structures.loops[i].style.layer, "loop");
                             structures.loops[i].n_edges = 1;
                             setArray(&structures, structures.loops[i].edges, 1);
                           }
                           setArray(&structures, structures.cells, 2, 2);
                           setArray(&structures, structures.extras, 3);
                         }),
      create<Unions>(model,
                     [](Unions &unions) {
                       unions.value.tag = Value::kText;
                       setText(&unions, unions.value.text, "value");
                       setArray(&unions, unions.values, 2);
                       unions.n = 2;
                       unions.values[1].tag = Value::kStyle;
                       setText(&unions, unions.values[1].style.layer, "layer");
                     }),
      createLabel(model, "label"),
  };
  change<Arrays>(entities[0], [](Arrays &arrays) {
    for (int i = 0; i < arrays.n; ++i) setText(&arrays, arrays.names[i], "name");
    setArray(&arrays, arrays.extras, 5);
    setArray(&arrays, arrays.triples, 2, 3);
  });

  const TempDir output;
  // The dumps of thousands of rounds go to a file in a temporary directory instead of stdout.
  mda__DbgFile = std::fopen(output.path("dumps.txt").c_str(), "wb");
  // A fixed seed gives the same sequence of damage in each run, so a failure can be repeated.
  std::mt19937 random(15);
  int rounds = 0;
  for (const db_ptr entity : entities) {
    const Locked<> lock(entity);  // Keeps it in memory, unstored, while it is damaged.
    const auto blocks = blocksOf(lock.get());
    // A copy of the bytes of all blocks, headers included, in the same order as blocks.
    std::vector<std::vector<char>> sound;
    for (const auto &[start, size] : blocks) sound.emplace_back(start, start + size);
    for (int round = 0; round < 1500 && !HasFailure(); ++round, ++rounds) {
      for (int bytes = 1 + static_cast<int>(random() % 3); bytes > 0; --bytes) {
        // Headers and images more often than elements, since the walks depend on them.
        const auto &[start, size] = blocks[random() % (random() % 2 ? 1 : blocks.size())];
        // Half of the draws stay within the first 88 bytes, or the whole block if it is shorter;
        // the rest fall anywhere in it.
        const size_t offset = random() % (random() % 2 ? std::min<size_t>(size, 88) : size);
        // About a quarter of the bytes become zero outright, which makes null links and empty
        // counts common.
        start[offset] = static_cast<char>(random() % 4 ? random() : 0);
      }
      // All the walks see the same damage. Their findings are not compared, because the test is
      // about ending and staying within bounds.
      mda__DbgCheckEntityMBlocks(0, lock.get());
      mda_DbgDumpMBlocks(0, lock.get());
      mda_DbgCheckEntity(entity);
      mda_DbgDumpEntity(0, entity);
      mda_DbgTraverseEntity(0, entity);
      mda_DbgCheckModel(0, model);
      // The damage leaves errors on the stack, which would otherwise pile up over the rounds.
      mpm_ClearStack(0);
      // Restores from the saved addresses and not by walking the chain, whose links may be
      // damaged.
      for (size_t i = 0; i < blocks.size(); ++i) {
        std::copy(sound[i].begin(), sound[i].end(), blocks[i].first);
      }
    }
  }
  // The global goes back to stdout before the file is closed, so it does not refer to a closed
  // stream.
  std::fclose(std::exchange(mda__DbgFile, stdout));
  // Four entities with 1500 rounds each; a smaller number means that a failure ended the loop
  // early.
  EXPECT_EQ(rounds, 6000);
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckModel(0, model), 0); }), "");
}

TEST_F(Checks, SurviveABrokenChainInTheSwapFile) {
  const db_ptr entity = createLabel(model, "text");
  // The flush stores the label, so that its directory entry gives a place in the swap file.
  flushCache(model);
  const int64_t start = dirEntry(entity).Dloc;
  // Swaps four bytes at an offset from the entity's start and returns the old ones, so the same
  // call does the damage and undoes it.
  const auto exchange = [&](int64_t offset, int32_t value) {
    int32_t old = 0;
    require(dof_ReadWrite(DOF_READ, mda__Model[model].swap_file, 4, start + offset, &old));
    require(dof_ReadWrite(DOF_WRITE, mda__Model[model].swap_file, 4, start + offset, &value));
    return old;
  };
  // Offsets are in bytes from the start of the stored entity. The first two reports repeat the
  // value written, 2 and -3.
  const struct {
    int offset;
    int32_t value;
    int status;
    const char *report;
  } cases[] = {
      {16, 2, MDA_DBG_BADBLOCKNUM, "Bad block number (2) in DBlock chain for entity 0x2"},
      {64, -3, MDA_DBG_BADPTRNUM, "Bad pointer block number (-3) in DBlock chain for entity 0x2"},
      {8, 70, MDA_DBG_BADMEMREF, "Invalid memory reference"},
      {0, 8, MDA_BAD_MBLOCK, "Bad MBlock"},
      {0, INT32_MAX, MDA_BAD_MBLOCK, "Questionably large"},
      {24, static_cast<int32_t>(start), MDA_BAD_MBLOCK, "Bad MBlock"},
      {28, 1000, MDA_BAD_MBLOCK, "Bad MBlock"},
  };
  for (const auto &[offset, value, status, report] : cases) {
    const int32_t sound = exchange(offset, value);
    int result = 0;
    EXPECT_THAT(debugOutputOf([&] { result = mda__DbgCheckEntityDBlocks(0, entity); }),
                HasSubstr(report));
    EXPECT_EQ(result, status) << report;
    exchange(offset, sound);
  }
}

TEST_F(Checks, WarnOfStoredBlocksAboveTheLimit) {
  // The longer text makes a block of 100004 bytes, 44 more than its characters. One character less
  // gives no warning, and the warning itself leaves the status at 0.
  const db_ptr at_limit = createLabel(model, std::string(99959, 'x'));
  const db_ptr above = createLabel(model, std::string(99960, 'x'));
  flushCache(model);
  EXPECT_EQ(debugOutputOf([&] { mda_DbgCheckEntity(at_limit); }), "");
  EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda__DbgCheckEntityDBlocks(0, above), 0); }),
              HasSubstr("large disk block (100004 bytes) found in entity 0x200000000000002.\n"));
}

}  // namespace
}  // namespace vyx::testkit
