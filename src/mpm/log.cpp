// The log, which gets a copy of every line that the message system outputs.

#include <utility>

#include <vyx/ugn.h>

#include "mpm/report.h"

FILE *mpm__Stream = nullptr;

using namespace vyx;

int mpm_OpenLog(int options, const char *path) {
  mpm_CloseLog(options);
  mpm__Stream = ugn_Fopen(path, "wt");
  if (!mpm__Stream) return fail(MPM_OPENERROR, path);
  std::setvbuf(mpm__Stream, nullptr, _IONBF, 0);
  return 0;
}

int mpm_CloseLog(int /*options*/) {
  FILE *log = std::exchange(mpm__Stream, nullptr);
  if (!log) return 0;
  const bool complete = !std::ferror(log);  // Output has no status, so only this can tell.
  return std::fclose(log) == 0 && complete ? 0 : fail(MPM_CLOSEERROR);
}
