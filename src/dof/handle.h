// The state of an open paged file.
#pragma once

#include <span>

#include <vyx/dof.h>

#include "dof/free_list.h"
#include "mpm/report.h"
#include "support/memory.h"

namespace vyx::dof {

/// The number in an empty buffer.
constexpr int64_t kNoPage = -1;

/// The counters wrap.
struct Statistics {
  uint32_t read_requests;
  uint32_t write_requests;
  uint32_t physical_reads;
  uint32_t physical_writes;
  uint32_t page_requests;  // Also the clock of the replacement rule.
  uint32_t page_hits;
  uint32_t allocations;
  uint32_t frees;
  float bytes_requested;
};

}  // namespace vyx::dof

struct DofFile {
  bool has(int any_of_flags) const { return flags & any_of_flags; }

  /// Reports a failure that names the file. The report may itself read this file, if it is the
  /// message table, so the cache must be in order first.
  int fail(int code) const { return vyx::fail(code, path.get()); }

  std::span<DofPage> pages() const { return {buffers.get(), static_cast<size_t>(buffer_count)}; }

  /// A partial last page counts.
  int64_t pageCount() const { return size / page_size + (size % page_size != 0); }

  int descriptor = -1;
  int flags = 0;
  int buffer_count = 0;
  int page_size = 0;
  int64_t size = 0;        // Bytes of the file's pages on disk.
  int64_t end = 0;         // Where the allocated area ends, which may be beyond them.
  int64_t claimed = 0;     // Where the zeros end that lie on disk for the growth, if beyond size.
  bool appending = false;  // Mostly written at its end: see growTo().
  const std::byte *view = nullptr;  // Of the first view_size bytes on disk, for readAhead().
  int64_t view_size = 0;
  int64_t view_tried = 0;  // The size of the file when a view was last made, or tried.
  vyx::Owned<DofPage[]> buffers;
  vyx::Owned<std::byte[]> buffer_bytes;
  DofPage *recent = nullptr;  // The buffer last asked for, where a search looks first.
  vyx::Owned<char[]> path;
  vyx::dof::FreeList free_list;
  vyx::dof::Statistics stats = {};
};
