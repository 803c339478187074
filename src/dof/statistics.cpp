// The report of what a paged file was asked for and what that cost.

#include "dof/handle.h"
#include "support/format.h"

namespace vyx::dof {
namespace {

constexpr size_t kRuleWidth = 64;
constexpr size_t kWideRuleWidth = 79;

void printRule(char c, size_t width = kRuleWidth) {
  print(stdout, "%s\n", Text().append(c, width).c_str());
}

// Gives 0 for a zero count, so that a file never asked for a page or a block shows 0 instead of a
// NaN.
float quotient(float sum, uint32_t count) { return count ? sum / static_cast<float>(count) : 0; }

void printTransfers(const DofFile &file) {
  const Statistics &stats = file.stats;
  printRule('=');
  print(stdout,
        "Page Buffer Stats:\n"
        "  buffer  buffer    read   write   total    phsy    phsy   total\n"
        "   count    size   rqsts   rqsts   rqsts   reads  writes     r/w\n");
  printRule('-');
  // The totals are added in 32 bits, so they wrap as the counters do.
  print(stdout, "%8d%8d%8u%8u%8u%8u%8u%8u\n", file.buffer_count, file.page_size,
        stats.read_requests, stats.write_requests, stats.read_requests + stats.write_requests,
        stats.physical_reads, stats.physical_writes, stats.physical_reads + stats.physical_writes);
}

void printPages(const DofFile &file) {
  const Statistics &stats = file.stats;
  printRule('=');
  print(stdout,
        "    page    page     hit    file\n"
        "   rqsts    hits   ratio    size\n");
  printRule('-');
  // The ratio is a percentage: 30 hits in 40 requests print 75.00. The size is in whole pages, so
  // 5000 bytes in pages of 4096 print 8192.
  print(stdout, "%8u%8u  %6.2f%8lld\n", stats.page_requests, stats.page_hits,
        quotient(static_cast<float>(stats.page_hits), stats.page_requests) * 100,
        file.pageCount() * file.page_size);
}

void printBlocks(const DofFile &file) {
  const Statistics &stats = file.stats;
  printRule('=');
  print(stdout,
        "Free List Stats:\n"
        "   alloc    free     avg  free\n"
        "   rqsts   rqsts    size  blocks\n");
  printRule('-', kWideRuleWidth);
  printRule('-', kWideRuleWidth);
  // The average is per allocation, while the last column is the number of slots free now.
  print(stdout, "Totals: %8u%8u  %6.1f  %8d\n", stats.allocations, stats.frees,
        quotient(stats.bytes_requested, stats.allocations), file.free_list.count());
}

}  // namespace
}  // namespace vyx::dof

using namespace vyx;
using namespace vyx::dof;

// dof_Close() calls this before it flushes, so the figures leave out what closing writes. The path
// must be set, as it is after a successful open.
void dof_DbgDumpStats(DofFile *file) {
  print(stdout, "\n\nStatistics for file %s:\n", file->path.get());
  printTransfers(*file);
  printPages(*file);
  if (file->has(DOF_FREELIST)) printBlocks(*file);
}
