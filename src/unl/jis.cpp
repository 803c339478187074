// The JIS tables and their lookups, and the arithmetic between JIS X 0208 and Shift_JIS.

#include <vyx/mpm.h>
#include <vyx/unl.h>

#include "support/memory.h"
#include "unl/jis_data.h"
#include "unl/messages.h"

static_assert(sizeof(UnlUniJis) == 4);

uint16_t *unl_Jis208 = nullptr;
uint16_t *unl_Jis212 = nullptr;
UnlUniJis *unl_Unicode = nullptr;

namespace vyx::unl {
namespace {

// Shift_JIS puts two rows behind each lead byte, the odd one first. Its lead bytes step over the
// single-byte katakana, and its trail bytes over DEL.
constexpr int kLeadBaseBelowKatakana = 0x70;
constexpr int kLeadBaseAboveKatakana = 0xB0;
constexpr int kTrailOffsetBelowDel = 0x1F;
constexpr int kTrailOffsetAboveDel = 0x20;
constexpr int kTrailOffsetOfEvenRow = 0x7E;

constexpr int kFirstKatakana = 0xA0;
constexpr int kFirstRowAboveKatakana = 0x5F;
constexpr int kDel = 0x7F;

/// The bytes are added, not masked, and an invalid code may make the sum wrap.
int joinBytes(int high, int low) {
  return high < 0 || low < 0 ? 0 : static_cast<int>(int64_t{high} * 256 + low);
}

/// A failed set-up leaves the tables that it could allocate empty, so one is not enough.
bool haveTables() { return unl_Jis208 && unl_Jis212 && unl_Unicode; }

void reportIndex(int32_t row, int32_t column) {
  mpm__IssueError(MPM_ALTINDEX, UNL_INVALID_INDEX_ERR, MPM_ERROR, row, column);
}

}  // namespace
}  // namespace vyx::unl

using namespace vyx;
using namespace vyx::unl;

int unl_Initialize(int options) {
  unl_Terminate(options);
  installMessages();
  unl_Jis208 = allocateArray<uint16_t>(UNL_JIS208_ROWS * UNL_JIS_COLUMNS).release();
  unl_Jis212 = allocateArray<uint16_t>(UNL_JIS212_ROWS * UNL_JIS_COLUMNS).release();
  unl_Unicode = allocateArray<UnlUniJis>(UNL_UNICODE_ENTRIES).release();
  if (!haveTables()) return UNL_MALLOC_ERR;

  unl__Init208();
  unl__Init212();
  unl__InitUniTable();
  return 0;
}

int unl_Terminate(int /*options*/) {
  std::free(std::exchange(unl_Jis208, nullptr));
  std::free(std::exchange(unl_Jis212, nullptr));
  std::free(std::exchange(unl_Unicode, nullptr));
  return 0;
}

int unl__JisToRowCol(int code, int32_t *row, int32_t *column) {
  // Counted from 1 at first, so that a cell byte of 0x20 gives column -1 of its own row.
  const int64_t from_one = int64_t{code} - (kFirstJisByte - 1) * 0x101;
  *row = static_cast<int32_t>(from_one >> 8) - 1;
  *column = static_cast<int32_t>(from_one & 0xFF) - 1;
  return *row < 0 || *column < 0 ? UNL_INVALID_INDEX_ERR : 0;
}

int unl__UniToRowCol(int code_point, int32_t *row, int32_t *column) {
  *row = code_point >> 8;
  *column = code_point & 0xFF;
  return *row < 0 ? UNL_INVALID_INDEX_ERR : 0;
}

int unl_JisToUnicode(int set, int code) {
  int32_t row, column;
  if (unl__JisToRowCol(code, &row, &column) == 0) {
    if (set != UNL_JIS208 && set != UNL_JIS212) return 0;
    const uint16_t *table = set == UNL_JIS208 ? unl_Jis208 : unl_Jis212;
    const int rows = set == UNL_JIS208 ? UNL_JIS208_ROWS : UNL_JIS212_ROWS;
    if (haveTables() && row < rows && column < UNL_JIS_COLUMNS) {
      return table[row * UNL_JIS_COLUMNS + column];
    }
  }
  reportIndex(row, column);
  return 0;
}

uint32_t unl_UnicodeToJis(int /*options*/, int code_point) {
  int32_t row, column;
  if (unl__UniToRowCol(code_point, &row, &column) != 0 || code_point >= UNL_UNICODE_ENTRIES ||
      !haveTables()) {
    reportIndex(row, column);
    return UNL_INVALID_ENTRY;
  }
  return load<uint32_t>(&unl_Unicode[code_point]);
}

int unl_JisToShift(int code) {
  const int row = code >> 8;
  const int cell = code & 0xFF;
  const int base = row < kFirstRowAboveKatakana ? kLeadBaseBelowKatakana : kLeadBaseAboveKatakana;
  int offset = kTrailOffsetOfEvenRow;
  if (row & 1) {
    offset = cell + kTrailOffsetBelowDel < kDel ? kTrailOffsetBelowDel : kTrailOffsetAboveDel;
  }
  return joinBytes(((row + 1) >> 1) + base, cell + offset);
}

int unl_ShiftToJis(int code) {
  const int lead = code >> 8;
  const int trail = code & 0xFF;
  const int base = lead < kFirstKatakana ? kLeadBaseBelowKatakana : kLeadBaseAboveKatakana;
  const int even_row = (lead - base) * 2;
  if (trail >= kFirstJisByte + kTrailOffsetOfEvenRow) {
    return joinBytes(even_row, trail - kTrailOffsetOfEvenRow);
  }
  const int offset = trail > kDel ? kTrailOffsetAboveDel : kTrailOffsetBelowDel;
  return joinBytes(even_row - 1, trail - offset);
}
