// Start-up and shut-down: the one file that knows every module.

#include <algorithm>

#include <vyx/vyx.h>

#include "vyx/messages.h"

int32_t vyx__IntializeIdx = 0;

namespace {

using Step = int (*)(int options);

constexpr Step kStartUp[] = {
    hdb_Initialize, olm_Initialize, oqm_Initialize, osm_Initialize, otm_Initialize, dst_Initialize,
    ugn_Initialize, mpm_Initialize, ddf_Initialize, mda_Initialize, evm_Initialize, eam_Initialize,
    mth_Initialize, fmt_Initialize, cfg_Initialize, dof_Initialize, map_Initialize,
};

constexpr Step kShutDown[] = {
    map_Terminate, cfg_Terminate, ugn_Terminate, mda_Terminate, ddf_Terminate, mpm_Terminate,
};

}  // namespace

// Calls nest. The first one does the start-up, and a later one only raises the count.
int vyx_Initialize(int /*options*/) {
  if (vyx__IntializeIdx == 0) {
    // The table is emptied before the core messages go in, as the fill would wipe them out again.
    vyx_ResetElapsedTime(0);
    std::ranges::fill(vyx__Table, MpmMsgTable{});
    std::ranges::fill(vyx__SysFile, nullptr);
    vyx::installCoreMessages();
    for (const Step initialize : kStartUp) initialize(0);
  }
  ++vyx__IntializeIdx;
  return 0;
}

// After two calls of vyx_Initialize, the first call here only lowers the count from 2 to 1, and
// the second runs the steps. At 0 nothing happens, so the count cannot go negative.
int vyx_Terminate(int /*options*/) {
  if (vyx__IntializeIdx == 1) {
    for (const Step terminate : kShutDown) terminate(0);
  }
  if (vyx__IntializeIdx > 0) --vyx__IntializeIdx;
  return 0;
}
