// A whole translation from "cad" to "mesh", steered by a mapping file.

#include "fixture.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

// The three scales differ, so a resulting value tells which statement it came through: a 3 becomes
// 6 from a point, 30 from an arc and 300 from a circle.
constexpr const char *kMappingFile = R"(
APP_SCALE = 2;   # for the points, which name no scale
"point to node", COMMIT;
"flatten" = "arc to line", "line to edge";
"flatten", COMMIT, PARAM, APP_SCALE, 10;
"by sign", MODEL, 'target', COMMIT, PARAM, APP_SCALE, 100, PARAM, APP_COUNT, 500;
)";

// A point's operation names no APP_SCALE, so MAP_USE_DEFAULT makes the lookup fall back on the
// file's default of 2.
double scaled(db_ptr entity, const MapInfo *step) {
  double scale = 0;
  EXPECT_EQ(map_GetParameter(MAP_USE_DEFAULT, step->operation, kScale, &scale), 0);
  return readItem(entity).value * scale;
}

// Also serves "dot", where the entity is a circle.
int pointToNode(db_ptr point, MapInfo *step) {
  return map_ProcessEntity(0, makeItem(step->model, kNode, scaled(point, step)), step);
}

// Moves the value unscaled into a start point and leaves the line itself at 0. The scale is
// applied once, by lineToEdge.
int arcToLine(db_ptr arc, MapInfo *step) {
  const db_ptr start = makeItem(step->model, kPoint, readItem(arc).value);
  return map_ProcessEntity(0, makeItem(step->model, kLine, 0, start), step);
}

// Reads the value from the line's first child, so it needs a line made by arcToLine.
int lineToEdge(db_ptr line, MapInfo *step) {
  const db_ptr node = makeItem(step->model, kNode, scaled(readItem(line).first, step));
  return map_ProcessEntity(0, makeItem(step->model, kEdge, 0, node), step);
}

// Zero counts as not negative and goes on to "by size".
int bySign(db_ptr circle, MapInfo *step) {
  return map_InvokeMapping(readItem(circle).value < 0 ? "circle ignore" : "by size", circle, step);
}

// The limit is the 500 given to "by sign", whose parameters reach the mappings invoked below it. A
// circle of 499 becomes a dot, one of 500 an outline.
int bySize(db_ptr circle, MapInfo *step) {
  int32_t limit = 0;
  EXPECT_EQ(map_GetParameter(0, step->operation, kCount, &limit), 0);
  return map_InvokeMapping(readItem(circle).value < limit ? "dot" : "outline", circle, step);
}

class Translation : public MapTest {
 protected:
  // Each list or conditional names mappings defined above it, and the file is loaded last because
  // its statements refer to them by name.
  Translation() {
    map_DefineGenericMappings(MAP_GENERIC_IGNORE, table, cad);
    define("point to node", kPoint, kNode, pointToNode, MAP_GENERAL | MAP_TRANSIENT);
    define("arc to line", kArc, kLine, arcToLine);
    define("circle to line", kCircle, kLine, arcToLine);
    define("line to edge", kLine, kEdge, lineToEdge);
    define("dot", kCircle, kNode, pointToNode);
    defineList("outline", "'circle to line' 'line to edge'");
    map_DefineConditionalMapping(0, table, "by size", cad, kCircle, bySize, "outline", "dot", kEnd);
    defineConditional("by sign", kCircle, "'by size' 'circle ignore'", bySign);
    EXPECT_EQ(load(kMappingFile), 0);
  }

  void translate() {
    for (int tfi = 0; tfi < cad->n_entities; ++tfi) {
      EXPECT_EQ(map_DispatchList(0, mda__Model[source].entity_lists, tfi, &info), 0);
    }
    EXPECT_THAT(takeErrors(), IsEmpty());
  }
};

TEST_F(Translation, LeavesExactlyTheExpectedEntitiesInModelsThatSwap) {
  constexpr int kEach = 3000;
  for (int i = 0; i < kEach; ++i) {
    makeItem(source, kPoint, i);
    makeItem(source, kArc, i);
    // Values run from -1000 to 1999: the 1000 negative circles are ignored and 2000 are mapped.
    makeItem(source, kCircle, i - 1000);
  }
  translate();

  // The comparison is ordered: results of points, then arcs, then circles, although the loop above
  // creates the three interleaved.
  std::vector<std::pair<int32_t, double>> expected;
  for (int i = 0; i < kEach; ++i) expected.emplace_back(kNode, i * 2);
  for (int i = 0; i < kEach; ++i) expected.emplace_back(kEdge, i * 10);
  for (int i = 0; i < kEach - 1000; ++i) expected.emplace_back(i < 500 ? kNode : kEdge, i * 100);

  std::vector<std::pair<int32_t, double>> found;
  int64_t children = 0;
  for (const db_ptr entity : committed()) {
    const Item item = readItem(entity);
    ASSERT_EQ(MDA_PTR_MODEL(entity), target);
    ASSERT_THAT(parentsOf(entity), IsEmpty());
    // An edge's own value is 0, so its child node supplies the one to compare.
    found.emplace_back(item.header.tf, item.first ? readItem(item.first).value : item.value);
    if (!item.first) continue;
    ASSERT_THAT(parentsOf(item.first), ElementsAre(entity));
    ++children;
  }
  EXPECT_EQ(found, expected);
  // 8000 committed entities and the 4500 nodes below edges make 12500. An uncommitted leftover in
  // the target would raise the count.
  EXPECT_EQ(liveCount(target), std::ssize(expected) + children);
  // The lines and points that arcToLine made on the way must be gone from the source.
  EXPECT_EQ(liveCount(source), 3 * kEach);
  EXPECT_EQ(mda__Model[target].dir_pages[0][1].Mloc, nullptr);
}

TEST_F(Translation, TracesEveryStep) {
  makeItem(source, kPoint);
  makeItem(source, kLine);
  // At 600 the circle passes both conditionals and takes the outline, the longest route.
  makeItem(source, kCircle, 600);
  // "line to edge" is enabled only as a step of lists, so the lone line has no mapping and would
  // otherwise fail the dispatch.
  info.options = MAP_IGNORE_UNMAPPED;
  map_DbgSetTracing(2);
  // The trace below still has the detail of level 2, so -1 must not change the level.
  map_DbgSetTracing(-1);
  EXPECT_EQ(traceOf([&] { translate(); }), R"(

*** Mapping #1:1 (0x200000000000001), dtf: cad:1:0
  @1 "point to node"
          db_ptr: #1:1 (0x200000000000001), orig_db_ptr: 0x200000000000001
          dtf: cad:1:0, dst mdl: 2
  ## Committing #2:1 (0x400000000000001)


*** Mapping #1:2 (0x200000000000002), dtf: cad:2:0
  @1 Ignoring db_ptr: #1:2 (0x200000000000002) with non-mapped dtf: cad:2:0


*** Mapping #1:3 (0x200000000000003), dtf: cad:3:1
  @1 "by sign"   <CONDITIONAL HEADER>
          db_ptr: #1:3 (0x200000000000003), orig_db_ptr: 0x200000000000003
          dtf: cad:3:1, dst mdl: 0
  @2 "by size"   <CONDITIONAL HEADER>
          db_ptr: #1:3 (0x200000000000003), orig_db_ptr: 0x200000000000003
          dtf: cad:3:1, dst mdl: 0
  @3 "outline"   <LIST HEADER>
  @3 "circle to line"
          db_ptr: #1:3 (0x200000000000003), orig_db_ptr: 0x200000000000003
          dtf: cad:3:1, dst mdl: 1
          ** Invoking map_DispatchEntity with #1:5 (0x200000000000005)
  @4 "line to edge"
          db_ptr: #1:5 (0x200000000000005), orig_db_ptr: 0x200000000000005
          dtf: cad:2:0, dst mdl: 2
  ## Copying #2:3 (0x400000000000003) to #2:5 (0x400000000000005)
  ## Committing #2:5 (0x400000000000005)
  ## Deleting #2:3 (0x400000000000003)
  ## Deleting #1:5 (0x200000000000005)
)");

  // Level 1 prints just the heading of the dispatched entity, without steps or commits.
  map_DbgSetTracing(1);
  EXPECT_EQ(traceOf([&] { map_DispatchEntity(MDA_MAKE_PTR(source, 3), &info); }),
            "*** Mapping #1:3 (0x200000000000003), dtf: cad:3:1\n");
}

}  // namespace
}  // namespace vyx::testkit
