// Random schemas written by the builder, loaded, and asked about, against what was declared.
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS choose the first seed and the number of schemas.

#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <set>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

// The fallback applies only when the variable is unset. Text that does not begin with a number is
// read as 0.
uint32_t fromEnvironment(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

/// What a field was declared to be, for the queries to be checked against.
struct Declared {
  std::string name;
  int type = 0;
  // Kept as an int but used as a 16-bit key, which is how checkDefault() reads it.
  int key = 0;
  // Order matters, because a value may occur twice and the first text is the one a query returns.
  std::vector<std::pair<int32_t, std::string>> values;
};

/// A let expression and its value, computed in 32-bit arithmetic that wraps.
struct Formula {
  Expr expr;
  // Within the 32-bit range, since literals are small and apply() wraps its results; the wider
  // type only saves conversions on the way in.
  int64_t value;
};

// Keeps the low 32 bits: INT32_MIN - 1 is -2147483649 and becomes 2147483647.
int32_t wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Models what ddf__ComputeLet should produce. Working in 64 bits avoids signed overflow, and
// INT32_MIN / -1 gives 2147483648, which wraps back to INT32_MIN. The default case is division,
// where a zero divisor gives 0.
int32_t apply(char op, int32_t a, int32_t b) {
  switch (op) {
    case DDF_OP_ADD: return wrapped(int64_t{a} + b);
    case DDF_OP_SUBTRACT: return wrapped(int64_t{a} - b);
    case DDF_OP_MULTIPLY: return wrapped(int64_t{a} * b);
    default: return b == 0 ? 0 : wrapped(int64_t{a} / b);
  }
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // The bound must be positive. The sequence of std::mt19937 is fixed by the standard, and taking
  // a remainder adds no dependence on a library's distribution classes.
  int below(int bound) { return static_cast<int>(random_() % static_cast<uint32_t>(bound)); }

  std::string name(size_t longest) {
    // Between 1 and `longest` lower-case letters. Lower case matters for type names, since
    // ddf_GetNameTF does not find one that contains capitals.
    std::string text(1 + below(static_cast<int>(longest)), 'a');
    for (char &c : text) c = static_cast<char>('a' + below(26));
    return text;
  }

  /// An expression over the counters, of at most `depth` operators and `budget` steps in all.
  Formula formula(const std::map<std::string, int32_t> &counters, int depth, int &budget) {
    // A leaf ends the recursion when the depth or the budget is used up, and otherwise one time in
    // three.
    if (depth == 0 || budget == 0 || below(3) == 0) {
      if (!counters.empty() && below(2)) {
        auto it = counters.begin();
        // The enclosing test for an empty map also keeps the bound of below() above 0.
        std::advance(it, below(static_cast<int>(counters.size())));
        return {Expr(it->first.c_str()), it->second};
      }
      const int literal = below(4) == 0 ? 0x7FFF : below(40);
      return {Expr(literal), literal};
    }
    // The step is paid for before the operands are made. Both draw on the same remaining budget
    // through the reference, so the total stays within it.
    --budget;
    constexpr char kOps[] = {DDF_OP_ADD, DDF_OP_SUBTRACT, DDF_OP_MULTIPLY, DDF_OP_DIVIDE};
    const char op = kOps[below(4)];
    // Separate statements fix the order of the two calls, and with it the numbers each operand
    // draws.
    Formula a = formula(counters, depth - 1, budget);
    Formula b = formula(counters, depth - 1, budget);
    const int32_t value = apply(op, static_cast<int32_t>(a.value), static_cast<int32_t>(b.value));
    return {Expr(op, a.expr, b.expr), value};
  }

  std::mt19937 random_;
};

struct Schema {
  SchemaBuilder builder;
  struct Type {
    int32_t tf = 0;
    std::string name;
    std::vector<Declared> fields;
    // Doubles as the set of names that later let expressions may use.
    std::map<std::string, int32_t> counter_values;  ///< Of count and let fields, by name.
  };
  std::vector<Type> types;
};

Schema randomSchema(Generator &random) {
  Schema schema;
  // The set iterates in ascending order, so schema.types[i] matches entry i of the loaded typeform
  // table.
  std::set<int32_t> tfs;
  const int n_types = 1 + random.below(6);
  while (std::ssize(tfs) < n_types) {
    // Five types with five forms each make 25 combinations, enough for at most 6 distinct ones, so
    // the loop ends.
    tfs.insert(DDF_MAKE_TF(random.below(5) - 2, random.below(3) == 0 ? -1 : random.below(4)));
  }
  for (const int32_t tf : tfs) {
    Schema::Type type;
    type.tf = tf;
    // The number at the end keeps names distinct. After up to 191 letters it can also push a name
    // past the length that ddf_GetNameTF can find.
    type.name = random.name(random.below(4) == 0 ? 191 : 12) + std::to_string(tf);
    std::vector<FieldDecl> decls;
    int budget = 100;  // Steps, which each take a counter of their own.
    const int n_fields = random.below(4) == 0 ? 200 : random.below(12);
    for (int i = 0; i < n_fields; ++i) {
      // The running number makes the field names distinct, and the letters behind it keep f1 from
      // merging into f12.
      const std::string field_name =
          std::string("f").append(std::to_string(i)).append(random.name(random.below(8) ? 6 : 300));
      const int kind = random.below(9);
      Declared declared;
      declared.name = field_name;
      if (kind <= 3) {
        constexpr int kTypes[] = {DDF_TYPE_SHORT, DDF_TYPE_INT, DDF_TYPE_CHAR, DDF_TYPE_DOUBLE};
        declared.type = kTypes[kind];
        // A double gets only 0 or 50 to 54, the keys that checkDefault() can translate; other
        // types get the full range of a 16-bit key.
        declared.key = declared.type == DDF_TYPE_DOUBLE
                           ? (random.below(2) ? 0 : 50 + random.below(5))
                           : random.below(65536) - 32768;
        if (random.below(3) == 0)
          declared.values = {{random.below(9), std::string("v").append(field_name)}, {3, "three"}};
        decls.push_back(
            FieldDecl(declared.type, field_name).byDefault(declared.key).values(declared.values));
      } else if (kind == 4 && budget > 1) {
        declared.type = DDF_TYPE_COUNT;
        // Values close to INT32_MIN make later formulas wrap.
        type.counter_values[field_name] =
            random.below(3) == 0 ? INT32_MIN + random.below(3) : random.below(1000) - 500;
        decls.push_back(countField(field_name));
        --budget;
      } else if (kind == 5 && budget > 1) {
        declared.type = DDF_TYPE_LET;
        Formula formula = random.formula(type.counter_values, 1 + random.below(8), budget);
        // No step is left for the field itself, so it is dropped before being declared or
        // recorded. A budget of 0 also rules out further counters in this type.
        if (budget == 0) continue;
        --budget;  // A lone operand takes a step of its own.
        decls.push_back(letField(field_name, formula.expr));
        // Recorded only after its own formula was made, so a let field refers to earlier counters
        // and never to itself.
        type.counter_values[field_name] = wrapped(formula.value);
      } else if (kind == 6) {
        declared.type = DDF_TYPE_FSTRING;
        decls.push_back(fstringField(field_name, 1 + random.below(40)));
      } else if (kind == 7) {
        declared.type = DDF_TYPE_STRUCT;
        // The members are not recorded in type.fields, so only the structure itself is asked
        // about.
        decls.push_back(structField(field_name, {intField("a").byDefault(3), doubleField("b")}));
      } else {
        // Besides its own kind, this branch takes count and let fields once the budget has fallen
        // to 1 or less.
        declared.type = DDF_TYPE_VSTRING;
        decls.push_back(vstringField(field_name));
      }
      type.fields.push_back(declared);
    }
    schema.builder.entity(type.name, tf, decls, std::string("about ").append(type.name));
    schema.types.push_back(type);
  }
  return schema;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// Compares all 8 bytes, so the filler 0xEE must survive wherever the field's type is narrower than
// that. Let and structure fields write nothing and leave the whole filler in place.
void checkDefault(const DdfField &field, const Declared &declared) {
  std::array<unsigned char, 8> bytes;
  bytes.fill(0xEE);
  ddf_GetFieldDefault(&field, bytes.data());
  std::array<unsigned char, 8> expected;
  expected.fill(0xEE);
  const int16_t key = static_cast<int16_t>(declared.key);
  switch (declared.type) {
    case DDF_TYPE_SHORT: std::memcpy(expected.data(), &key, 2); break;
    case DDF_TYPE_INT: {
      // The key is sign-extended: -2 becomes four bytes of -2, not 65534.
      const int32_t value = key;
      std::memcpy(expected.data(), &value, 4);
      break;
    }
    case DDF_TYPE_CHAR: expected[0] = static_cast<unsigned char>(key & 0xFF); break;
    case DDF_TYPE_DOUBLE: {
      const double values[] = {0, 1, std::numbers::pi, std::numbers::pi / 2, std::numbers::pi / 4};
      // Keys 50 to 54 index the table directly, so 52 picks values[2], pi.
      const double value = key == 0 ? 0.0 : values[key - 50];
      std::memcpy(expected.data(), &value, 8);
      break;
    }
    case DDF_TYPE_COUNT: std::memset(expected.data(), 0, 4); break;
    case DDF_TYPE_FSTRING: expected[0] = 0; break;
    case DDF_TYPE_VSTRING: std::memset(expected.data(), 0, 8); break;
    default: break;
  }
  EXPECT_EQ(bytes, expected) << declared.name;
}

class RoundTrip : public LibraryTest {};

TEST_F(RoundTrip, RandomSchemasReadBackAndAnswerAsDeclared) {
  const uint32_t first = fromEnvironment("VYX_RANDOM_SEED", 1);
  const uint32_t count = fromEnvironment("VYX_RANDOM_STEPS", 40);
  // Each schema depends on its own seed alone. A failure at seed 17 can be repeated by setting the
  // first seed to 17 and the number of schemas to 1.
  for (uint32_t seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Generator random(seed);
    const Schema schema = randomSchema(random);
    const SchemaFile file = schema.builder.file();
    DdfRecord *const ddf = loadDdf(file.bytes());
    ddf__Current = ddf;
    // The cache may still hold a typeform and index from the previous schema. If the same typeform
    // occurred again, its old index would be applied to the new table.
    ddf__SavedTF = DDF_NO_TF;

    ASSERT_EQ(ddf->n_entities, std::ssize(schema.types));
    // The cast is needed because section() is not const; the bytes are only read.
    const auto &records = const_cast<SchemaFile &>(file).section("fld_data");
    // The loader must hand the field records over exactly as they stand in the file.
    EXPECT_EQ(std::memcmp(ddf->fld_data, records.data(), records.size()), 0);
    for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
      const Schema::Type &type = schema.types[tfi];
      EXPECT_EQ(ddf->typeforms[tfi], type.tf);
      EXPECT_STREQ(ddf->ent_names[tfi], type.name.c_str());
      EXPECT_EQ(ddf->ent_descs[tfi], std::string("about ").append(type.name));
      // Asks in capitals to test the folding of case. Names over 191 characters are not found,
      // because the argument is cut and then differs from the stored name.
      EXPECT_EQ(ddf_GetNameTF(upper(type.name).c_str()),
                type.name.size() <= 191 ? type.tf : DDF_NO_TF);

      int32_t n_forms = 0;
      int32_t *forms = nullptr;
      ASSERT_EQ(ddf_ExpandForms(DDF_TF_TYPE(type.tf), &n_forms, &forms), 0);
      std::vector<int32_t> expected_forms;
      for (const auto &other : schema.types) {
        // Collected in table order, which is the order the query must return, so the vectors are
        // compared without sorting.
        if (DDF_TF_TYPE(other.tf) == DDF_TF_TYPE(type.tf)) expected_forms.push_back(other.tf);
      }
      EXPECT_EQ(std::vector<int32_t>(forms, forms + n_forms), expected_forms);
      vyx_Free(0, forms);

      for (const Declared &declared : type.fields) {
        DdfField *by_name = nullptr;
        ASSERT_EQ(ddf_GetFieldFromName(declared.name.c_str(), type.tf, &by_name), 0)
            << declared.name;
        EXPECT_EQ(by_name->type, declared.type);
        int32_t number = -1;
        ASSERT_EQ(ddf_MakeFieldNum(declared.name.c_str(), &number), 0);
        EXPECT_EQ(number, by_name->name_index);
        EXPECT_STREQ(ddf->fld_names[number], declared.name.c_str());
        DdfField *by_tfi = nullptr;
        ASSERT_EQ(ddf_FindTFIField(tfi, declared.name.c_str(), &by_tfi), 0);
        // Both lookups must lead to the same record in memory, not just to equal contents.
        EXPECT_EQ(by_tfi, by_name);
        checkDefault(*by_name, declared);
        for (const auto &[value, text] : declared.values) {
          const char *found = ddf_GetFieldVdescVal(by_name, value);
          // A random value can be 3 as well, followed by the fixed entry for 3. Both rounds then
          // expect the first text, so the expectation is searched for and not taken from the loop.
          const auto first_match =
              std::ranges::find(declared.values, value, &std::pair<int32_t, std::string>::first);
          EXPECT_STREQ(found, first_match->second.c_str());
        }
        // The declared values run from 0 to 8, so 12345 cannot have a text.
        EXPECT_EQ(ddf_GetFieldVdescVal(by_name, 12345), nullptr);
      }

      // The counters as a traversal would leave them: each count field's value, then each let
      // program in the order of its fields.
      std::array<int32_t, 128> counters{};
      ddf__Counters = counters.data();
      // One pass is enough, because a formula uses only counters of fields declared before it.
      for (const Declared &declared : type.fields) {
        DdfField *field = nullptr;
        ASSERT_EQ(ddf_GetFieldFromName(declared.name.c_str(), type.tf, &field), 0);
        if (field->type == DDF_TYPE_COUNT) {
          // The record stores its counter as a negative number, so counter 5 appears as -5. at()
          // throws if the number falls outside the 128 entries.
          counters.at(-field->dims[0].a) = type.counter_values.at(declared.name);
        } else if (field->type == DDF_TYPE_LET) {
          int32_t value = 0;
          ASSERT_EQ(ddf__ComputeLet(ddf->opcodes + field->first_opcode, &value), 0);
          EXPECT_EQ(value, type.counter_values.at(declared.name)) << declared.name;
          // The value must also be left in the field's own counter, where later let programs look
          // for it.
          EXPECT_EQ(counters.at(-field->dims[0].a), value);
        }
      }
      // The array ends with this round of the loop, so the global is cleared first.
      ddf__Counters = nullptr;
    }
    ddf__Current = nullptr;
  }
}

}  // namespace
}  // namespace vyx::testkit
