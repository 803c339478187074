// Checks of whole models: back pointers, entities without parents, and locks.

#include "ddf/current.h"
#include "mda/debug/output.h"
#include "mda/entity/parents.h"
#include "mda/entity/traverse.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

/// Takes every model's back pointers away, so that others can be built, until the end of the scope.
class SetAsideParents : NonCopyable {
 public:
  SetAsideParents() {
    for (int number = 1; number <= MDA_MAX_MODELS; ++number) {
      if (MdaModelRec *model = findModel(number)) {
        saved_[number] = {true, model->want_backptrs, std::exchange(model->backptrs, nullptr)};
      }
    }
  }

  ~SetAsideParents() {
    for (int number = 1; number <= MDA_MAX_MODELS; ++number) {
      if (!saved_[number].in_use || !findModel(number)) continue;
      mda__FreeBackPtrs(0, number);
      mda__Model[number].want_backptrs = saved_[number].wanted;
      mda__Model[number].backptrs = saved_[number].table;
    }
  }

  /// Whether a model had back pointers of its own: one without records none, and has none to check.
  bool recorded(int number) const { return saved_[number].table != nullptr; }

  ParentList recordedParentsOf(db_ptr entity) const {
    const ScopedValue table(modelRecordOf(entity).backptrs, saved_[modelOf(entity)].table);
    return ParentList(entity);
  }

 private:
  struct Saved {
    bool in_use;
    uint8_t wanted;
    MdaAppData *table;
  };

  Saved saved_[MDA_MAX_MODELS + 1] = {};
};

/// Makes null each pair of equal parents in two lists.
void cancelMatches(std::span<db_ptr> actual, std::span<db_ptr> recorded) {
  for (db_ptr &parent : actual) {
    const auto match = std::ranges::find(recorded, parent);
    if (match != recorded.end()) parent = *match = MDA_NULL_PTR;
    // Lists in much the same order then take linear time.
    while (!recorded.empty() && recorded.front() == MDA_NULL_PTR) recorded = recorded.subspan(1);
  }
}

/// Prints how two lists of an entity's parents differ; false if they do not.
bool showDifferences(db_ptr entity, std::span<db_ptr> actual, std::span<db_ptr> recorded) {
  bool differ = false;
  const auto showOne = [&](db_ptr parent, const char *missed_call) {
    if (!std::exchange(differ, true)) {
      show("Inconsistencies in references to #%d:%lld:\n", modelOf(entity), numberOf(entity));
    }
    show("   %s was not called from parent #%d:%lld.\n", missed_call, modelOf(parent),
         numberOf(parent));
  };
  const auto showUnmatched = [&](std::span<db_ptr> parents, const char *missed_call) {
    for (const db_ptr parent : parents) {
      if (parent != MDA_NULL_PTR) showOne(parent, missed_call);
    }
  };
  // Matching marks parents as null, and no entity has the null parent: a null that is recorded is
  // damage, which no reference can match.
  const auto recorded_nulls = std::ranges::count(recorded, MDA_NULL_PTR);
  cancelMatches(actual, recorded);
  showUnmatched(actual, "mda_Add/ModifyPtr");
  showUnmatched(recorded, "mda_Delete/ModifyPtr");
  for (auto i = recorded_nulls; i > 0; --i) showOne(MDA_NULL_PTR, "mda_Delete/ModifyPtr");
  return differ;
}

/// The length of the free chain, as far as that stays in the directory and could be free of loops.
int64_t deletedCount(const MdaModelRec &model) {
  int64_t count = 0;
  for (int64_t number = model.free_chain;
       number > 0 && number < model.next_number && count < model.next_number - 1; ++count) {
    number = entryOf(model, number).Dloc;
  }
  return count;
}

void showSummary(int number) {
  const MdaModelRec &model = mda__Model[number];
  show("Checking model %d \"%s\" (%lld ents, %lld deleted, %d locked)\n", number,
       model.name[0] ? model.name : "*** Not Named ***", model.live_count, deletedCount(model),
       mda_DbgGetLockedCount(0, number));
}

const char *currentNameOf(int32_t tf) {
  const int tfi = ddf::currentTfi(tf);
  return tfi < 0 ? "" : ddf_GetTFIName(tfi);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_DbgCheckBackPtrs(int options, int model) {
  if (model == 0) return 0;
  if (!findModel(model) || !mda__Model[model].backptrs) {
    show("No backpointer information in model.\n");
    return 0;
  }

  const SetAsideParents set_aside;
  if (const int status = mda_SetBackPtrs(MDA_ALL_MODELS, model)) return status;

  bool differ = false;
  const auto compare = [&](db_ptr entity) {
    ParentList recorded = set_aside.recordedParentsOf(entity);
    if (recorded.error()) return recorded.error();
    ParentList actual(entity);
    if (actual.error()) return actual.error();
    differ |= showDifferences(entity, actual.all(), recorded.all());
    return 0;
  };
  for (int number = 1; number <= MDA_MAX_MODELS; ++number) {
    const bool chosen = findModel(number) && set_aside.recorded(number) &&
                        (options & MDA_ALL_MODELS || number == model);
    if (const int status = chosen ? forEachEntity(number, compare) : 0) return status;
  }
  return differ ? MDA_BAD_BACKPTRS : 0;
}

int mda_DbgCheckAllModels(int options) {
  if (options & MDA_DBG_SKIP) return 0;
  int first_failure = 0;
  for (int model = 1; model <= MDA_MAX_MODELS; ++model) {
    if (!findModel(model)) continue;
    if (options & MDA_DBG_SUMMARY) showSummary(model);
    const int status = mda_DbgCheckBackPtrs(0, model);
    if (!first_failure) first_failure = status;
  }
  return first_failure;
}

int mda_DbgCheckModelIndEntities(int /*options*/, int model, int verbosity, const char *type_name) {
  if (model == 0 || !type_name) return 0;
  mpm_Printf("Checking independent entities [type : %s] in model #%d ...\n", type_name, model);

  const bool any_type = std::string_view(type_name) == "all";
  const int32_t wanted_tf = any_type || !ddf__Current ? DDF_NO_TF : ddf_GetNameTF(type_name);
  int count = 0;
  const int status = forEachEntity(model, [&](db_ptr entity) {
    if ((!any_type && tfOf(entity) != wanted_tf) || findParents(entity)) return 0;
    ++count;
    if (verbosity > 1) {
      mpm_Printf("   %s %<PTR> (%<PTR2>) \n", currentNameOf(tfOf(entity)), entity, entity);
    }
    return 0;
  });
  if (!status) mpm_Printf("... totally %d independent entities.\n", count);
  return status;
}

int mda_DbgGetLockedCount(int /*options*/, int model) {
  if (!findModel(model)) return 0;
  int count = 0;
  forEachEntity(model, [&](db_ptr entity) {
    if (entryOf(entity).status & MDA_STATUS_RWLOCK) ++count;
    return 0;
  });
  return count;
}
