// The directives that report on the messages issued, a model, and an entity's origin.

#include <algorithm>
#include <numeric>

#include "ddf/current.h"
#include "fmt/directive.h"
#include "mda/entity/lock.h"
#include "mda/entity/origin.h"

namespace vyx::fmt {
namespace {

constexpr std::string_view kStepSchemas[] = {"AUTOMOTIVE_DESIGN_CC1", "AUTOMOTIVE_DESIGN_CC2",
                                             "CONFIG_CONTROL_DESIGN"};

/// A directive may run in the middle of a traversal, when the current DDF is not the current
/// model's. Only lookups in the current one may refill its cache.
int lookUp(const DdfRecord &ddf, int32_t tf) {
  return &ddf == ddf__Current ? ddf::currentTfi(tf) : ddf::tfiIn(ddf, tf);
}

MpmErrorCount *nextErrorCount() {
  mpm__ErrorCountPtr =
      mpm__ErrorTree ? static_cast<MpmErrorCount *>(otm_CycleTree(0, mpm__ErrorTree)) : nullptr;
  return mpm__ErrorCountPtr;
}

void appendErrorCount(MpmDirective *directive, MpmErrorCount count) {
  append(directive, FMT_ERRORTOTAL, count.total);
  append(directive, FMT_ERRORTERM);
  mpm_GetMessage(MPM_RAWTEXT, count.code, &directive->result);
  append(directive, FMT_ERRORTERM);
}

void appendNamedOrigin(MpmDirective *directive, int code, const char *description, db_ptr origin) {
  const mda::EntityLock lock(origin);
  if (!lock) return;
  Text name;
  mda::appendSourceText(name, lock.image());
  if (name.ok()) append(directive, code, description, name.c_str());
}

void appendOrigin(MpmDirective *directive, const DdfRecord &ddf, int32_t tf, db_ptr origin) {
  const int tfi = lookUp(ddf, tf);
  if (tfi < 0) return;
  const std::string_view format = ddf.name;
  if (format == "iges") {
    if (const auto number = mda::readSourceNumber(origin)) {
      append(directive, FMT_IGES_ORIG, tf, ddf.ent_descs[tfi], *number);
    }
  } else if (format == "dxfi") {
    appendNamedOrigin(directive, FMT_DXFI_ORIG, ddf.ent_descs[tfi], origin);
  } else if (format == "vdaf") {
    appendNamedOrigin(directive, FMT_VDAF_ORIG, ddf.ent_descs[tfi], origin);
  } else if (std::ranges::count(kStepSchemas, format)) {
    if (const auto number = mda::readSourceNumber(origin)) {
      append(directive, FMT_STEP_ORIG, ddf.ent_names[tfi], *number);
    }
  } else {
    append(directive, FMT_MDA_ORIG, ddf.ent_names[tfi], origin);
  }
}

}  // namespace
}  // namespace vyx::fmt

using namespace vyx;
using namespace vyx::fmt;

int fmt__GetErrorSummary(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  const auto &levels = mpm__ErrorLevelCount;
  if (std::accumulate(levels, levels + MPM_LEVELS, int64_t{0}) == 0) {
    return append(directive, FMT_NOERROR);
  }
  while (const MpmErrorCount *count = nextErrorCount()) {
    if (count->total > 0) appendErrorCount(directive, *count);
  }
  return append(directive, FMT_ERRORSUMMARY, levels[0], levels[1], levels[2], levels[3], levels[4]);
}

int fmt__GetModelList(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  const MdaModelRec *model = mda::findModel(mda__CurModelNum);
  if (!model) return append(directive, FMT_NOMODEL);
  append(directive, FMT_ENTITYHEADER);
  const DdfRecord &ddf = *model->ddf;
  int64_t total = 0;
  for (int tfi = 0; tfi < ddf.n_entities; ++tfi) {
    if (const int32_t count = model->entity_lists->count[tfi]; count > 0) {
      append(directive, FMT_ENTITYCOUNT, ddf.ent_names[lookUp(ddf, ddf.typeforms[tfi])], count);
      total += count;
    }
  }
  return append(directive, FMT_ENTITYTOTAL, static_cast<int>(total));
}

int fmt__GetOrig(int /*options*/, MpmDirective *directive, va_list *args) {
  db_ptr origin = MDA_NULL_PTR;
  if (mda_ReadOrigDbptr(0, va_arg(*args, db_ptr), &origin) != 0) return 0;
  const MdaDirEntry *entry = mda::findEntry(origin);
  if (!entry) return 0;
  const int32_t tf = entry->tf;
  const DdfRecord &ddf = *mda::modelRecordOf(origin).ddf;

  // Going back to a model brings its DDF, which is not the caller's if that had switched it.
  const ScopeExit keep_ddf([previous = ddf__Current] {
    if (previous && previous != ddf__Current) ddf::makeCurrent(previous);
  });
  const mda::ScopedModel scope(mda::modelOf(origin));
  appendOrigin(directive, ddf, tf, origin);
  return 0;
}
