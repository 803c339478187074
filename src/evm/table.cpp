// Tables of validation checks: lookups, settings, merges and copies.

#include <algorithm>
#include <span>

#include <vyx/core.h>
#include <vyx/evm.h>

#include "mpm/report.h"
#include "support/memory.h"

static_assert(sizeof(EvmCheck) == 12 && sizeof(EvmCheckInfo) == 24);

namespace vyx::evm {
namespace {

std::span<EvmCheck> checksOf(const EvmCheckTable &table) {
  return {table.checks, static_cast<size_t>(std::max(table.count, 0))};
}

int reportMissing(int code) {
  return mpm__IssueError(0, EVM_CHECK_NOT_FOUND, MPM_WARNING, mpm_GetMsgName(code));
}

/// The pool entry that holds a check's value; empty if it has none.
std::span<std::byte> valueOf(const EvmCheckTable &table, const EvmCheck &check) {
  const auto entry = [&](auto *pool) {
    return std::as_writable_bytes(std::span(pool + check.value_index, 1));
  };
  switch (check.kind) {
    case EVM_VALUE_INT: return entry(table.ints);
    case EVM_VALUE_DOUBLE: return entry(table.doubles);
    case EVM_VALUE_TEXT: return entry(table.texts);
    default: return {};
  }
}

int setByte(const EvmCheckTable *table, int code, uint8_t EvmCheck::*field, int value) {
  EvmCheck *check = evm__FindCheck(table, code);
  if (!check) return reportMissing(code);
  check->*field = static_cast<uint8_t>(value);
  return 0;
}

/// Replaces an owned text with a copy of another. Either may be null. False if memory ran out.
bool assignText(char *&target, const char *source) {
  if (target == source) return true;
  auto copy = source ? duplicate(source) : nullptr;
  if (source && !copy) return false;
  std::free(std::exchange(target, copy.release()));
  return true;
}

/// False, with nothing changed, if memory ran out.
bool mergeCheck(EvmCheckTable &target, EvmCheck &to, const EvmCheckTable &source,
                const EvmCheck &from) {
  if (to.kind == from.kind) {
    if (to.kind != EVM_VALUE_TEXT) {
      std::ranges::copy(valueOf(source, from), valueOf(target, to).begin());
    } else if (!assignText(target.texts[to.value_index], source.texts[from.value_index])) {
      return false;
    }
  }
  if (to.aux_index > 0 && from.aux_index > 0) {
    target.doubles[to.aux_index] = source.doubles[from.aux_index];
  }
  to.type = from.type;
  to.fix = from.fix;
  to.severity = from.severity;
  return true;
}

/// A malloc copy of an array, all zero if there is none; null if memory ran out.
template <typename T>
T *copyArray(const T *array, size_t count) {
  auto copy = allocateArray<T>(count);
  if (copy && array) std::copy_n(array, count, copy.get());
  return copy.release();
}

/// Gives `copy` arrays and texts of its own. False if memory ran out before it had them all.
bool copyContents(const EvmCheckTable &source, EvmCheckTable &copy) {
  const size_t count = checksOf(source).size();
  copy.checks = copyArray(source.checks, count);
  copy.ints = copyArray(source.ints, count);
  copy.doubles = copyArray(source.doubles, count);
  copy.texts = source.texts ? allocateArray<char *>(count).release() : nullptr;
  if (!copy.checks || !copy.ints || !copy.doubles) return false;
  if (!copy.texts) return !source.texts;

  for (size_t i = 0; i < count; ++i) {
    if (!assignText(copy.texts[i], source.texts[i])) return false;
  }
  return true;
}

void freeContents(const EvmCheckTable &table) {
  for (int32_t i = 0; table.texts && i < table.count; ++i) std::free(table.texts[i]);
  std::free(table.texts);
  std::free(table.doubles);
  std::free(table.ints);
  std::free(table.checks);
}

}  // namespace
}  // namespace vyx::evm

using namespace vyx;
using namespace vyx::evm;

int evm_InitializeTable(int /*options*/, EvmCheckTable *table) {
  std::ranges::sort(checksOf(*table), {}, &EvmCheck::code);
  return 0;
}

EvmCheck *evm__FindCheck(const EvmCheckTable *table, int code) {
  // A count below 0 is an empty table here as in every other function, and INT32_MIN has no
  // predecessor.
  for (int low = 0, high = static_cast<int>(checksOf(*table).size()) - 1; low <= high;) {
    const int middle = low + (high - low) / 2;
    EvmCheck &check = table->checks[middle];
    if (code == check.code) return &check;
    if (code < check.code) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

int evm_GetCheck(const EvmCheckTable *table, int code, EvmCheckInfo *info) {
  const EvmCheck *check = evm__FindCheck(table, code);
  if (!check) return reportMissing(code);

  info->code = check->code;
  info->type = check->type;
  info->fix = check->fix;
  info->severity = check->severity;
  std::ranges::copy(valueOf(*table, *check), byteAt(&info->value));
  info->aux =
      check->aux_index == EVM_DEFAULT_AUX ? table->default_aux : table->doubles[check->aux_index];
  return 0;
}

int evm_SetType(EvmCheckTable *table, int code, int value) {
  return setByte(table, code, &EvmCheck::type, value);
}

int evm_SetFix(EvmCheckTable *table, int code, int value) {
  return setByte(table, code, &EvmCheck::fix, value);
}

int evm_SetSeverity(EvmCheckTable *table, int code, int value) {
  return setByte(table, code, &EvmCheck::severity, value);
}

int evm_SetDefault(EvmCheckTable *table, int code, const void *value) {
  const EvmCheck *check = evm__FindCheck(table, code);
  if (!check) return reportMissing(code);
  const std::span<std::byte> entry = valueOf(*table, *check);
  if (!entry.empty()) std::memmove(entry.data(), value, entry.size());
  return 0;
}

int evm_MergeTable(int /*options*/, EvmCheckTable *target, const EvmCheckTable *source) {
  for (const EvmCheck &from : checksOf(*source)) {
    EvmCheck *to = evm__FindCheck(target, from.code);
    if (!to) return reportMissing(from.code);
    if (!mergeCheck(*target, *to, *source, from)) return fail(VYX_EXC_MEMORY);
  }
  return 0;
}

int evm_CopyTable(int /*options*/, const EvmCheckTable *source, EvmCheckTable *target) {
  EvmCheckTable copy = *source;
  if (!copyContents(*source, copy)) {
    freeContents(copy);
    *target = {};
    return fail(VYX_EXC_MEMORY);
  }
  *target = copy;
  return 0;
}

int evm_DeleteTable(int /*options*/, EvmCheckTable *table) {
  freeContents(*table);
  std::free(table);
  return 0;
}
