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

// A fill that stops early reaches none of the arrays after it, whose counts before it may promise
// elements that a client would read.
TEST_F(CountedArrays, HaveTheElementsOfTheirCountsWhenTheFillStopsBeforeThem) {
  struct Main {
    MdaEntityHdr header;
    MDA_COUNT n;
    int32_t *s;
    MDA_COUNT twice;
    double *a;
    char **t;
    int32_t z;
  };
  declare({countField("n"), structField("s", {intField("x")}).array("n"),
           letField("twice", Expr("n") * 2), doubleField("a").array("twice").computed(),
           vstringField("t").array(Expr("n") + 1), intField("z").byDefault(7)});
  // The structure takes no plain value, and the fill stops there.
  ASSERT_EQ(parseText("n=2; s=1; a=1.5; t=\"x\"; z=5;"), 0);
  EXPECT_THAT(reports(),
              ElementsAre(CFG_PS_ERROR, CFG_TRAVERSE_ENT_ERROR, CFG_TRAVERSE_MODEL_ERROR));
  const Main &main = entity<Main>();
  ASSERT_EQ(main.n, 2);
  ASSERT_NE(main.s, nullptr);
  EXPECT_EQ(main.s[1], 0);
  ASSERT_NE(main.a, nullptr);
  EXPECT_EQ(main.a[3], 0.0);
  ASSERT_NE(main.t, nullptr);
  EXPECT_EQ(main.t[2], nullptr);
  EXPECT_EQ(main.z, 0);

  const std::string text = written();
  EXPECT_EQ(text,
            "main:\n   n=2;\n   s={0},{0};\n   a=0.000000000000000,0.000000000000000,"
            "0.000000000000000,0.000000000000000;\n   t=,,;\n   z=0;\n\n");
  ASSERT_EQ(parseFile(text), 0);
  EXPECT_THAT(reports(), IsEmpty()) << printed();
  EXPECT_EQ(written(), text);
}

}  // namespace
}  // namespace vyx::testkit
