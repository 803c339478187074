#include "testkit/sample_schema.h"

namespace vyx::testkit::sample {
namespace {

constexpr int kDefaultOne = DDF_FIRST_DEFAULT_KEY + 1;
constexpr int kDefaultPi = DDF_FIRST_DEFAULT_KEY + 2;

FieldDecl styleField(std::string name) {
  return structField(std::move(name), {shortField("colour").byDefault(5), vstringField("layer")});
}

FieldDecl loopField(std::string name) {
  return structField(std::move(name), {countField("n_edges"), ptrField("edges").array("n_edges"),
                                       styleField("style")});
}

FieldDecl valueField(std::string name) {
  return unionField(std::move(name), {doubleField("number"), vstringField("text"),
                                      styleField("style"), ptrField("entity")});
}

}  // namespace

SchemaBuilder schema() {
  SchemaBuilder schema("sample", 3, 2);
  schema.entity("empty", Empty::kTf, {}, "Nothing");
  schema.entity("point", Point::kTf,
                {doubleField("x"), doubleField("y"), doubleField("z"), ptrField("next")},
                "A point in a chain");
  schema.entity("label", Label::kTf, {vstringField("text")}, "A text");
  schema.entity("scalars", Scalars::kTf,
                {
                    charField("letter").byDefault('A'),
                    shortField("little").byDefault(-2),
                    intField("medium").byDefault(7).values({{7, "seven"}}),
                    longField("large"),
                    floatField("ratio").byDefault(kDefaultOne),
                    doubleField("angle").byDefault(kDefaultPi).described("In radians"),
                    fstringField("code", 6),
                    vstringField("text"),
                    ptrField("point").refersTo({Point::kTf}).orNull(),
                },
                "Each data type");
  schema.entity("arrays", Arrays::kTf,
                {
                    shortField("matrix").array(2, 2),
                    fstringField("codes", 4).array(2),
                    countField("n"),
                    letField("twice", Expr("n") * 2),
                    intField("knots").array("twice"),
                    doubleField("grid").array("n", 3),
                    vstringField("names").array("n"),
                    ptrField("children").array("n"),
                    intField("extras").unsized(),
                    shortField("triples").unsized(3),
                },
                "Arrays of data");
  schema.entity("structures", Structures::kTf,
                {
                    styleField("sides").array(2),
                    countField("n"),
                    loopField("loops").array("n"),
                    structField("cells", {intField("value")}).array("n", 2),
                    styleField("extras").unsized(),
                    intField("last"),
                },
                "Arrays of structures");
  schema.entity("unions", Unions::kTf,
                {valueField("value"), countField("n"), valueField("values").array("n"),
                 valueField("extras").unsized(), intField("last")},
                "Unions");
  schema.entity("composite", Composite::kTf,
                {intField("id"), subentField("origin", Point::kTf), ptrField("other")},
                "A sub-entity");
  schema.entity("versioned", Versioned::kTf,
                {
                    intField("first"),
                    intField("added").since(2, 0),
                    styleField("styles").unsized().since(3, 1),
                    valueField("value").since(3, 1),
                    subentField("origin", Point::kTf).since(3, 2),
                    intField("last"),
                },
                "Fields of later versions");
  return schema;
}

DdfRecord *ddf() {
  static DdfRecord *const loaded = schema().load();
  return loaded;
}

}  // namespace vyx::testkit::sample
