// The module's start-up and shut-down.

#include <vyx/ugn.h>

#include "ugn/internal.h"

using namespace vyx::ugn;

int ugn_Initialize(int /*options*/) {
  installMessages();
  startEnvironment();
  startTempFiles();
  return 0;
}

int ugn_Terminate(int /*options*/) {
  endEnvironment();
  endTempFiles();
  return 0;
}
