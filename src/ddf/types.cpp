// Queries about the current DDF as a whole and its entity types.

#include <span>

#include <vyx/ddf.h>
#include <vyx/dst.h>

#include "mpm/report.h"
#include "support/ascii.h"
#include "support/compare.h"
#include "support/text.h"

DdfRecord *ddf__Current = nullptr;
DdfRecord *ddf__TempDDF = nullptr;
int32_t ddf__SavedTF = DDF_NO_TF;
int32_t ddf__SavedTFI = 0;
int16_t ddf__NoMatchLvl = 0;

namespace vyx::ddf {
namespace {

constexpr size_t kMaxNameLength = 191;
constexpr int kMaskBits = 32;

/// The index at which `compare`, given an index, answers 0, or -1. The order of the probes decides
/// which of several equal entries is found.
template <typename Compare>
int search(int count, Compare compare) {
  for (int64_t low = 0, high = int64_t{count} - 1; low <= high;) {
    const int probe = static_cast<int>((low + high) >> 1);
    const int order = compare(probe);
    if (order == 0) return probe;
    if (order < 0) {
      high = probe - 1;
    } else {
      low = probe + 1;
    }
  }
  return -1;
}

}  // namespace
}  // namespace vyx::ddf

using namespace vyx;
using namespace vyx::ddf;

int ddf_FindTF(const int32_t *tfs, int count, int32_t tf) {
  return search(count, [&](int index) { return threeWay(tf, tfs[index]); });
}

int ddf_MakeFieldNum(const char *name, int32_t *number) {
  const DdfRecord &ddf = *ddf__Current;
  const int found =
      search(ddf.n_fld_names, [&](int index) { return std::strcmp(name, ddf.fld_names[index]); });
  if (found < 0) return DDF_NO_MATCH;
  *number = found;
  return 0;
}

int32_t ddf_GetNameTF(const char *name) {
  const std::string_view key = std::string_view(name).substr(0, kMaxNameLength);
  for (int tfi = 0; tfi < ddf__Current->n_entities; ++tfi) {
    if (std::ranges::equal(key, std::string_view(ddf_GetTFIName(tfi)), {}, ascii::toLower)) {
      return ddf__Current->typeforms[tfi];
    }
  }
  return DDF_NO_TF;
}

int ddf_ExpandForms(int type, int32_t *count, int32_t **tfs) {
  *count = 0;
  *tfs = nullptr;
  const std::span all(ddf__Current->typeforms, ddf__Current->n_entities);
  const auto type_of = [](int32_t tf) -> int { return DDF_TF_TYPE(tf); };
  const std::span forms(std::ranges::lower_bound(all, type, {}, type_of),
                        std::ranges::upper_bound(all, type, {}, type_of));
  if (forms.empty()) return 0;

  auto copy = allocateArray<int32_t>(forms.size());
  if (!copy) return fail(DDF_MALLOC_ERR);
  std::ranges::copy(forms, copy.get());
  *count = static_cast<int32_t>(forms.size());
  *tfs = copy.release();
  return 0;
}

int ddf_GetFieldAttrDesc(int mask, char **text) {
  Text names;
  const char *separator = "";
  for (int bit = 0; bit < std::min(ddf__Current->n_attrs, kMaskBits); ++bit) {
    if (mask >> bit & 1) {
      names.append(std::exchange(separator, ",")).append(ddf__Current->attr_names[bit]);
    }
  }
  Owned<char[]> copy = names.copy();
  if (!copy) return DST_NOMEMORY;
  *text = copy.release();
  return 0;
}
