// Evaluates dimensions and let programs over the counters.

#include "ddf/expression.h"

#include <algorithm>

#include "ddf/field.h"
#include "support/memory.h"

int32_t *ddf__Counters = nullptr;

namespace vyx::ddf {
namespace {

/// No array is this long, and its product with an element's size still fits in 64 bits.
constexpr int64_t kSaturatedCount = int64_t{1} << 40;

int64_t valueOf(int operand) {
  if (operand >= 0) return operand;
  return ddf__Counters ? ddf__Counters[-operand] : 0;
}

int64_t combine(char op, int first, int second) {
  const int64_t a = valueOf(first);
  const int64_t b = valueOf(second);
  switch (op) {
    case DDF_OP_ADD: return a + b;
    case DDF_OP_SUBTRACT: return a - b;
    case DDF_OP_MULTIPLY: return a * b;
    default: return b != 0 ? a / b : 0;
  }
}

int64_t saturatedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kSaturatedCount
                                                : std::min(product, kSaturatedCount);
}

}  // namespace

std::optional<int64_t> evaluate(const DdfDimExpr &dimension) {
  if (dimension.op == DDF_OP_VALUE) return valueOf(dimension.a);
  if (!isArithmetic(dimension.op)) return std::nullopt;
  return combine(dimension.op, dimension.a, dimension.b);
}

int64_t declaredCount(const DdfField &field) {
  const int rank = rankOf(field);
  if (field.flags & DDF_FLAG_FIXED && rank == 1) return field.dims[0].a;
  int64_t count = 1;
  for (int i = 0; i < rank; ++i) {
    const int64_t extent = evaluate(field.dims[i]).value_or(1);
    if (extent < 0) return std::max(extent, -kSaturatedCount);
    count = saturatedProduct(count, extent);
  }
  return count;
}

}  // namespace vyx::ddf

using namespace vyx::ddf;

int ddf__ComputeLet(const DdfLetOp *program, int32_t *value) {
  int32_t result = 0;
  for (const DdfLetOp *step = program; step->op != DDF_OP_END; ++step) {
    if (!isArithmetic(step->op)) return DDF_BAD_LET_OP;
    result = static_cast<int32_t>(combine(step->op, step->a, step->b));
    ddf__Counters[-step->dest] = result;
  }
  // A let field need not be aligned.
  vyx::store(value, result);
  return 0;
}
