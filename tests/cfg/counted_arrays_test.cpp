// Arrays that a count sizes, written only where the reader finds that count again.

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kPenTf = DDF_MAKE_TF(2, 0);

class CountedArrays : public ConfigTest {};

// The reader takes the values of an array that a count sizes only if a count field of the
// entity's own type with that counter came before it; otherwise it stops filling the entity
// there. A let field, or a count of a sub-entity, is no such field.
TEST_F(CountedArrays, AreRefusedWhereTheReaderWouldNotFindTheirCount) {
  const auto pen = [](std::vector<FieldDecl> fields) {
    return SchemaBuilder().entity("pen", kPenTf, std::move(fields));
  };
  const struct {
    SchemaBuilder schema;
    std::string text;
    const char *refused;  ///< The field that the refusal names, or null if the model is written.
  } cases[] = {
      {pen({}).entity("main", kMainTf,
                      {countField("n"), intField("a").array("n"), intField("z").byDefault(7)}),
       "main: n=2; z=5;", nullptr},
      {pen({}).entity("main", kMainTf,
                      {countField("n"), letField("twice", Expr("n") * 2),
                       intField("a").array("twice"), intField("z").byDefault(7)}),
       "main: n=1; z=5;", "'a'"},
      {pen({}).entity("main", kMainTf,
                      {countField("n"), letField("twice", Expr("n") * 2),
                       doubleField("a").array("twice"), intField("z").byDefault(7)}),
       "main: n=0; z=5;", nullptr},
      {pen({countField("k"), vstringField("w").array("k"), intField("y")})
           .entity("main", kMainTf, {subentField("p", kPenTf), intField("z").byDefault(7)}),
       "main: k=2; y=3; z=5;", "'w'"},
      {pen({countField("k"), vstringField("w").array("k"), intField("y")})
           .entity("main", kMainTf, {subentField("p", kPenTf), intField("z").byDefault(7)}),
       "main: k=0; y=3; z=5;", nullptr},
      // A count of the entity's own type with the same counter, before the sub-entity, is found.
      {pen({countField("k"), intField("w").array("k")})
           .entity("main", kMainTf,
                   {countField("m"), subentField("p", kPenTf), intField("z").byDefault(7)}),
       "main: m=1; k=2; z=5;", nullptr},
      // So is none for an array in a block of constant length.
      {pen({}).entity("main", kMainTf,
                      {countField("n"), intField("a").array(2).inBlock(), intField("z")}),
       "main: n=2; z=5;", "'a'"},
  };
  for (const auto &[schema, text, refused] : cases) {
    SCOPED_TRACE(text);
    ddf = schema.load();
    ASSERT_EQ(parseText(text), 0);
    ASSERT_THAT(reports(), IsEmpty()) << printed();
    if (refused) {
      EXPECT_THAT(refusal(), HasSubstr(refused));
      // Any value for the array stops the reader.
      const std::string name = std::string(refused).substr(1, 1);
      ASSERT_EQ(parseText(text + " " + name + "=1;"), 0);
      EXPECT_THAT(reports(), testing::Contains(CFG__ARRAY_ERROR));
      continue;
    }
    const std::string first = written();
    ASSERT_EQ(parseFile(first), 0);
    EXPECT_THAT(reports(), IsEmpty()) << first << printed();
    EXPECT_THAT(first, HasSubstr("   z=5;\n"));
    EXPECT_EQ(written(), first);
  }
}

}  // namespace
}  // namespace vyx::testkit
