// The table of registered modules, and the search for a message by its name.

#include <string_view>

#include <vyx/core.h>

#include "mpm/report.h"

// Indexed by module number. A slot without a prefix is unregistered, and the search passes over
// it.
MpmMsgTable vyx__Table[VYX_MAX_MODULES];
int32_t vyx__Index = 0;

int vyx_GetMsgDefine(const char *name, int32_t *code) {
  if (!name) return vyx::fail(VYX_BAD_MSG_NAME, "NULL");
  const std::string_view full_name = name;
  const size_t underscore = full_name.find('_');
  // A name without an underscore fails here too, as npos is neither 3 nor 4.
  if (underscore != 3 && underscore != 4) return vyx::fail(VYX_BAD_MSG_NAME, name);

  for (const MpmMsgTable &table : vyx__Table) {
    if (!table.prefix || table.prefix != full_name.substr(0, underscore)) continue;
    for (int i = 0; i < table.count; ++i) {
      if (table.defs[i].name == full_name.substr(underscore + 1)) {
        // For "VYX_BAD_MSG_NAME" in module 0 the match is at i = 4, which gives code 5.
        if (code) *code = table.module << 16 | (i + 1);
        return 0;
      }
    }
  }
  return VYX_NO_MATCH;
}
