// The identifier that a format of texts gives an entity's origin is the text of the origin's first
// field, and never runs on into the fields after it, whatever kind of field the first one is.

#include <cstring>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using OriginTexts = ModelTest;

TEST_F(OriginTexts, EndWithTheFirstFieldOfTheOrigin) {
  // Each origin's fields are filled with letters, without a NUL anywhere.
  const struct {
    const char *name;
    FieldDecl first;
    const char *expected;
  } cases[] = {
      {"a number", intField("id"), "AAAA"},
      {"characters", charField("id").array(3), "AAA"},
      {"one character", charField("id"), "A"},
      {"a full fixed string", fstringField("id", 6), "AAAAAA"},
      {"fixed strings", fstringField("id", 5).array(2), "AAAAA"},
  };
  const db_ptr entity = createPoint(model);
  for (const char *format : {"dxfi", "vdaf"}) {
    for (const auto &[name, first, expected] : cases) {
      DdfRecord *ddf = SchemaBuilder(format)
                           .entity("e", 0, {first, fstringField("after", 24), intField("last")})
                           .load();
      void *image = nullptr;
      db_ptr origin = MDA_NULL_PTR;
      require(mda_AllocateEntity2(0, allocateModel(MDA_MEMORY_ONLY, modelParams(ddf)), 0, &image,
                                  &origin));
      const size_t size = static_cast<MdaMBlockHdr *>(image)[-1].size - 40 - sizeof(MdaEntityHdr);
      std::memset(static_cast<MdaEntityHdr *>(image) + 1, 'A', size);
      require(mda_UnlockEntity(MDA_MODIFIED, origin));

      require(mda_WriteOrigDbptr(MDA_FORCE_ORIG, entity, origin));
      char text[80];
      std::memset(text, 'U', sizeof text);
      EXPECT_EQ(mda_OrigEntityID(0, entity, text), 0);
      EXPECT_EQ(std::string(text, strnlen(text, sizeof text)), expected) << format << ", " << name;
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
