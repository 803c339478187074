// Runs a scenario again and again, failing its n-th operation for n = 1, 2, 3 ...
//
// A scenario prepares what it needs, calls beginFaults(), and then expects of every call that it
// either reports a failure or gives the right result.
#pragma once

#include <functional>

#include "testkit/library_test.h"
#include "tests/faults/injection.h"

namespace vyx::testkit {

class Sweep : public testing::Test {
 protected:
  /// For each kind of fault, runs a scenario until it no longer gets as far as the fault, and
  /// prints how many runs did. Each run has the library started afresh, and must leave no memory,
  /// open file or temporary file behind. The first run that goes wrong ends the test.
  void sweep(const std::function<void()> &scenario);

  TempDir dir;

  /// For a scenario in which even the shut-down meets faults, and so cannot delete its files.
  bool may_leave_temporary_files = false;

 private:
  void run(const std::function<void()> &scenario);

  TempDir temporary_files_;
};

/// Expects that `path` holds `bytes` and that nothing else is beside it, but for a new file whose
/// removal the faults prevented.
void expectAloneWith(const std::string &path, std::string_view bytes);

/// Whether a call succeeded. A failure without a fault fails the test.
bool succeeds(int status);
bool succeeds(const void *result);

/// Makes a call whose failure changes nothing. If it fails, the faults end and it must then
/// succeed.
#define INSIST(call)                            \
  ASSERT_TRUE(::vyx::testkit::succeeds(call) || \
              (::vyx::testkit::endFaults(), ::vyx::testkit::succeeds(call)))

}  // namespace vyx::testkit
