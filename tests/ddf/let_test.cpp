// Let programs against a plain interpreter of their own: random ones over counters at the limits of
// 32 bits, and those of a DDF file with each step's operator changed or the steps cut short.
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS choose the first seed and the number of programs.

#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

uint32_t fromEnvironment(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

using Counters = std::array<int32_t, 128>;

struct Outcome {
  int status = 0;
  int32_t value = 0;
  Counters counters{};

  bool operator==(const Outcome &) const = default;
};

/// Runs a program as the format defines it, in unsigned arithmetic where signed would overflow.
Outcome interpret(const DdfLetOp *program, const Counters &counters, int32_t untouched) {
  Outcome outcome{0, 0, counters};
  const auto operand = [&](int16_t word) { return word < 0 ? outcome.counters[-word] : word; };
  for (const DdfLetOp *step = program;; ++step) {
    const uint32_t a = static_cast<uint32_t>(operand(step->a));
    const uint32_t b = static_cast<uint32_t>(operand(step->b));
    uint32_t result = 0;
    switch (step->op) {
      case 'd': return outcome;
      case 'f': result = a + b; break;
      case 'g': result = a - b; break;
      case 'h': result = a * b; break;
      case 'i': {
        const auto dividend = static_cast<int32_t>(a);
        const auto divisor = static_cast<int32_t>(b);
        if (divisor == -1) {
          result = 0U - a;  // Also for the least number, which is its own negation.
        } else if (divisor != 0) {
          result = static_cast<uint32_t>(dividend / divisor);
        }
        break;
      }
      default: return {DDF_BAD_LET_OP, untouched, outcome.counters};
    }
    outcome.value = static_cast<int32_t>(result);
    outcome.counters[-step->dest] = outcome.value;
  }
}

Outcome compute(const DdfLetOp *program, const Counters &counters, int32_t untouched) {
  Outcome outcome{0, untouched, counters};
  ddf__Counters = outcome.counters.data();
  outcome.status = ddf__ComputeLet(program, &outcome.value);
  ddf__Counters = nullptr;
  return outcome;
}

class Let : public LibraryTest {};

TEST_F(Let, RandomProgramsComputeAsThePlainInterpreterDoes) {
  constexpr int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -65536, -32768,   -2, -1, 0, 1, 2,
                                   3,         32767,         65535,  INT32_MAX};
  constexpr char kOps[] = {'f', 'g', 'h', 'i'};
  const uint32_t first = fromEnvironment("VYX_RANDOM_SEED", 1);
  const uint32_t count = fromEnvironment("VYX_RANDOM_STEPS", 3000);
  std::mt19937 random(first);
  const auto below = [&](int bound) { return static_cast<int>(random() % bound); };
  for (uint32_t n = 0; n < count; ++n) {
    Counters counters;
    for (int32_t &counter : counters) {
      counter = below(2) ? kExtremes[below(std::size(kExtremes))] : static_cast<int32_t>(random());
    }
    // Operands read a few counters often, so that results feed later steps.
    const auto operand = [&]() -> int16_t {
      switch (below(4)) {
        case 0: return static_cast<int16_t>(-1 - below(4));
        case 1: return static_cast<int16_t>(-1 - below(127));
        case 2: return static_cast<int16_t>(below(2) ? 32767 : below(3));
        default: return static_cast<int16_t>(below(32768));
      }
    };
    std::vector<DdfLetOp> program(below(8));
    for (DdfLetOp &step : program) {
      step = {operand(), operand(), static_cast<int8_t>(-below(5)), kOps[below(4)]};
    }
    // Most programs end properly, some at an operator that no program has.
    program.push_back({0, 0, 0, below(8) ? 'd' : static_cast<char>(random())});
    if (program.back().op != 'd') program.push_back({0, 0, 0, 'd'});

    SCOPED_TRACE(testing::Message() << "program " << n << " of seed " << first);
    const Outcome expected = interpret(program.data(), counters, 0x13579BDF);
    EXPECT_EQ(compute(program.data(), counters, 0x13579BDF), expected);
  }
}

TEST_F(Let, TheLeastAndLargestNumbersWrap) {
  const struct {
    char op;
    int32_t a;
    int32_t b;
    int32_t result;
  } cases[] = {
      {'f', INT32_MAX, 1, INT32_MIN},
      {'f', INT32_MIN, -1, INT32_MAX},
      {'g', INT32_MIN, 1, INT32_MAX},
      {'g', 0, INT32_MIN, INT32_MIN},
      {'h', INT32_MIN, -1, INT32_MIN},
      {'h', 65536, 65536, 0},
      {'h', 46341, 46341, -2147479015},
      {'i', INT32_MIN, -1, INT32_MIN},
      {'i', INT32_MIN, 0, 0},
      {'i', -7, 2, -3},
      {'i', 7, -2, -3},
      {'i', INT32_MAX, INT32_MIN, 0},
      {'i', INT32_MIN, INT32_MIN, 1},
      {'g', INT32_MIN, INT32_MIN, 0},
  };
  for (const auto &[op, a, b, result] : cases) {
    Counters counters{};
    counters[1] = a;
    counters[127] = b;
    const DdfLetOp program[] = {{-1, -127, -2, op}, {0, 0, 0, 'd'}};
    const Outcome outcome = compute(program, counters, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.value, result) << op << " " << a << " " << b;
    EXPECT_EQ(outcome.counters[2], result);
  }
}

/// A type with two let fields, one after the other in the opcodes.
SchemaFile twoLets() {
  SchemaBuilder schema;
  schema.entity("lets", 1,
                {countField("n"), letField("a", (Expr("n") + 3) * "n"),
                 letField("b", Expr("a") / (Expr("n") - 2))});
  return schema.file();
}

class LetFile : public LibraryTest {
 protected:
  /// The outcome of each let field of a file that loads; nothing if it is refused.
  std::optional<std::vector<Outcome>> outcomes(const SchemaFile &file, int32_t n) {
    DdfRecord *ddf = nullptr;
    if (ddf_LoadDDF(0, dir.write("lets.ddf", file.bytes()).c_str(), &ddf) != 0) {
      EXPECT_THAT(takeErrors(), ElementsAre(DDF_READ_ERR));
      return std::nullopt;
    }
    keepDdf(ddf);
    Counters counters{};
    counters[-ddf->fld_data[0].dims[0].a] = n;
    std::vector<Outcome> results;
    for (const int record : {1, 2}) {
      const DdfLetOp *program = ddf->opcodes + ddf->fld_data[record].first_opcode;
      results.push_back(compute(program, counters, -5));
      EXPECT_EQ(results.back(), interpret(program, counters, -5)) << record;
      counters = results.back().counters;
    }
    return results;
  }
};

TEST_F(LetFile, ComputesEveryOperatorThatAStepMayHold) {
  const SchemaFile file = twoLets();
  const auto sound = outcomes(file, 7);
  ASSERT_TRUE(sound);
  EXPECT_EQ((*sound)[0].value, 70);
  EXPECT_EQ((*sound)[1].value, 14);
  EXPECT_EQ(outcomes(file, 2).value()[1].value, 0);

  const size_t steps = file.sections[3].data.size() / sizeof(DdfLetOp);
  ASSERT_EQ(file.sections[3].name, "opcodes");
  // Every byte in the first step, and those about the operators in every step.
  std::vector<int> all_bytes(256);
  std::iota(all_bytes.begin(), all_bytes.end(), 0);
  const std::vector<int> near_operators = {0,   'c', 'd', 'e', 'f', 'g',
                                           'h', 'i', 'j', 127, 128, 255};
  for (size_t step = 0; step < steps; ++step) {
    for (const int op : step == 0 ? all_bytes : near_operators) {
      SchemaFile changed = file;
      DdfLetOp &changed_step = changed.at<DdfLetOp>("opcodes", step);
      const bool was_end = changed_step.op == DDF_OP_END;
      changed_step.op = static_cast<char>(op);
      const bool arithmetic = op >= DDF_OP_ADD && op <= DDF_OP_DIVIDE;
      SCOPED_TRACE(testing::Message() << "step " << step << ", operator " << op);
      // An end that becomes arithmetic runs on into the next program, or beyond the last.
      const auto results = outcomes(changed, INT32_MIN);
      EXPECT_EQ(results.has_value(), !(was_end && arithmetic) || step + 1 < steps);
    }
  }
}

TEST_F(LetFile, RefusesStepsCutShort) {
  const SchemaFile file = twoLets();
  const size_t size = file.sections[3].data.size();
  for (size_t cut = 0; cut < size; ++cut) {
    SchemaFile changed = file;
    changed.section("opcodes").resize(cut);
    EXPECT_FALSE(outcomes(changed, 1).has_value()) << cut;
  }
  // A program that reaches a step of the next one is sound.
  SchemaFile joined = file;
  std::vector<char> &steps = joined.section("opcodes");
  const size_t first_end = steps.size() / sizeof(DdfLetOp) - 4;
  ASSERT_EQ(joined.at<DdfLetOp>("opcodes", first_end).op, DDF_OP_END);
  joined.at<DdfLetOp>("opcodes", first_end).op = DDF_OP_ADD;
  EXPECT_TRUE(outcomes(joined, 1).has_value());
}

}  // namespace
}  // namespace vyx::testkit
