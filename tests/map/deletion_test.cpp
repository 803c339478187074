/*
 * Checks which entities the engine deletes once a step has handed on an output that is not
 * committed. The first tests go through process(), which stores a builder and dispatches a
 * trigger; the fixture's callback runs that builder inside the step, so that what it makes counts
 * as created by the dispatch, and passes the result to map_ProcessEntity. The fixture's dispatcher
 * just records its call. Later tests define mappings of their own for commits, lists and kept
 * outputs, and the last one compares random steps with a separate model of the rules.
 */
#include <functional>
#include <map>
#include <random>
#include <set>

#include "fixture.h"
#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

class Deletion : public MapTest {
 protected:
  Deletion() {
    const MapCallback pass = [](db_ptr, MapInfo *step) {
      // A value other than 0 has the output kept; the tests choose it through `exact`.
      int32_t keep = 0;
      map_GetParameterDefault(0, kExact, &keep);
      return map_ProcessEntity(keep ? MAP_KEEP_OUTPUT : 0, build(), step);
    };
    // MAP_ENABLE makes both mappings active as they are defined, so process() can dispatch a
    // trigger without a call of map_EnableMapping.
    define("plain", kPoint, kLine, pass, MAP_GENERAL | MAP_ENABLE);
    define("transient", kCircle, kArc, pass, MAP_GENERAL | MAP_ENABLE | MAP_TRANSIENT);
    info.dispatch = [](db_ptr, MapInfo *) {
      calls.emplace_back("dispatcher");
      return 0;
    };
  }

  /// Dispatches an entity whose mapping builds, within the dispatch, what `make` builds, and makes
  /// its result the output: a line of a plain mapping, or an arc of a transient one.
  int process(int32_t tf, std::function<db_ptr()> make) {
    // The builders refer to locals of their test while `build` outlives it, so a trigger must be
    // dispatched through here, with a fresh builder each time.
    build = std::move(make);
    return map_DispatchEntity(tf == kArc ? circle : point, &info);
  }

  // An entity can name only those that exist when it is made, so closing a cycle takes this later
  // write. Callers pass a parent whose `second` is still null.
  static void pointAt(db_ptr parent, db_ptr child) {
    void *image = nullptr;
    mda_LockEntity(0, parent, &image);
    mda_AddPtr(parent, child, &static_cast<Item *>(image)->second);
    mda_UnlockEntity(MDA_MODIFIED, parent);
  }

  // Static because the callback is a lambda without captures, which cannot reach a member of the
  // fixture object.
  static inline std::function<db_ptr()> build;
  const db_ptr point = makeItem(source, kPoint);
  const db_ptr circle = makeItem(source, kCircle);
  // `point` and `circle` live in `source` throughout, so each count of that model includes them.
  static constexpr int kTriggers = 2;
};

TEST_F(Deletion, TakesOrphansInEveryModelChildrenFirst) {
  db_ptr shared = 0, owner = 0, foreign = 0, twice = 0, output = 0;
  // Static for the callback's sake, and cleared because it would otherwise carry entries over when
  // the test is repeated in one process.
  static std::vector<std::vector<db_ptr>> stacks;
  stacks.clear();
  for (const int model : {source, target}) {
    mda_SetCallBack(0, model, MDA_EVENT_DELETED, [](int, db_ptr *) {
      stacks.emplace_back(map__del_list.entities, map__del_list.entities + map__del_list.count);
      return 0;
    });
  }
  EXPECT_EQ(process(kLine,
                    [&] {
                      // The output refers to `twice` two times, and `twice` to `shared` and
                      // `foreign`. `owner` also refers to `shared`, so that one is no orphan
                      // although the same step created it.
                      shared = makeItem(source, kPoint);
                      owner = makeItem(source, kPoint, 0, shared);
                      foreign = makeItem(target, kNode);
                      twice = makeItem(source, kPoint, 0, shared, foreign);
                      return output = makeItem(source, kLine, 0, twice, twice);
                    }),
            0);
  // The list works as a stack whose last entry is the one being deleted: `foreign` goes first,
  // then `twice`, once despite its two references, then the output.
  EXPECT_THAT(stacks, ElementsAre(ElementsAre(output, twice, foreign), ElementsAre(output, twice),
                                  ElementsAre(output)));
  // The reference from `twice` went with it.
  EXPECT_THAT(parentsOf(shared), ElementsAre(owner));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Deletion, SparesAnOutputThatIsKeptOrReferenced) {
  for (const int32_t tf : {kLine, kArc}) {
    // The first dispatch keeps the output and its child. The second has another entity refer to
    // the output, so the deletion is refused with MAP_HAS_PARENTS, yet the dispatch itself still
    // returns 0.
    exact = 1;
    EXPECT_EQ(process(tf, [&] { return makeItem(source, tf, 0, makeItem(source, kPoint)); }), 0);
    exact = 0;
    EXPECT_EQ(process(tf,
                      [&] {
                        const db_ptr output = makeItem(source, tf, 0, makeItem(source, kPoint));
                        makeItem(source, kPoint, 0, output);
                        return output;
                      }),
              0);
    EXPECT_THAT(takeErrors(), ElementsAre(MAP_HAS_PARENTS));
  }
  // Two dispatches for each of the two types, each of which reached the dispatcher, the refused
  // ones included.
  EXPECT_EQ(calls.size(), 4u);
  // Each type leaves 2 entities from the kept output and 3 from the referenced one, so 2 * 5 = 10.
  EXPECT_EQ(liveCount(source), kTriggers + 10);
}

TEST_F(Deletion, TakesACycleUnlessItIsHeldFromOutside) {
  // The held round comes first and its four entities stay, so the count is the same after both
  // rounds: the second must remove its whole cycle of three.
  for (const bool held : {true, false}) {
    EXPECT_EQ(process(kLine,
                      [&] {
                        const db_ptr back = makeItem(source, kPoint);
                        const db_ptr middle = makeItem(source, kPoint, 0, back, back);
                        const db_ptr output = makeItem(source, kLine, 0, middle);
                        // Now the output has a parent, but one that it reaches itself. Such a
                        // parent does not block the deletion; the extra entity that refers to
                        // `back` does.
                        pointAt(back, output);
                        if (held) makeItem(source, kPoint, 0, back);
                        return output;
                      }),
              0);
    EXPECT_EQ(takeErrors(), held ? std::vector{MAP_HAS_PARENTS} : std::vector<int>()) << held;
    EXPECT_EQ(liveCount(source), kTriggers + 4);
  }
}

TEST_F(Deletion, WithoutBackPointersTakesAllThatItCreatedAndReaches) {
  const int model = makeModel("plain", cad, false);
  db_ptr owner = 0;
  EXPECT_EQ(process(kLine,
                    [&] {
                      const db_ptr shared = makeItem(model, kPoint);
                      owner = makeItem(model, kPoint, 0, shared);
                      const db_ptr output = makeItem(model, kLine, 0, shared, shared);
                      // Neither this reference to the output nor the one from `owner` to `shared`
                      // is seen in a model without back pointers, so the output and `shared` both
                      // go.
                      pointAt(shared, output);
                      return output;
                    }),
            0);
  EXPECT_THAT(takeErrors(), IsEmpty());
  // `owner` stays because the output does not reach it, even though the entity that it refers to
  // is gone.
  EXPECT_EQ(liveCount(model), 1);
  EXPECT_TRUE(mda_IsValidDbptr(owner));
}

TEST_F(Deletion, ReportsAChildThatItCannotTake) {
  db_ptr stuck = 0;
  void *image = nullptr;
  EXPECT_EQ(process(kLine,
                    [&] {
                      stuck = makeItem(source, kPoint);
                      // After 255 locks the entity takes no more, so the engine's own lock fails.
                      // The locks are taken inside the builder because `stuck` has to be created
                      // by the step to be a candidate for deletion.
                      for (int i = 0; i < 255; ++i) mda_LockEntity(0, stuck, &image);
                      return makeItem(source, kLine, 0, stuck, makeItem(source, kPoint));
                    }),
            MDA_TOO_MANY_LOCKS);
  for (int i = 0; i < 255; ++i) mda_UnlockEntity(0, stuck);
  // Just `stuck` is left: the output and its other child go in spite of the error.
  EXPECT_EQ(liveCount(source), kTriggers + 1);
}

TEST_F(Deletion, TakesAChainOfAMillion) {
  const int model = makeModel("chain", cad, true, MDA_MEMORY_ONLY);
  EXPECT_EQ(process(kLine,
                    [&] {
                      db_ptr head = MDA_NULL_PTR;
                      // Each line refers to the one before, so the returned head reaches them all,
                      // and a walk that recursed once per entity would go a million calls deep.
                      for (int i = 0; i < 1'000'000; ++i) head = makeItem(model, kLine, 0, head);
                      return head;
                    }),
            0);
  EXPECT_EQ(liveCount(model), 0);
  // Children go first, so the whole chain is on the list before anything is deleted. At 256
  // entries a block, 1,000,000 / 256 = 3906 full blocks and a part of one more make 3907.
  EXPECT_EQ(map__del_list_block_count, 1'000'000 / 256 + 1);
}

// Whatever existed before the dispatch stays, the source entity among it, in models with and
// without back pointers: only what the dispatch created can be its leftover.
TEST_F(Deletion, SparesWhatExistedBeforeTheDispatch) {
  for (const bool backptrs : {true, false}) {
    const int model = makeModel(backptrs ? "with" : "without", cad, backptrs);
    const db_ptr old = makeItem(model, kPoint);
    db_ptr made = 0;
    EXPECT_EQ(process(kLine,
                      [&] {
                        made = makeItem(model, kPoint, 0, old);
                        // The output reaches the new `made`, through it the older `old`, and
                        // directly `point`, the entity being dispatched. Just the first of these
                        // was created by the dispatch.
                        return makeItem(model, kLine, 0, made, point);
                      }),
              0);
    EXPECT_FALSE(mda_IsValidDbptr(made));
    EXPECT_TRUE(mda_IsValidDbptr(old)) << backptrs;
    EXPECT_TRUE(mda_IsValidDbptr(point)) << backptrs;
    EXPECT_EQ(liveCount(model), 1);
    // `old` stays, but the reference that `made` held to it must be gone.
    EXPECT_THAT(parentsOf(old), IsEmpty());
  }
  // An entity that existed before is no leftover, even as the output.
  const db_ptr earlier = makeItem(source, kLine, 0, makeItem(source, kPoint));
  EXPECT_EQ(process(kLine, [&] { return earlier; }), 0);
  EXPECT_EQ(liveCount(source), kTriggers + 2);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// A translator commits a pen for each layer, then maps lines to segments that refer to their pen,
// without committing the segments.
TEST_F(Deletion, SparesAPenCommittedEarlierThatAnUncommittedSegmentRefersTo) {
  // The index of a pen is the value of its arc: layers are dispatched in the order 0, 1, 2, and
  // each dispatch appends one pen.
  static std::vector<db_ptr> pens;
  for (const bool backptrs : {true, false}) {
    pens.clear();
    const int drawing = makeModel(backptrs ? "drawing" : "sketch", mesh, backptrs);
    // A name can be defined once per table, so the second round adds a space to each name. It also
    // enables with MAP_REPLACE, since the first round's mappings for the same types are still
    // enabled.
    define(
        backptrs ? "pen" : "pen ", kArc, kNode,
        [](db_ptr, MapInfo *step) {
          const db_ptr pen = makeItem(step->model, kNode);
          const int status = map_ProcessEntity(0, pen, step);
          // The output is read back from the step after map_ProcessEntity, so the list holds what
          // the step ended with.
          pens.push_back(step->output);
          return status;
        },
        MAP_GENERAL | MAP_TRANSIENT);
    define(backptrs ? "segment" : "segment ", kLine, kEdge, [](db_ptr line, MapInfo *step) {
      const db_ptr pen = pens.at(static_cast<size_t>(readItem(line).value));
      return map_ProcessEntity(0, makeItem(step->model, kEdge, 0, pen), step);
    });
    const std::string model = backptrs ? "'drawing'" : "'sketch'";
    ASSERT_EQ(map_EnableMapping(MAP_STRARGS | (backptrs ? 0 : MAP_REPLACE), table,
                                backptrs ? "pen" : "pen ", ("COMMIT MODEL " + model).c_str()),
              0);
    ASSERT_EQ(map_EnableMapping(MAP_STRARGS | (backptrs ? 0 : MAP_REPLACE), table,
                                backptrs ? "segment" : "segment ", ("MODEL " + model).c_str()),
              0);

    // Outputs now go back to the engine instead of the recording dispatcher. MAP_IGNORE_UNMAPPED
    // goes with that, as this test gives the segments no mapping of their own.
    info.dispatch = map_DispatchEntity;
    info.options = MAP_IGNORE_UNMAPPED;
    for (int layer = 0; layer < 3; ++layer) {
      ASSERT_EQ(map_DispatchEntity(makeItem(source, kArc, layer), &info), 0);
    }
    // Four segments refer to each of the three pens in turn. Each segment is deleted after its
    // dispatch, which must not take the pen along even though the segment reaches it.
    for (int line = 0; line < 12; ++line) {
      ASSERT_EQ(map_DispatchEntity(makeItem(source, kLine, line % 3), &info), 0) << line;
    }
    EXPECT_THAT(takeErrors(), IsEmpty());
    EXPECT_EQ(liveCount(drawing), 3);
    for (const db_ptr pen : pens) {
      EXPECT_TRUE(mda_IsValidDbptr(pen)) << backptrs;
      EXPECT_THAT(parentsOf(pen), IsEmpty());
    }
  }
}

// A transient mapping at the end of a list commits a child of the intermediate output that it
// receives, and that child outlives the output.
TEST_F(Deletion, SparesACommittedChildOfAnIntermediateOutput) {
  for (const bool backptrs : {true, false}) {
    const int model = makeModel(backptrs ? "with" : "without", cad, backptrs);
    define(backptrs ? "make" : "make ", kArc, kLine, [](db_ptr arc, MapInfo *step) {
      // The trigger's model is used because the list is enabled without MODEL. The line refers to
      // the child twice, so both references have to go when the line is deleted.
      const db_ptr child = makeItem(MDA_PTR_MODEL(arc), kPoint, 5);
      return map_ProcessEntity(0, makeItem(MDA_PTR_MODEL(arc), kLine, 0, child, child), step);
    });
    define(
        backptrs ? "take" : "take ", kLine, kPoint,
        [](db_ptr line, MapInfo *step) { return map_ProcessEntity(0, readItem(line).first, step); },
        MAP_GENERAL | MAP_TRANSIENT);
    const std::string name = backptrs ? "list" : "list ";
    ASSERT_EQ(defineList(name.c_str(), backptrs ? "'make' 'take'" : "'make ' 'take '"), 0);
    ASSERT_EQ(map_EnableMapping(MAP_STRARGS | (backptrs ? 0 : MAP_REPLACE), table, name.c_str(),
                                "COMMIT"),
              0);

    info.dispatch = map_DispatchEntity;
    // Drops the first round's commit, so that the check below sees one entity.
    olm_RemoveAll(0, info.commit_list);
    ASSERT_EQ(map_DispatchEntity(makeItem(model, kArc), &info), 0);
    ASSERT_THAT(committed(), ElementsAre(info.output));
    EXPECT_TRUE(mda_IsValidDbptr(info.output)) << backptrs;
    EXPECT_EQ(readItem(info.output).value, 5);
    // The arc that was dispatched and the committed point; the line between them is gone.
    EXPECT_EQ(liveCount(model), 2);
    EXPECT_THAT(parentsOf(info.output), IsEmpty());
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// Within one step, an entity that existed before comes to refer to the one entity that the step
// created, and is kept; what it now refers to is kept with it.
TEST_F(Deletion, KeepingAnEarlierEntityKeepsWhatItCameToReferTo) {
  static db_ptr earlier = 0, made = 0;
  define(
      "refer", kArc, kLine,
      [](db_ptr arc, MapInfo *step) {
        made = makeItem(MDA_PTR_MODEL(arc), kLine);
        // `earlier` is no leftover itself, but keeping it must take `made` out of the leftovers
        // through this reference.
        pointAt(earlier, made);
        if (const int status = map_ProcessEntity(MAP_KEEP_OUTPUT, earlier, step)) return status;
        // Handing `made` on without MAP_KEEP_OUTPUT would delete it if it were still a leftover.
        // With back pointers it would be refused for its parent instead, and the empty list of
        // errors at the end rules that out.
        return map_ProcessEntity(0, made, step);
      },
      MAP_GENERAL | MAP_ENABLE);
  for (const bool backptrs : {true, false}) {
    const int model = makeModel(backptrs ? "with" : "without", cad, backptrs);
    earlier = makeItem(model, kLine);
    ASSERT_EQ(map_DispatchEntity(makeItem(model, kArc), &info), 0);
    EXPECT_TRUE(mda_IsValidDbptr(made)) << backptrs;
    EXPECT_EQ(readItem(earlier).second, made);
    // The arc, `earlier` and `made`.
    EXPECT_EQ(liveCount(model), 3);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// Random steps that create, keep and hand on outputs, against a model of the rules. What a step
// created and did not keep is its leftover. Keeping an output takes it out of the leftovers, and
// with it each leftover that it reaches through leftovers. An output that is handed on and not kept
// goes with the leftovers that only what goes refers to, unless something refers to the output; in
// a model without back pointers, with every leftover that it reaches through leftovers.
class RandomSteps {
 public:
  RandomSteps(int model, bool backptrs, uint32_t seed)
      : model_(model), backptrs_(backptrs), random_(seed) {}

  db_ptr create(int32_t tf, bool in_step) {
    // Both are drawn before the entity exists, so it can refer only to older ones and creation
    // alone makes no cycle.
    const db_ptr first = anyLive(), second = anyLive();
    const db_ptr entity = makeItem(model_, tf, 0, first, second);
    nodes_[entity] = {first, second, true, tf};
    // Entities made between the steps are never leftovers, so no step may delete them.
    if (in_step) leftovers_.insert(entity);
    if (tf == kLine) latest_ = entity;
    return entity;
  }

  /// What the mapping does within a step.
  int step(MapInfo *info) {
    // Leftovers of the previous step that are still alive now count as having existed before.
    leftovers_.clear();
    // About one step in ten is long, with 20 to 60 actions; the rest have 1 to 6.
    const int length = pick(0, 9) == 0 ? pick(20, 60) : pick(1, 6);
    for (int i = 0; i < length; ++i) {
      const int choice = pick(0, 3);
      // Often the entity created last, which is also the last that was touched, or the last that
      // came to refer to it.
      const int whose = pick(0, 2);
      const db_ptr output = whose == 0 && latest_   ? latest_
                            : whose == 1 && parent_ ? parent_
                                                    : anyLive(kLine);
      if (choice < 2 || !output) {
        // With back pointers it always creates. Without them, about one time in three it adds a
        // reference to an existing entity instead.
        if (backptrs_ || pick(0, 2)) {
          create(kLine, true);
        } else {
          pointAtLatest();
        }
      } else if (const int status =
                     map_ProcessEntity(choice == 2 ? MAP_KEEP_OUTPUT : 0, output, info)) {
        return status;
      } else {
        // The prediction changes only after the engine has accepted the output, so both have seen
        // the same actions at the next choice.
        choice == 2 ? keep(output) : discard(output);
      }
    }
    return 0;
  }

  void expectAsPredicted() const {
    int64_t live = 0;
    for (const auto &[entity, node] : nodes_) {
      // Deleted entities stay in nodes_ with `live` false, so this finds both an entity that
      // wrongly survived and one that wrongly went.
      EXPECT_EQ(mda_IsValidDbptr(entity) != 0, node.live) << entity;
      live += node.live;
    }
    EXPECT_EQ(liveCount(model_), live);
    // Any other error, or a different number of refusals, fails here.
    EXPECT_EQ(takeErrors(), std::vector<int>(refusals_, MAP_HAS_PARENTS));
  }

  // Both bounds are included.
  int pick(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }

 private:
  struct Node {
    db_ptr first, second;
    bool live;
    int32_t tf;
  };

  /// A live entity of the type, or of any type for 0; now and then none.
  db_ptr anyLive(int32_t tf = 0) {
    std::vector<db_ptr> candidates;
    for (const auto &[entity, node] : nodes_) {
      if (node.live && (tf == 0 || node.tf == tf)) candidates.push_back(entity);
    }
    // One draw in five gives none even when there are candidates, which leaves some references
    // null and turns some hand-ons into creations.
    if (candidates.empty() || pick(0, 4) == 0) return MDA_NULL_PTR;
    return candidates[static_cast<size_t>(pick(0, static_cast<int>(candidates.size()) - 1))];
  }

  /// Without back pointers, where a cycle changes nothing, something may come to refer to what
  /// was created last.
  void pointAtLatest() {
    const db_ptr parent = anyLive(kLine);
    // Only an empty `second` is filled, so no existing reference is overwritten.
    if (!parent || !latest_ || nodes_[parent].second) return;
    parent_ = parent;
    void *image = nullptr;
    ASSERT_EQ(mda_LockEntity(0, parent, &image), 0);
    ASSERT_EQ(mda_AddPtr(parent, latest_, &static_cast<Item *>(image)->second), 0);
    ASSERT_EQ(mda_UnlockEntity(MDA_MODIFIED, parent), 0);
    nodes_[parent].second = latest_;
  }

  std::vector<db_ptr> children(db_ptr entity) const {
    const Node &node = nodes_.at(entity);
    std::vector<db_ptr> found;
    for (const db_ptr child : {node.first, node.second}) {
      if (child) found.push_back(child);
    }
    return found;
  }

  std::vector<db_ptr> parents(db_ptr entity) const {
    // A parent that refers to the entity through both fields is listed twice.
    std::vector<db_ptr> found;
    for (const auto &[parent, node] : nodes_) {
      if (!node.live) continue;
      for (const db_ptr child : children(parent)) {
        if (child == entity) found.push_back(parent);
      }
    }
    return found;
  }

  void keep(db_ptr output) {
    leftovers_.erase(output);
    std::vector<db_ptr> reached = {output};
    while (!reached.empty()) {
      const db_ptr next = reached.back();
      reached.pop_back();
      for (const db_ptr child : children(next)) {
        // erase() reports a child only the first time, so the walk ends even on a cycle, and it
        // does not go on through entities that were no leftovers.
        if (leftovers_.erase(child)) reached.push_back(child);
      }
    }
  }

  void discard(db_ptr output) {
    // An output that existed before or was kept earlier is handed on without any effect.
    if (!leftovers_.count(output)) return;
    std::set<db_ptr> going = {output};
    // In these models each reference points to an older entity, so there are no cycles, and any
    // parent of the output holds it from outside.
    if (backptrs_ && !parents(output).empty()) {
      ++refusals_;
      return;
    }
    // Repeats until a pass adds nothing, because one leftover that goes can release or reach
    // another that was already passed over.
    for (bool grew = true; grew;) {
      grew = false;
      for (const db_ptr leftover : leftovers_) {
        if (going.count(leftover)) continue;
        const std::vector<db_ptr> referring = parents(leftover);
        const auto goes = [&](db_ptr parent) { return going.count(parent) > 0; };
        // all_of is true for an empty list, so without the first test every leftover that nothing
        // refers to would go too. Example: the output and a second leftover both refer to x. With
        // back pointers x stays, as the second does not go; without them one parent that goes is
        // enough.
        const bool taken = backptrs_ ? !referring.empty() && std::ranges::all_of(referring, goes)
                                     : std::ranges::any_of(referring, goes);
        if (taken) grew = going.insert(leftover).second;
      }
    }
    for (const db_ptr entity : going) {
      nodes_[entity].live = false;
      leftovers_.erase(entity);
    }
    // Later actions prefer these two as outputs, so they must not name a deleted entity.
    if (going.count(latest_)) latest_ = MDA_NULL_PTR;
    if (going.count(parent_)) parent_ = MDA_NULL_PTR;
  }

  int model_;
  bool backptrs_;
  std::mt19937 random_;
  std::map<db_ptr, Node> nodes_;
  // What the current step created and has neither kept nor lost.
  std::set<db_ptr> leftovers_;
  db_ptr latest_ = MDA_NULL_PTR;
  // Set only by pointAtLatest(), so it stays null in models with back pointers.
  db_ptr parent_ = MDA_NULL_PTR;
  int refusals_ = 0;
};

TEST_F(Deletion, AgreesWithTheRulesOverRandomSteps) {
  static RandomSteps *steps = nullptr;
  define(
      "random", kArc, kLine, [](db_ptr, MapInfo *step) { return steps->step(step); },
      MAP_GENERAL | MAP_ENABLE);
  // Bit 0 turns back pointers on and bit 1 makes the model memory-only, so 3 has both. Each kind
  // also has its own seed.
  for (const int kind : {0, 1, 2, 3}) {
    const bool backptrs = kind & 1;
    const int model = makeModel(("random " + std::to_string(kind)).c_str(), cad, backptrs,
                                kind & 2 ? MDA_MEMORY_ONLY : 0);
    RandomSteps random(model, backptrs, 20261229 + kind);
    steps = &random;
    for (int i = 0; i < 12; ++i) random.create(kLine, false);
    // The trigger is in the model of the rules as well, so new entities may refer to it. It is an
    // arc and outputs are lines, so it is never handed on.
    const db_ptr trigger = random.create(kArc, false);
    for (int round = 0; round < 300; ++round) {
      ASSERT_EQ(map_DispatchEntity(trigger, &info), 0) << round;
      // About every third round adds a line outside any step. It becomes the latest one, so the
      // next step often hands on an output that is no leftover.
      if (random.pick(0, 2) == 0) random.create(kLine, false);
    }
    random.expectAsPredicted();
  }
}

}  // namespace
}  // namespace vyx::testkit
