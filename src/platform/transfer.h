// The loop that makes a complete transfer out of the system's partial ones.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vyx::platform {

/// Repeats `step(bytes done so far)` until `count` bytes have moved or a step moves none. Gives
/// the bytes moved, or -1.
template <typename Step>
int64_t transfer(size_t count, Step step) {
  size_t done = 0;
  while (done < count) {
    const int64_t moved = step(done);
    if (moved == 0) break;
    if (moved > 0) done += moved;
    if (moved < 0 && errno != EINTR) return -1;
  }
  return static_cast<int64_t>(done);
}

/// transfer(), where stopping short is a failure.
template <typename Step>
int64_t transferAll(size_t count, Step step) {
  const int64_t done = transfer(count, step);
  if (done < 0 || static_cast<size_t>(done) == count) return done;
  errno = ENOSPC;
  return -1;
}

}  // namespace vyx::platform
