// Every check and dump, run over random models of every kind with random damage to their back
// pointers, locks, deletions, reserved and renumbered entities and references between models:
// none of them changes what a model holds, and the counts agree with counts made here.

#include <map>
#include <random>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// What a model holds, as far as the tools could change it.
struct Snapshot {
  // Entries are listed by number, so a tool that revived a deleted entity or released a
  // reservation shows up as a changed tuple.
  std::vector<std::tuple<int64_t, int32_t, uint32_t>> entries;  ///< Number, TF, lasting status.
  std::map<db_ptr, std::vector<db_ptr>> parents;
  std::vector<std::string> images;  ///< The bytes of each resident image's own block.
  int64_t live_count = 0;
  int64_t free_chain = 0;
  // Held as an address only: a table rebuilt elsewhere with equal contents also counts as a
  // change.
  const void *backptrs = nullptr;
  uint8_t want_backptrs = 0;

  // Being defaulted, the comparison takes in each field above, so a new field is compared as soon
  // as snapshotOf fills it.
  bool operator==(const Snapshot &) const = default;
};

// Walks the numbers from 1 up to, but not including, next_number, so deleted and reserved entries
// are recorded along with the live ones.
Snapshot snapshotOf(int model) {
  Snapshot snapshot;
  const MdaModelRec &record = mda__Model[model];
  snapshot.live_count = record.live_count;
  snapshot.free_chain = record.free_chain;
  snapshot.backptrs = record.backptrs;
  snapshot.want_backptrs = record.want_backptrs;
  for (int64_t number = 1; number < record.next_number; ++number) {
    const db_ptr entity = MDA_MAKE_PTR(model, number);
    const MdaDirEntry &entry = dirEntry(entity);
    // Status bits outside this mask are dropped, which leaves a tool free to change them without
    // failing the test.
    constexpr uint32_t kLasting = MDA_STATUS_RWLOCK | MDA_STATUS_DELETED | MDA_STATUS_RESERVED |
                                  MDA_STATUS_LOCK_COUNT | MDA_STATUS_INVALID;
    snapshot.entries.emplace_back(number, entry.tf, entry.status & kLasting);
    // Parents are read only where the entity is valid and its model has a back pointer table; for
    // other entities the map has no key.
    if (mda_IsValidDbptr(entity) && record.backptrs) snapshot.parents[entity] = parentsOf(entity);
    // Only an image under a lock is copied. An unlocked one may be loaded or dropped by a tool
    // without that counting as a change.
    if (entry.Mloc && entry.status & MDA_STATUS_RWLOCK) {
      const auto *block = reinterpret_cast<const char *>(&blockOf(entry.Mloc));
      // The copy starts at the header in front of the data, so a change to the header's links or
      // size is caught as well.
      snapshot.images.emplace_back(block, blockOf(entry.Mloc).size);
    }
  }
  return snapshot;
}

// Expected counts of one model, gathered entity by entity and then compared with what the tools
// report.
struct Counts {
  int live = 0;
  int deleted = 0;
  int locked = 0;
  int independent = 0;
};

using DebugTools = LibraryTest;

// Each round builds three models, damages some of their entities, compares the tools' counts with
// its own, and then takes snapshots and runs each tool against them. The locks taken as damage
// stay in place until the last tool has run.
TEST_F(DebugTools, ChangeNothingAndCountWhatIsThere) {
  // The seed is fixed and the engine is used without a library distribution, so the same numbers
  // are drawn on each run and a failing round can be repeated.
  std::mt19937 random(41);
  std::vector<std::unique_ptr<Locked<>>> held;
  for (int round = 0; round < 12 && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<int> models;
    for (int i = 0; i < 3; ++i) {
      MdaModelParams params = modelParams();
      params.want_backptrs = random() % 4 != 0;
      models.push_back(allocateModel(kModelKinds[random() % std::size(kModelKinds)], params));
    }
    std::vector<db_ptr> entities;
    for (int i = 0; i < 40; ++i) {
      const int model = models[random() % models.size()];
      // The test for an empty list comes first, which also keeps the modulus from being zero. The
      // child may belong to another model, and this is how references between models arise.
      const db_ptr child = entities.empty() || random() % 3 == 0
                               ? MDA_NULL_PTR
                               : entities[random() % entities.size()];
      switch (random() % 4) {
        case 0: entities.push_back(createLabel(model, std::string(random() % 40, 'l'))); break;
        // The same child fills two slots and a null the third, so one parent can refer to an
        // entity twice.
        case 1: entities.push_back(createParent(model, {child, child, MDA_NULL_PTR})); break;
        default: entities.push_back(createPoint(model, i, child)); break;
      }
    }
    // Holds the entities that may still be damaged, while entities keeps the first numbers,
    // including those freed or replaced, for the dumps further down.
    std::vector<db_ptr> live = entities;
    for (int i = 0; i < 8; ++i) {
      // The list cannot run empty: it starts with 40 entries and each of the 8 steps removes at
      // most one, so at least 32 remain.
      const size_t at = random() % live.size();
      const db_ptr entity = live[at];
      switch (random() % 5) {
        case 0:
          if (mda__FreePtr(0, entity) == 0) live.erase(live.begin() + static_cast<ptrdiff_t>(at));
          takeErrors();  // One with parents stays.
          break;
        case 1: {
          db_ptr reserved = MDA_NULL_PTR;
          require(mda_ReserveEntity2(0, MDA_PTR_MODEL(entity), &reserved));
          // When the replacement is refused, the old number stays in the list and the reserved one
          // is left behind as a further reserved entry.
          if (mda_ReplaceDbptr(0, entity, reserved) == 0) live[at] = reserved;
          takeErrors();
          break;
        }
        case 2: {
          // A pointer field overwritten directly, so that the back pointers disagree.
          const Locked<> lock(entity, MDA_MODIFIED);
          if (lock->tf == Point::kTf) {
            reinterpret_cast<Point *>(lock.get())->next = live[random() % live.size()];
          }
          break;
        }
        default:
          // A locked entity leaves the list, so no later step frees, renumbers or locks it again.
          held.push_back(std::make_unique<Locked<>>(entity));
          live.erase(live.begin() + static_cast<ptrdiff_t>(at));
          break;
      }
    }
    db_ptr reserved = MDA_NULL_PTR;
    require(mda_ReserveEntity2(0, models[0], &reserved));
    mda_SetTol2(models[1], "gap", 0.25);

    for (const int model : models) {
      Counts expected;
      for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
        expected.deleted += mda_IsDeleted(MDA_MAKE_PTR(model, number));
      }
      for (const db_ptr entity : entitiesOf(model)) {
        ++expected.live;
        expected.locked += (dirEntry(entity).status & MDA_STATUS_RWLOCK) != 0;
        int32_t count = 0;
        // The count starts at 0 and the result is ignored, so an entity for which the call writes
        // no count is taken as independent.
        mda_GetParentCount(0, entity, &count);
        expected.independent += count == 0;
      }
      EXPECT_EQ(mda_DbgGetLockedCount(0, model), expected.locked);
      std::string total = "... totally ";
      total += std::to_string(expected.independent);
      total += " independent entities.\n";
      // The words in front of the number are part of the match; without them an expected 2 would
      // also be found in a reported 12.
      EXPECT_THAT(stdoutOf([&] { mda_DbgCheckModelIndEntities(0, model, 2, "all"); }),
                  HasSubstr(total));
      std::string summary = "Checking model ";
      summary += std::to_string(model);
      summary += " \"*** Not Named ***\" (";
      summary += std::to_string(expected.live);
      summary += " ents, ";
      summary += std::to_string(expected.deleted);
      summary += " deleted, ";
      summary += std::to_string(expected.locked);
      summary += " locked)\n";
      EXPECT_THAT(debugOutputOf([] { mda_DbgCheckAllModels(MDA_DBG_SUMMARY); }),
                  HasSubstr(summary));
    }

    // Every model in use is recorded, not just the three of this round, so a tool that touches a
    // model it was not asked about is noticed.
    std::map<int, Snapshot> before;
    for (int model = 1; model <= MDA_MAX_MODELS; ++model) {
      if (mda__Model[model].in_use) before[model] = snapshotOf(model);
    }
    // Compares with the state before the first tool, not before the latest one. After a failure
    // the later tools are therefore named too, and the first name is the one to look at.
    const auto expectUnchanged = [&](const char *tool) {
      for (const auto &[model, snapshot] : before) {
        EXPECT_TRUE(snapshotOf(model) == snapshot) << tool << " changed model " << model;
      }
    };
    // The results of the calls are ignored, since the damage may well make them fail; what counts
    // is the state they leave.
    const std::vector<std::pair<const char *, std::function<void()>>> tools = {
        {"check all", [] { mda_DbgCheckAllModels(MDA_DBG_SUMMARY); }},
        {"back pointers",
         [&] {
           for (const int model : models) mda_DbgCheckBackPtrs(0, model);
           mda_DbgCheckBackPtrs(MDA_ALL_MODELS, models[0]);
         }},
        {"check model",
         [&] {
           for (const int model : models) mda_DbgCheckModel(0, model);
         }},
        {"independent",
         [&] {
           for (const int model : models) mda_DbgCheckModelIndEntities(0, model, 2, "point");
         }},
        {"cache, locks, tolerances",
         [&] {
           for (const int model : models) {
             mda_DbgDumpCache(0, model);
             mda_DbgDumpLocks(0, model);
             mda_DbgDumpTols(0, model);
           }
         }},
        {"dump models",
         [&] {
           for (const int model : models) mda_DbgDumpModel(0, model);
         }},
        {"entities",
         [&] {
           for (const db_ptr entity : entities) {
             mda_DbgDumpDirEntry(0, entity);
             mda_DbgDumpEntity(0, entity);
             mda_DbgTraverseEntity(0, entity);
             mda_DbgCheckEntity(entity);
             mda__DbgCheckEntityDBlocks(0, entity);
           }
           mda_DbgDumpDirEntry(0, reserved);
           mda_DbgDumpEntity(0, reserved);
           mda_DbgCheckEntity(reserved);
         }},
    };
    for (const auto &[name, tool] : tools) {
      // Both streams are captured because the tools do not all print to the debug stream: the
      // independent entities were read from standard output above.
      stdoutOf([&] { debugOutputOf(tool); });
      takeErrors();
      expectUnchanged(name);
    }
    // The locks must go before the models do, or their destructors would unlock entities of models
    // already freed.
    held.clear();
    for (const int model : models) require(mda_FreeModel(0, model));
  }
}

using ToleranceDump = ModelTest;

TEST_F(ToleranceDump, LeavesACycleOfTheTolerancesInPlace) {
  for (const char *name : {"c", "a", "e", "b", "d"}) mda_SetTol2(model, name, 0.5);
  OtmTreeHdr *tree = mda__Model[model].tol_tree;
  const auto next = [tree] {
    const auto *tolerance = static_cast<const MdaTolerance *>(otm_CycleTree(0, tree));
    return tolerance ? std::string(tolerance->name) : std::string();
  };
  // Puts the tree's own cycle back to its start, so that the first call gives the lowest name,
  // though \"c\" was set first.
  tree->cycle = 0;
  EXPECT_EQ(next(), "a");
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpTols(0, model), 0); }),
            "a = 0.5\nb = 0.5\nc = 0.5\nd = 0.5\ne = 0.5\n\n\n");
  // After \"a\" and the dump, the cycle must go on with \"b\". A dump that walked the tree through
  // the same position without restoring it would break this sequence.
  for (const char *name : {"b", "c", "d", "e", ""}) EXPECT_EQ(next(), name);
}

}  // namespace
}  // namespace vyx::testkit
