/*
 * Checks how an entity reaches the mapping enabled for its type, and how an output moves on to the
 * next mapping, to a dispatcher of the application or into the target model. A test defines
 * mappings in table, enables them by name or from map text, and dispatches items of the source
 * model with the shared info. Callbacks that record themselves add their names to calls, and
 * committed() gives the outputs that were committed. Reported errors pile up until takeErrors
 * collects them. Live counts of the models show what a dispatch left behind.
 */
#include <random>
#include <set>

#include "fixture.h"

namespace vyx::testkit {
namespace {

using Dispatch = MapTest;
using GenericCopy = MapTest;

/// A mapping callback that makes an output of one type, whatever it has declared.
template <int32_t kTf>
int make(db_ptr /*entity*/, MapInfo *step) {
  return map_ProcessEntity(0, makeItem(step->model, kTf), step);
}

TEST_F(Dispatch, RefusesWhatItCannotMap) {
  const db_ptr point = makeItem(source, kPoint);
  EXPECT_EQ(map_DispatchEntity(point, &info), MAP_NO_MAPPING);
  EXPECT_THAT(takeErrorText(), HasSubstr("for entity #1:1 (0x200000000000001)."));

  info.options = MAP_IGNORE_UNMAPPED;
  EXPECT_EQ(map_DispatchEntity(point, &info), 0);
  EXPECT_EQ(map_DispatchEntity(MDA_NULL_PTR, &info), 0);
  ASSERT_EQ(mda__FreePtr(0, point), 0);
  // The option set above is still in force: it excuses a missing mapping but not a bad pointer, be
  // it a freed entity, a number past those in use, or a value that names no entity.
  for (const db_ptr dead : {point, point + 5000, MDA_MAKE_PTR(9, 1), db_ptr{1}, db_ptr{-1}}) {
    EXPECT_EQ(map_DispatchEntity(dead, &info), MAP_INVALID_PTR);
  }

  // A failed enabling leaves an entry without operations, which maps nothing.
  define("a", kLine, kNode);
  ASSERT_EQ(enable("a", "malformed"), MAP_PARSE_ERR);
  takeErrors();
  const db_ptr line = makeItem(source, kLine);
  info.options = 0;
  EXPECT_EQ(map_DispatchEntity(line, &info), MAP_NO_MAPPING);
  info.options = MAP_IGNORE_UNMAPPED;
  EXPECT_EQ(map_DispatchEntity(line, &info), 0);
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_NO_MAPPING));
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(Dispatch, AnOutputFollowsItsChainOrStartsItsOwn) {
  define("to circle", kPoint, kCircle);
  define("to line", kPoint, kLine);
  define("to anything", kPoint, DDF_ANY_TF, make<kLine>);
  define("arcs", kAnyArc, kEdge);
  define("lines", kLine, kEdge);
  ASSERT_EQ(load(R"("fits" = "to circle" "arcs";  "misfits" = "to line" "arcs";
                    "strays" = "to anything" "arcs";  "lines", COMMIT;  "lines";  "fits";)"),
            0);
  // An output of "to circle" fits "arcs" and moves on in the list. "to line" declares a line,
  // which "arcs" cannot take, so the chain stops with an error. "to anything" promises no type, so
  // its line leaves the list and is dispatched afresh to "lines"; make does not record itself,
  // hence the single name. "lines" runs once although it is enabled twice, since its edge does not
  // feed the second one.
  const struct {
    const char *name;
    int code;
    std::vector<std::string> calls;
  } cases[] = {
      {"fits", 0, {"to circle", "arcs"}},
      {"misfits", MAP_INCORRECT_TYPE, {"to line"}},
      {"strays", 0, {"lines"}},
  };
  const db_ptr point = makeItem(source, kPoint);
  for (const auto &[name, code, expected] : cases) {
    calls.clear();
    ASSERT_EQ(map_EnableMapping(MAP_REPLACE, table, name, MAP_COMMIT, MAP_END), 0);
    EXPECT_EQ(map_DispatchEntity(point, &info), code);
    EXPECT_EQ(calls, expected);
  }
  EXPECT_THAT(takeErrorText(), HasSubstr("expected was cad:3:*, the type found was cad:2:0."));
  // The point alone is live in source, so no intermediate output stays there. The two entities in
  // target are the edges of "fits" and "strays".
  EXPECT_EQ(liveCount(source), 1);
  EXPECT_EQ(liveCount(target), 2);
  EXPECT_EQ(info.output, committed().back());
}

TEST_F(Dispatch, AnApplicationDispatcherGetsTheEndOfTheChainDespiteCommit) {
  define("a", kPoint, kLine);
  define("b", kLine, kEdge);
  ASSERT_EQ(load(R"("list" = "a" "b"; "list", COMMIT;)"), 0);
  for (const double value : {10, 20, 30}) makeItem(source, kPoint, value);

  // With info.dispatch set, the end of the chain goes to this function instead of the commit list.
  // Two mappings add one each, so 10, 20 and 30 arrive as 12, 22 and 32, and just 22 is accepted
  // as an output.
  info.dispatch = [](db_ptr entity, MapInfo *step) {
    // Level 0 is the list's own entity, which needs the normal dispatch to run its chain.
    if (step->level == 0) return map_DispatchEntity(entity, step);
    EXPECT_EQ(step->origin.tf, kPoint);
    if (readItem(entity).value != 22) return MAP_INVALID_ARG;
    step->output = entity;
    return 0;
  };
  EXPECT_EQ(map_DispatchList(0, mda__Model[source].entity_lists, 0, &info), 0);
  // Six calls are "a" and "b" for three points, so a refused output does not stop the list.
  EXPECT_EQ(calls.size(), 6u);
  EXPECT_THAT(committed(), IsEmpty());
  EXPECT_EQ(liveCount(target), 1);
  // Number 1 was freed with the refused 12 and then taken by 22.
  EXPECT_EQ(readItem(MDA_MAKE_PTR(target, 1)).value, 22);
  EXPECT_EQ(map_DispatchList(0, mda__Model[source].entity_lists, 4, &info), MDA_INVALID_ARG);
}

TEST_F(Dispatch, ChecksAnOutputBeforeTouchingIt) {
  // Hands the source entity itself on as the output. If a check came after the output had been
  // deleted, the arc would be lost, and the live count at the end would show it.
  const MapCallback pass = [](db_ptr entity, MapInfo *step) {
    return map_ProcessEntity(0, entity, step);
  };
  map_DefineMapping(MAP_ENABLE, table, "no target", cad, kArc, nullptr, kArc, pass);
  define("wildcard", kArc, kAnyArc, pass);
  define("special", kArc, kArc, pass, 0);
  define("null", kArc, kArc, [](db_ptr, MapInfo *step) { return map_ProcessEntity(0, 0, step); });
  // A mapping that is not conditional may not invoke others, and a conditional one, as in
  // "processing", may not process an output itself.
  define("invoking", kArc, kArc,
         [](db_ptr entity, MapInfo *step) { return map_InvokeMapping("null", entity, step); });
  defineConditional("processing", kArc, "'null'", pass);

  const std::pair<const char *, int> cases[] = {
      {"no target", MAP_NO_TARGET_DDF},        {"wildcard", MAP_UNEXPECTED_DTF},
      {"special", MAP_NON_GENERAL_MAP},        {"null", MAP_INVALID_PTR},
      {"invoking", MAP_INVOKE_NONCONDITIONAL}, {"processing", MAP_NO_PROCESS_CONDITIONAL},
  };
  const db_ptr arc = makeItem(source, kArc);
  for (const auto &[name, code] : cases) {
    ASSERT_EQ(map_EnableMapping(MAP_REPLACE, table, name, MAP_COMMIT, MAP_END), 0);
    EXPECT_EQ(map_DispatchEntity(arc, &info), code);
    EXPECT_THAT(takeErrorText(), HasSubstr(code == MAP_INVALID_PTR ? "Invalid" : name));
  }
  EXPECT_EQ(liveCount(source), 1);
}

TEST_F(Dispatch, AConditionInvokesItsAlternativesInOrder) {
  for (const char *name : {"x", "y", "z"}) define(name, kPoint, kNode);
  define("line", kLine, kNode);
  // The two refused invocations come first and leave the place in the list at 'x', which can still
  // run. After 'x' and 'y' the alternatives are used up, so "z" gives MAP_LIST_ERR although it is
  // defined for points, and the dispatch returns that code.
  defineConditional("choice", kPoint, "'x' 'y'", [](db_ptr entity, MapInfo *step) {
    EXPECT_EQ(map_InvokeMapping("unknown", entity, step), MAP_UNDEFINED);
    EXPECT_EQ(map_InvokeMapping("line", entity, step), MAP_INCORRECT_TYPE);
    EXPECT_EQ(map_InvokeMapping("x", entity, step), 0);
    EXPECT_EQ(map_InvokeMapping("y", entity, step), 0);
    return map_InvokeMapping("z", entity, step);
  });
  ASSERT_EQ(enable("choice", "COMMIT"), 0);
  EXPECT_EQ(map_DispatchEntity(makeItem(source, kPoint), &info), MAP_LIST_ERR);
  EXPECT_THAT(calls, ElementsAre("x", "y"));
}

TEST_F(Dispatch, CommitsOnlyIntoAModelOfTheOutputsDdf) {
  const db_ptr point = makeItem(source, kPoint);
  // The first four numbers name no model in use; target exists but holds entities of another DDF
  // than the point's.
  for (const int model : {0, 9, 65, -1, target}) {
    db_ptr copy = MDA_NULL_PTR;
    info.model = model;
    EXPECT_EQ(map_CommitEntity(0, point, &info, &copy), MDA_INVALID_MODEL);
    EXPECT_EQ(map__GenericCopy(point, &info), MDA_INVALID_MODEL);
  }
  EXPECT_EQ(liveCount(source) + liveCount(target), 1);
}

TEST_F(Dispatch, ACommitReportsAListThatCannotGrow) {
  define("a", kPoint, kNode, increment, MAP_GENERAL | MAP_TRANSIENT);
  ASSERT_EQ(enable("a", "COMMIT"), 0);
  ASSERT_EQ(map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad), 0);
  ASSERT_EQ(enable("line copy", "COMMIT"), 0);
  info.commit_list->count = INT32_MAX;
  // The output of a callback, and a generic copy, which takes a path of its own.
  for (const int32_t tf : {kPoint, kLine}) {
    // Reset, so that a valid pointer afterwards comes from this dispatch: the output is made and
    // reported even though it could not be listed.
    info.output = MDA_NULL_PTR;
    EXPECT_EQ(map_DispatchEntity(makeItem(source, tf), &info), OLM_NOMEMORY);
    EXPECT_TRUE(mda_IsValidDbptr(info.output));
  }
}

TEST_F(Dispatch, StopsMappingsThatFeedThemselves) {
  static uintptr_t deepest_frame;
  static int deepest_level;
  define("again", kLine, kLine, [](db_ptr entity, MapInfo *step) {
    deepest_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    deepest_level = step->level;
    return map__GenericCopy(entity, step);
  });
  map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad);
  // Both are enabled without COMMIT, so a copy is dispatched again as an entity of the same type,
  // one level deeper, until the level limit ends it.
  ASSERT_EQ(load(R"("again"; "arc copy";)"), 0);

  const db_ptr point = makeItem(source, kPoint);
  EXPECT_EQ(map_DispatchEntity(makeItem(source, kArc, 0, point), &info), MAP_INTERNAL_ERR);
  EXPECT_EQ(map_DispatchEntity(makeItem(source, kLine, 0, point), &info), MAP_INTERNAL_ERR);
  EXPECT_THAT(takeErrors(), ElementsAre(MAP_INTERNAL_ERR, MAP_INTERNAL_ERR));
  EXPECT_EQ(liveCount(source), 3);
  EXPECT_EQ(deepest_level, 512);
  // The stack is taken to grow downwards, so the outer frame has the higher address. 800,000 bytes
  // over 512 levels allow about 1,560 for one level.
  EXPECT_LT(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - deepest_frame, 800'000u);
}

TEST_F(Dispatch, FindsTheMappingOfEachTypeAmongMany) {
  // Types of two schemas in a random order, of which a random half are enabled, so that the tree of
  // enabled types branches by schema and by TF both ways.
  std::mt19937 random(20261229);
  // These strings must be complete before types is filled, since types holds pointers into them: a
  // vector that grows moves its strings, and c_str() may change with that.
  std::vector<std::pair<std::string, int32_t>> names[2];
  std::vector<std::pair<const char *, int32_t>> types[2];
  for (auto &list : names) {
    for (int number = 1; number <= 40; ++number) {
      const int32_t tf = DDF_MAKE_TF(number, static_cast<int>(random() % 3));
      list.emplace_back("type " + std::to_string(number), tf);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (const auto &[name, tf] : names[i]) types[i].emplace_back(name.c_str(), tf);
  }
  DdfRecord *const schemas[] = {loadSchema("many a", types[0]), loadSchema("many b", types[1])};
  const int models[] = {makeModel("many a", schemas[0]), makeModel("many b", schemas[1])};

  std::vector<std::pair<int, int32_t>> all;
  for (int i = 0; i < 2; ++i) {
    for (const auto &[name, tf] : names[i]) all.emplace_back(i, tf);
  }
  std::shuffle(all.begin(), all.end(), random);
  const auto nameOf = [](int i, int32_t tf) {
    return std::to_string(i) + ":" + std::to_string(tf);
  };
  std::set<std::pair<int, int32_t>> enabled;
  for (const auto &[i, tf] : all) {
    if (random() % 2) continue;
    const std::string name = nameOf(i, tf);
    ASSERT_EQ(map_DefineMapping(MAP_GENERAL, table, name.c_str(), schemas[i], tf, schemas[i], tf,
                                [](db_ptr, MapInfo *step) {
                                  calls.emplace_back(step->operation->definition->name);
                                  return 0;
                                }),
              0);
    ASSERT_EQ(map_EnableMapping(0, table, name.c_str(), MAP_END), 0);
    enabled.emplace(i, tf);
  }

  // The same answers by the table's own order and by an equal one that a client set.
  static OtmCompare own;
  // Static, since the lambda below captures nothing. The plus sign turns that lambda into a
  // function pointer, as both members of the braced list must have one type.
  own = table->enabled->compare;
  for (const OtmCompare order : {own, +[](const void *a, const void *b) { return own(a, b); }}) {
    table->enabled->compare = order;
    for (const auto &[i, tf] : all) {
      calls.clear();
      const int status = map_DispatchEntity(makeItem(models[i], tf), &info);
      if (enabled.contains({i, tf})) {
        EXPECT_EQ(status, 0);
        EXPECT_THAT(calls, ElementsAre(nameOf(i, tf)));
      } else {
        EXPECT_EQ(status, MAP_NO_MAPPING);
        EXPECT_THAT(calls, IsEmpty());
      }
    }
  }
  table->enabled->compare = own;
  takeErrors();
}

TEST_F(Dispatch, ACommittedOutputIsKeptAsAnOutputThatAsksToBe) {
  // A mapping that makes a random web of entities and commits one of them as it is: whatever it
  // leaves, and what it gives, must be the same as when the output also asks to be kept.
  static std::mt19937 random;
  static int keep_option;
  static std::vector<db_ptr> made;
  define(
      "web", kPoint, kNode,
      [](db_ptr, MapInfo *step) {
        const int size = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < size; ++k) {
          const auto pick = [&] {
            // A reference is null or an entity made earlier, so the web has no cycles, though
            // several entities may share one.
            return made.empty() || random() % 3 == 0 ? MDA_NULL_PTR : made[random() % made.size()];
          };
          // Drawn in its own statement, since C++ leaves the order in which arguments are
          // evaluated open, and the web must follow from the seed alone.
          const db_ptr first = pick();
          made.push_back(makeItem(step->model, kNode, k, first, pick()));
        }
        const db_ptr output = made[random() % made.size()];
        if (const int status = map_ProcessEntity(keep_option, output, step)) return status;
        // A copy of another one then deletes it with its leftovers, but not what the output
        // reaches.
        step->flags &= ~MAP_TRANSIENT;
        const int status = map_ProcessEntity(0, made[random() % made.size()], step);
        // Names the first output again as the result, whatever the second call left there.
        step->output = output;
        return status;
      },
      MAP_GENERAL | MAP_TRANSIENT);
  ASSERT_EQ(enable("web", "COMMIT"), 0);

  const db_ptr point = makeItem(source, kPoint);
  for (int scenario = 0; scenario < 200; ++scenario) {
    struct Outcome {
      int status;
      std::vector<bool> left;  ///< Which of the entities that the step made are live.
      double output;
      std::vector<double> committed;
      bool operator==(const Outcome &) const = default;
    } outcomes[2];
    for (int run = 0; run < 2; ++run) {
      // The same seed gives both runs the same web and the same choices, so keep_option is the one
      // difference between them.
      random.seed(static_cast<uint32_t>(20261229 + scenario));
      keep_option = run == 0 ? 0 : MAP_KEEP_OUTPUT;
      made.clear();
      const size_t first_commit = committed().size();
      Outcome &outcome = outcomes[run];
      outcome.status = map_DispatchEntity(point, &info);
      // Entities are compared by position and value, not by pointer, since what earlier runs left
      // behind can change the numbers given to new ones.
      for (const db_ptr entity : made) outcome.left.push_back(mda_IsValidDbptr(entity));
      outcome.output = readItem(info.output).value;
      const std::vector<db_ptr> commits = committed();
      for (size_t i = first_commit; i < commits.size(); ++i) {
        outcome.committed.push_back(readItem(commits[i]).value);
      }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << scenario;
    EXPECT_EQ(outcomes[0].status, 0) << scenario;
  }
}

TEST_F(GenericCopy, TrackingCopiesEachEntityOnce) {
  const int copies = makeModel("copies", cad);
  map_DefineGenericMappings(MAP_GENERIC_COPY, table, cad);
  ASSERT_EQ(load(R"("point copy", MODEL 'copies' COMMIT; "line copy", MODEL 'copies' COMMIT;)"), 0);
  ASSERT_EQ(mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), source, &info.tracking), 0);
  const db_ptr point = makeItem(source, kPoint, 4);
  const db_ptr line = makeItem(source, kLine, 5, point);

  // A copy that was not kept must not be remembered, for its number is used again.
  info.dispatch = map__GenericIgnore;
  ASSERT_EQ(map_DispatchEntity(point, &info), 0);
  // The arc takes the freed number, so a stale entry would make it pass for the copy of the point.
  makeItem(copies, kArc);

  info.dispatch = map_DispatchEntity;
  mda__EntityTrackingData = info.tracking;
  // The line brings the point along as its reference, so the point is already copied when its turn
  // comes, and the second line finds the first copy. The commit list still gets an entry for each
  // dispatch.
  for (const db_ptr entity : {line, point, line}) ASSERT_EQ(map_DispatchEntity(entity, &info), 0);
  const db_ptr line_copy = committed().at(0);
  const db_ptr point_copy = readItem(line_copy).first;
  EXPECT_THAT(committed(), ElementsAre(line_copy, point_copy, line_copy));
  EXPECT_EQ(readItem(point_copy).value, 4);
  EXPECT_EQ(mda_IsTFAParent(kLine, point_copy), line_copy);
  EXPECT_EQ(liveCount(copies), 3);
  EXPECT_EQ(mda__EntityTrackingData, nullptr);
  mda_FreeAppData(info.tracking);
}

}  // namespace
}  // namespace vyx::testkit
