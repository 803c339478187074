// Writes the example's three DDFs into the current directory. The library only reads DDFs, so this
// borrows the test kit's builder.

#include "examples/schemas.h"
#include "testkit/schema_builder.h"

using namespace vyx::testkit;

int main() {
  // A field's description is its command-line switch.
  SchemaBuilder("options")
      .entity("options", OPTIONS_TF,
              {doubleField("scale").byDefault(DDF_FIRST_DEFAULT_KEY + 1).described("s"),
               vstringField("mappings").described("m"), vstringField("output").described("o")})
      .write("options.ddf");

  SchemaBuilder("drawing")
      .entity("polyline", POLYLINE_TF,
              {countField("count"), doubleField("points").array("count", 2)})
      .entity(
          "rectangle", RECTANGLE_TF,
          {doubleField("corner").array(2), doubleField("size").array(2), doubleField("degrees")})
      .entity("circle", CIRCLE_TF, {doubleField("centre").array(2), doubleField("radius")})
      .entity("note", NOTE_TF, {vstringField("text"), ptrField("about")})
      .write("drawing.ddf");

  SchemaBuilder("machining")
      .entity("cut", CUT_TF, {countField("count"), doubleField("points").array("count", 2)})
      .entity("hole", HOLE_TF, {doubleField("centre").array(2), doubleField("diameter")})
      .write("machining.ddf");
}
