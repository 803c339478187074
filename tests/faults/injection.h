// Makes the library's allocations and file operations fail.
#pragma once

namespace vyx::testkit {

/// What happens at the n-th operation that it applies to.
enum class Fault {
  kAllocation,      ///< That allocation fails.
  kAllocations,     ///< So do all later ones.
  kFileOperation,   ///< That open, read, write, close, query or removal fails. A write is torn.
  kFileOperations,  ///< So do all later ones.
  kFullDisk,        ///< Half of that write to a file's end fits, and then no file can grow.
  kShortTransfers,  ///< From that read or write on, each is interrupted or moves only a part.
};

/// Chooses the fault of the next run. With `n` at 0 there is none.
void planFault(Fault fault, int n);

/// Starts counting operations. What a scenario does before this never fails.
void beginFaults();

/// Memory is to be had again, and the disk is sound and has room.
void endFaults();

/// Whether the run has reached its n-th operation.
bool faultWasMet();

/// Whether the library has had a reason to fail, which a short transfer is not.
bool mayFail();

/// How many files the library has open.
int openFiles();

/// Whether the run has made the removal of a file fail.
bool aRemovalFailed();

}  // namespace vyx::testkit
