/*
 * Compares the text and the result of each dump with what small, known models should give.
 * Entities are created in a fixed order, so their numbers can be written into the expected text,
 * while memory addresses are taken from the live images and formatted by hex. Output is collected
 * through debugOutputOf, which points the debug stream at a file while the dump runs. Later tests
 * turn to arguments that name nothing, to the error stack, to saving entities in a file, and to an
 * entry with a damaged image address. That last test has to put the address back before its lock
 * is released.
 */
#include <cinttypes>
#include <cstring>
#include <functional>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;
using testing::EndsWith;
using testing::StartsWith;

using Dumps = ModelTest;

// Gives 16 upper-case digits padded with zeros and no prefix, so 0x1f becomes 000000000000001F.
// The buffer has one more byte for the terminator.
std::string hex(const void *address) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(address));
  return text;
}

// Also requires a result of 0, which holds for a deleted entity too: its dump is a one-line
// message and not an error.
std::string dumpOf(db_ptr entity) {
  return debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); });
}

// A pointer is printed both as model and number and as its raw value: #1:2 is 1 times 2 to the
// power 57, plus 2, or 0x200000000000002.
TEST_F(Dumps, ShowAnEntityWithItsParents) {
  const db_ptr point = createPoint(model);
  const db_ptr entity = create<Scalars>(model, [&](Scalars &s) {
    // The header is copied back into itself, since assigning the whole structure would otherwise
    // clear it. The letter 0xFF is a signed byte and prints as -1.
    s = {s.header, '\xFF', -2, 3, 4, 0.5F, 0.1, {'a', 'b', 'c', 'd', 'e', 'f'}, nullptr, 0};
    setReference(&s, s.point, point);
  });
  // This third entity refers to the second, and so appears as its one parent, #1:3.
  createPoint(model, 0, entity);
  // With a second model under a schema of its own, the dumps of the first must still take their
  // type and field names from the first one's schema.
  allocateModel(0, modelParams(SchemaBuilder().entity("other", 1, {}).load()));

  EXPECT_EQ(dumpOf(entity),
            "db_ptr #1:2 (0x200000000000002)\n"
            "orig db_ptr #1:2 (0x200000000000002)\n"
            "TF 3:0 (scalars \"Each data type\")\n"
            "letter = -1\nlittle = -2\nmedium = 3\nlarge = 4\n"
            "ratio = 0.500000\nangle = 0.100000000000000\n"
            "code = abcdef\ntext = <NULL>\npoint = #1:1 (0x200000000000001)\n"
            "\nEntity is referenced 1 time(s) by:\n   #1:3 (0x200000000000003)\n");
  // The model dump goes through the entities by number and leaves two more line ends after each.
  // Only the start is compared, because the third entity follows.
  EXPECT_THAT(debugOutputOf([&] { mda_DbgDumpModel(0, model); }),
              StartsWith(dumpOf(point) + "\n\n" + dumpOf(entity) + "\n\n"));
  EXPECT_THAT(dumpOf(point), HasSubstr("next = NULL\n"));
}

TEST_F(Dumps, SubscriptEveryKindOfArray) {
  const db_ptr entity = createParent(model, {MDA_NULL_PTR});
  change<Arrays>(entity, [](Arrays &arrays) {
    std::strcpy(arrays.codes[1], "b");
    setArray(&arrays, arrays.extras, 2);
    // The last subscript runs fastest, so the 7 written to triples[1][0] is the fourth of the six
    // values printed.
    setArray(&arrays, arrays.triples, 2, 3);
    arrays.triples[1][0] = 7;
  });
  const std::string dump = dumpOf(entity);
  EXPECT_THAT(dump,
              HasSubstr("matrix[1][1] = 0\ncodes[0] = \ncodes[1] = b\nn = 1\nknots[0] = 0\n"));
  EXPECT_THAT(dump, EndsWith("extras[0] = 0\nextras[1] = 0\n"
                             "triples[0][0] = 0\ntriples[0][1] = 0\ntriples[0][2] = 0\n"
                             "triples[1][0] = 7\ntriples[1][1] = 0\ntriples[1][2] = 0\n"));
}

TEST_F(Dumps, ShowTheDirectoryAndTheCache) {
  const db_ptr label = createLabel(model, "text");
  const db_ptr deleted = createPoint(model);
  require(mda__FreePtr(0, deleted));
  const auto entry = [](db_ptr p) { return debugOutputOf([=] { mda_DbgDumpDirEntry(0, p); }); };
  EXPECT_THAT(entry(deleted), HasSubstr("   Status:      DELETED\n"));
  EXPECT_EQ(dumpOf(deleted), "Entity #1:2 (0x200000000000002) has been deleted.\n");
  // The deleted point must not hold a place in the cache, so the label's entry is the only one in
  // use.
  EXPECT_EQ(
      debugOutputOf([&] { mda_DbgDumpCache(0, model); }),
      "Cache Entry 0, db_ptr #1:1\n" + entry(label) + "\n\nCache size = 32 entries, 1 in use\n");
  {
    const Locked<> outer(label);
    // A second lock on the same entity raises the count to 2 instead of adding an entry to the
    // list. The point created next is not locked, and the exact comparison shows that it is left
    // out.
    const Locked<> inner(label);
    createPoint(model);
    require(mda_MarkEntityModified(0, label));
    EXPECT_EQ(debugOutputOf([&] { mda_DbgDumpLocks(0, model); }),
              "#1:1\n   TF:          2:1\n   Mloc:        0x" + hex(outer.get()) +
                  "\n   Dloc:        Not written\n   Status:      RWLOCK  MODIFIED  NEEDFLUSH  \n"
                  "   Cache Entry: 0\n   Lock Count:  2\n\n");
  }
  dirEntry(label).Dloc = 0x123456789;
  EXPECT_THAT(entry(label), HasSubstr("   Dloc:        0x123456789\n"));
  // The address above was made up to see it printed, so it is taken back before anything could try
  // to read the label from there.
  dirEntry(label).Dloc = MDA_NOT_WRITTEN;
  EXPECT_THAT(entry(createPoint(allocateModel(MDA_MEMORY_ONLY))),
              HasSubstr("   Dloc:        Memory:0x0000000000000000\n"));
}

TEST_F(Dumps, ShowBlocks) {
  const Locked<Arrays> arrays(create<Arrays>(model));
  setArray(arrays.get(), arrays->grid, 2, 3);
  const MdaMBlockHdr &head = blockOf(arrays.get());
  const std::string null = hex(nullptr);
  // The reference shown under a block is the pointer that leads to the next one, so the last block
  // prints null for it. The total is the sum of the sizes, 136 + 152 = 288.
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpMBlocks(0, arrays.get()), 0); }),
            "Block 0 @ 0x" + hex(&head) + ",  type 1,  size 136:\n   next block at 0x" +
                hex(head.next) + "\n   referenced at 0x" + hex(&arrays->grid) + " (->0x" +
                hex(arrays->grid) + ")\n\nBlock 1 @ 0x" + hex(head.next) +
                ",  type 2,  size 152,  dims [2][3]:\n   next block at 0x" + null +
                "\n   referenced at 0x" + null + "\n\nTotal size of MBlocks: 288\n\n");
}

TEST_F(Dumps, ShowTolerancesAndTraversals) {
  mda_SetTol2(model, "gap", 1e-6);
  mda_SetTol2(model, "angle", 0.5);
  // Tolerances come out by name and not in the order they were set, and 1e-6 takes the short form
  // 1e-06.
  EXPECT_EQ(debugOutputOf([&] { mda_DbgDumpTols(0, model); }), "angle = 0.5\ngap = 1e-06\n\n\n");

  const Locked<Label> label(createLabel(model, "text"));
  DdfField *field = nullptr;
  require(ddf_GetFieldFromName("text", Label::kTf, &field));
  // This global is printed as taddr, so a value left from earlier work would upset the exact
  // comparison.
  mda__TraverseAddr = nullptr;
  const std::string null = hex(nullptr);
  EXPECT_EQ(debugOutputOf([&] { mda_DbgTraverseEntity(0, label->header.own); }),
            "1: cnt=1, vstring text, fld=" + hex(field) + ", data=" + hex(&label->text) +
                ", taddr=" + null + "\n2: cnt=0, endent **No name**, fld=" + null +
                ", data=" + null + ", taddr=" + null + "\n");
}

TEST_F(Dumps, PassOverNothingAndRefuseWhatDoesNotExist) {
  // Checks the stream's initial value, before debugOutputOf first replaces it and then sets it to
  // stdout.
  EXPECT_EQ(mda__DbgFile, stdout);
  const std::string output = debugOutputOf([] {
    for (const auto dump :
         {mda_DbgDumpCache, mda_DbgDumpLocks, mda_DbgDumpTols, mda_DbgDumpModel}) {
      // Model 0 and the null pointer are accepted and print nothing, while model 65 and number
      // 5000 are refused through the result alone.
      EXPECT_EQ(dump(0, 0), 0);
      EXPECT_EQ(dump(0, 65), MDA_INVALID_MODEL);
    }
    for (const auto dump : {mda_DbgDumpDirEntry, mda_DbgDumpEntity, mda__DbgCheckEntityDBlocks}) {
      EXPECT_EQ(dump(0, MDA_NULL_PTR), 0);
      EXPECT_EQ(dump(0, MDA_MAKE_PTR(1, 5000)), MDA_INVALID_PTR);
    }
    EXPECT_EQ(mda_DbgDumpMBlocks(0, nullptr), 0);
    EXPECT_EQ(mda_DbgSaveEntities(0, "unused", nullptr), 0);
  });
  EXPECT_EQ(output, "");
}

// A dump of what is not there says so by its result alone: the error stack may hold what the
// person at the debugger is looking for.
TEST_F(Dumps, LeaveTheErrorStackAsItIs) {
  const db_ptr point = createPoint(model);
  require(mda__FreePtr(0, point));
  // A constant known at compile time, which lets the lambdas below use it without capturing it.
  const int unused = 7;
  const struct {
    std::function<int()> dump;
    int status;
  } cases[] = {
      {[] { return mda_DbgDumpDirEntry(0, MDA_MAKE_PTR(1, 5000)); }, MDA_INVALID_PTR},
      {[] { return mda_DbgDumpDirEntry(0, MDA_MAKE_PTR(unused, 1)); }, MDA_INVALID_PTR},
      {[] { return mda_DbgDumpDirEntry(0, MDA_MAKE_PTR(1, -1)); }, MDA_INVALID_PTR},
      {[&] { return mda_DbgDumpDirEntry(0, point); }, 0},
      {[] { return mda_DbgDumpCache(0, unused); }, MDA_INVALID_MODEL},
      {[] { return mda_DbgDumpCache(0, -1); }, MDA_INVALID_MODEL},
      {[] { return mda_DbgDumpTols(0, unused); }, MDA_INVALID_MODEL},
      {[] { return mda_DbgDumpTols(0, 65); }, MDA_INVALID_MODEL},
  };
  // One known error is placed on the stack first, so the final comparison catches a dump that
  // clears the stack as well as one that adds to it.
  mpm__SetError(0, MDA_NOT_RWLOCKED, MPM_ERROR);
  for (const auto &[dump, status] : cases) {
    debugOutputOf([&] { EXPECT_EQ(dump(), status); });
  }
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_NOT_RWLOCKED));
}

TEST_F(Dumps, SaveWhatATextLists) {
  std::string all;
  // The pointers are written in decimal with a separator even after the last, whereas the later
  // text uses hexadecimal; both forms must be read.
  for (int i = 0; i < 40; ++i) all += std::to_string(createPoint(model)) + ", ";
  const std::string file = dir.write("saved", "to be overwritten");
  const auto save = [&](const std::string &text) {
    return stderrOf([&] { EXPECT_EQ(mda_DbgSaveEntities(0, file.c_str(), text.c_str()), 0); });
  };
  // Counts records by their leading number sign. This works because these points refer to no other
  // entity, which would add further signs.
  const auto records = [&] { return std::ranges::count(readText(file), '#'); };

  EXPECT_EQ(save(all), "Warning:  Only first 32 pointers will be saved");
  EXPECT_EQ(records(), 32);
  // The first pointer is #1:10 and the last #1:2. The middle one, 0x99 or 153, does not exist and
  // is skipped, whereas the question mark ends the reading, so two records are saved.
  EXPECT_EQ(save(" 0x20000000000000a,0x200000000000099 0x200000000000002 ? 1"),
            "Invalid pointer #1:153 (0x200000000000099)\nError decoding pointer: ? 1\n");
  EXPECT_EQ(records(), 2);
  EXPECT_THAT(readText(file), HasSubstr("#10 = point("));

  EXPECT_EQ(mda_DbgSaveModel(0, file.c_str(), model), 0);
  // The counts of 40 and then 1 also show that each save replaces the file and does not append to
  // it.
  EXPECT_EQ(records(), 40);
  EXPECT_EQ(mda_DbgSaveEntity(0, file.c_str(), MDA_MAKE_PTR(model, 3)), 0);
  EXPECT_EQ(records(), 1);
}

using DamagedEntry = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(DamagedEntry);

// An entry whose image address is damaged: the dumps and the editor report the image as a bad
// block and read nothing there, nor lock the entity, whose unlock would store it or hand it to the
// cache.
TEST_P(DamagedEntry, NamesAnImageThatCannotBeRead) {
  const db_ptr label = createLabel(model, "text");
  const db_ptr point = createPoint(model, 1.5, label);
  // Keeps the image in memory while the address in its directory entry is exchanged.
  const Locked<> resident(point);
  const std::vector<char> elsewhere(64);
  void *const sound = dirEntry(point).Mloc;
  const uint32_t status = dirEntry(point).status;
  // Where nothing is mapped, and off the alignment of blocks within memory that is.
  for (char *wild :
       {reinterpret_cast<char *>(uintptr_t{1} << 63), const_cast<char *>(elsewhere.data()) + 1}) {
    dirEntry(point).Mloc = wild;
    // The report gives the address of the block's header, which lies directly in front of the
    // image, 40 bytes lower.
    const std::string report = std::string("Bad MBlock found at address 0x").append(hex(wild - 40));
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, point), MDA_BAD_MBLOCK); }),
                HasSubstr(report));
    // Unlike the dump and the editor, the traversal returns 0 here and shows the trouble only in
    // its output.
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgTraverseEntity(0, point), 0); }),
                HasSubstr(report));
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgEditEntity(0, point), MDA_BAD_MBLOCK); }),
                HasSubstr(report));
    // One bad image does not fail the dump of the whole model: the label's text is still printed.
    EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpModel(0, model), 0); }),
                testing::AllOf(HasSubstr(report), HasSubstr("text = text\n")));
    EXPECT_EQ(dirEntry(point).status, status);
  }
  // Must come before the end of the test, where the destructor of resident unlocks the entity and
  // needs the true address.
  dirEntry(point).Mloc = sound;
  EXPECT_THAT(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, point), 0); }),
              HasSubstr("next = #1:1 (0x200000000000001)\n"));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
