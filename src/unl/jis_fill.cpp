// Filling the three tables. Each filler copies one run of JIS codes from the constant mappings.

#include <vyx/unl.h>

#include "unl/jis_data.h"

namespace vyx::unl {
namespace {

struct CharacterSet {
  const JisRow *rows;
  char name;
};

constexpr CharacterSet kSet208 = {kJis208, UNL_SET_JIS208};
constexpr CharacterSet kSet212 = {kJis212, UNL_SET_JIS212};

/// The place of a valid code in its table.
constexpr int cellOf(int code) {
  return ((code >> 8) - kFirstJisByte) * UNL_JIS_COLUMNS + (code & 0xFF) - kFirstJisByte;
}

constexpr uint16_t codeOf(int cell) {
  return static_cast<uint16_t>((kFirstJisByte + cell / UNL_JIS_COLUMNS) << 8 |
                               (kFirstJisByte + cell % UNL_JIS_COLUMNS));
}

/// Calls `visit(cell, code_point)` for each character from code `first` to code `last`.
template <typename Visit>
void forEachCharacter(const CharacterSet &set, int first, int last, Visit visit) {
  for (int cell = cellOf(first); cell <= cellOf(last); ++cell) {
    const uint16_t code_point = set.rows[cell / UNL_JIS_COLUMNS][cell % UNL_JIS_COLUMNS];
    if (code_point != 0) visit(cell, code_point);
  }
}

void fillCells(uint16_t *table, const CharacterSet &set, int first, int last) {
  forEachCharacter(set, first, last,
                   [&](int cell, uint16_t code_point) { table[cell] = code_point; });
}

void fillEntries(const CharacterSet &set, int first, int last) {
  forEachCharacter(set, first, last, [&](int cell, uint16_t code_point) {
    unl_Unicode[code_point].code = codeOf(cell);
    unl_Unicode[code_point].set = set.name;
  });
}

void unl__Init208Part1() { fillCells(unl_Jis208, kSet208, 0x2121, 0x6026); }
void unl__Init208Part2() { fillCells(unl_Jis208, kSet208, 0x6027, 0x7426); }

void unl__Init212Part1() { fillCells(unl_Jis212, kSet212, 0x222F, 0x6242); }
void unl__Init212Part2() { fillCells(unl_Jis212, kSet212, 0x6243, 0x6D63); }

// JIS X 0212 and then JIS X 0208, in runs of 2600 characters.
void unl__InitUniTablePart1() { fillEntries(kSet212, 0x222F, 0x486E); }
void unl__InitUniTablePart2() { fillEntries(kSet212, 0x486F, 0x644E); }
void unl__InitUniTablePart3() {
  fillEntries(kSet212, 0x644F, 0x6D63);
  fillEntries(kSet208, 0x2121, 0x3C71);
}
void unl__InitUniTablePart4() { fillEntries(kSet208, 0x3C72, 0x587C); }
void unl__InitUniTablePart5() { fillEntries(kSet208, 0x587D, 0x7426); }

}  // namespace
}  // namespace vyx::unl

using namespace vyx::unl;

void unl__Init208() {
  unl__Init208Part1();
  unl__Init208Part2();
}

void unl__Init212() {
  unl__Init212Part1();
  unl__Init212Part2();
}

void unl__InitUniTable() {
  unl__InitUniTablePart1();
  unl__InitUniTablePart2();
  unl__InitUniTablePart3();
  unl__InitUniTablePart4();
  unl__InitUniTablePart5();
}
