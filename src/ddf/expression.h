// The operators of dimensions and let programs.
#pragma once

#include <vyx/ddf.h>

namespace vyx::ddf {

/// Whether an operator combines two operands.
constexpr bool isArithmetic(char op) { return op >= DDF_OP_ADD && op <= DDF_OP_DIVIDE; }

/// The lowest operand that a dimension reads, which is negative if it reads a counter.
inline int lowestOperand(const DdfDimExpr &dimension) {
  if (isArithmetic(dimension.op)) return dimension.a < dimension.b ? dimension.a : dimension.b;
  return dimension.op == DDF_OP_VALUE ? dimension.a : 0;
}

}  // namespace vyx::ddf
