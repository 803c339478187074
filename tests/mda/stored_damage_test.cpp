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

}  // namespace
}  // namespace vyx::testkit
