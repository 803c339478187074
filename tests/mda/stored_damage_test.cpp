// Damage anywhere in an entity's chain in the swap file: the checks report it, or else the entity
// reads back and dumps soundly. Reading in a chain trusts its kinds and array headers, so the
// checks must catch those before anything reads it.

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using StoredDamage = ModelTest;

TEST_F(StoredDamage, IsReportedByTheCheckOrHarmless) {
  const db_ptr child = createLabel(model, "text");
  const db_ptr entity = createParent(model, {child, child});
  flushCache(model);
  DofFile *file = mda__Model[model].swap_file;
  const int64_t start = dirEntry(entity).Dloc;
  const auto exchange = [&](int64_t offset, int32_t value) {
    int32_t old = 0;
    require(dof_ReadWrite(DOF_READ, file, 4, start + offset, &old));
    require(dof_ReadWrite(DOF_WRITE, file, 4, start + offset, &value));
    return old;
  };
  const auto checked = [&] {
    int status = 0;
    const std::string report = debugOutputOf([&] { status = mda_DbgCheckEntity(entity); });
    return status == 0 && report.empty() ? std::string() : report;
  };

  // The kind of the image, and the dimensions of the first array.
  EXPECT_THAT(checked(), IsEmpty());
  for (const int offset : {36, 293}) {
    const int32_t sound = exchange(offset, -1);
    EXPECT_THAT(checked(), HasSubstr("Bad MBlock")) << offset;
    exchange(offset, sound);
  }

  // The chain and the child's after it.
  for (int offset = 0; offset < 400; ++offset) {
    for (const int32_t value : {-1, 2, 1000, static_cast<int32_t>(start)}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", value " << value);
      const int32_t sound = exchange(offset, value);
      if (checked().empty()) {
        debugOutputOf([&] { mda_DbgDumpEntity(0, entity); });
        flushCache(model);
      }
      takeErrors();
      exchange(offset, sound);
      ASSERT_EQ(dirEntry(entity).Dloc, start);
    }
  }
  EXPECT_THAT(checked(), IsEmpty());
}

// The link of the last block moved into the header of a two-dimensional array block: reading the
// chain in would store an address over the header after it was checked, and then rebuild the rows
// from what that made of it. The check reports every slot that reaches into the header, and what
// it passes reads in soundly.
TEST_F(StoredDamage, IsReportedWhenALinkLiesInAnArrayHeader) {
  const db_ptr child = createLabel(model, "text");
  const db_ptr entity = createParent(model, {child, child});
  change<Arrays>(entity, [](Arrays &arrays) {
    setArray(&arrays, arrays.triples, 2, 3);
    setText(&arrays, arrays.names[0], "name");
  });
  flushCache(model);
  DofFile *file = mda__Model[model].swap_file;
  std::vector<int64_t> starts;  // Of the blocks, in chain order.
  int32_t rows = -1;            // The position of the block of the array of rank 2.
  for (int64_t offset = dirEntry(entity).Dloc; offset != -1;) {
    MdaMBlockHdr header;
    require(dof_ReadWrite(DOF_READ, file, sizeof header, offset, &header));
    MdaArrayHeader array = {};
    if (header.kind == MDA_MBLOCK_ARRAY) {
      require(dof_ReadWrite(DOF_READ, file, sizeof array, offset + sizeof header, &array));
    }
    if (array.ndims == 2) rows = static_cast<int32_t>(starts.size());
    starts.push_back(offset);
    offset = reinterpret_cast<int64_t>(header.next);
  }
  ASSERT_GE(rows, 0);

  // The stored header of the last link: slot offset at 8, owner at 16.
  const int64_t link = starts[starts.size() - 2];
  struct {
    int64_t slot_offset;
    int32_t owner;
  } sound = {};
  require(dof_ReadWrite(DOF_READ, file, 8, link + 8, &sound.slot_offset));
  require(dof_ReadWrite(DOF_READ, file, 4, link + 16, &sound.owner));
  require(dof_ReadWrite(DOF_WRITE, file, 4, link + 16, &rows));
  for (int64_t slot = 40; slot <= 96; slot += 4) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    require(dof_ReadWrite(DOF_WRITE, file, 8, link + 8, &slot));
    // Past the header the slot lies among the row pointers, and is given a block's number.
    int32_t row = 0;
    int32_t first_block = 0;
    if (slot >= 88) {
      require(dof_ReadWrite(DOF_READ, file, 4, starts[rows] + slot, &row));
      require(dof_ReadWrite(DOF_WRITE, file, 4, starts[rows] + slot, &first_block));
    }
    int status = 0;
    debugOutputOf([&] { status = mda__DbgCheckEntityDBlocks(0, entity); });
    EXPECT_EQ(status, slot < 88 ? MDA_DBG_BADMEMREF : 0);
    debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckEntity(entity), 0); });
    if (slot >= 88) require(dof_ReadWrite(DOF_WRITE, file, 4, starts[rows] + slot, &row));
  }
  require(dof_ReadWrite(DOF_WRITE, file, 8, link + 8, &sound.slot_offset));
  require(dof_ReadWrite(DOF_WRITE, file, 4, link + 16, &sound.owner));
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckEntity(entity), 0); }), "");
}

}  // namespace
}  // namespace vyx::testkit
