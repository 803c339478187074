// The small services of module 0: clocks, memory, stream slots and the reserved entry points.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include <vyx/core.h>

#include "support/clock.h"

int32_t vyx__ProcessTime = 0;
int64_t vyx__ClockTime = 0;
FILE *vyx__SysFile[VYX_MAX_FILES];

namespace {

int unsupported(int result) {
  errno = -1;
  return result;
}

}  // namespace

int vyx_ResetElapsedTime(int /*options*/) {
  vyx__ProcessTime = static_cast<int32_t>(vyx::processorMilliseconds());
  vyx__ClockTime = std::time(nullptr);
  return 0;
}

int vyx_Free(int /*options*/, void *memory) {
  std::free(memory);
  return 0;
}

int vyx__GetFile(FILE *stream) {
  const auto *slot = std::ranges::find(vyx__SysFile, stream);
  return slot == std::end(vyx__SysFile) ? -1 : static_cast<int>(slot - vyx__SysFile);
}

int vyx__AllocateFile(FILE *stream) {
  const int slot = vyx__GetFile(nullptr);
  if (slot >= 0) {
    vyx__SysFile[slot] = stream;
  } else if (stream) {
    std::fclose(stream);
  }
  return slot;
}

int vyx_SysOpen(const char * /*path*/, int /*flags*/, int /*mode*/) { return unsupported(-1); }
int vyx_SysClose(int /*handle*/) { return unsupported(-1); }
int vyx_SysRead(int /*handle*/, void * /*buffer*/, int /*count*/) { return unsupported(0); }
int vyx_SysWrite(int /*handle*/, const void * /*buffer*/, int /*count*/) { return unsupported(0); }
int vyx_SysLseek(int /*handle*/, int /*offset*/, int /*origin*/) { return unsupported(-1); }
int vyx_SysFstat(int /*handle*/, void * /*status*/) { return unsupported(-1); }
