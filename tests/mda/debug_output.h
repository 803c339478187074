// Catching what the checks, the dumps and the editor print.
#pragma once

#include <functional>
#include <string>

#include "testkit/model_test.h"

namespace vyx::testkit {

/// What an action writes to the debug stream, with LF for line ends. Messages are not wrapped.
inline std::string debugOutputOf(const std::function<void()> &action) {
  const TempDir dir;
  const std::string path = dir.path("debug.txt");
  mpm__LineWidth = 0;
  mda__DbgFile = std::fopen(path.c_str(), "wb");
  action();
  std::fclose(std::exchange(mda__DbgFile, stdout));
  return readFile(path);
}

inline MdaMBlockHdr &blockOf(void *data) { return static_cast<MdaMBlockHdr *>(data)[-1]; }

}  // namespace vyx::testkit
