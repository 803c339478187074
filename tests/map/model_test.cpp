// Random definitions, enablings, clearings, mapping files and dumps of one table, checked after
// every step against a plain model of what each DTF has enabled.
//
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.

#include <cstdlib>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

/// One operation as the model has it.
struct Op {
  std::string name;
  // Position, counted from 1, of the operation that takes the output; 0 where the chain ends,
  // MAP_NEXT_CONDITIONAL for a conditional.
  int32_t next;
  uint32_t options;
  int32_t model;
  std::vector<std::pair<int32_t, int32_t>> params;  ///< Codes and values, all of type long.

  bool operator==(const Op &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Op &op) {
  out << op.name << ">" << op.next << " o" << op.options << " m" << op.model;
  for (const auto &[id, value] : op.params) out << " " << id << "=" << value;
  return out;
}

/// A definition as the model has it.
struct Def {
  int32_t source = 0;
  DdfDtf target = {nullptr, DDF_NO_TF};
  bool chainable = false;
  bool conditional = false;
  // The definition's own name comes first: a list L of A and a conditional C with alternatives X
  // and Y has {L, A, C, X, Y}. A size of 1 therefore marks a single mapping.
  std::vector<std::string> names;  ///< The flattened names; just its own for a single mapping.
};

/// The arguments of one enabling.
struct Args {
  uint32_t options = 0;
  int32_t model = 0;
  std::vector<std::pair<int32_t, int32_t>> params;
};

class Model : public MapTest {
 protected:
  friend class Steps;

  /// The operations of each DTF, entries without any among them.
  std::map<int32_t, std::vector<Op>> actual() const {
    std::map<int32_t, std::vector<Op>> result;
    table->enabled->cycle = 0;
    while (const auto *entry = static_cast<MapDtfEntry *>(otm_CycleTree(0, table->enabled))) {
      EXPECT_EQ(entry->dtf.ddf, cad);
      // Indexing creates the key even when the entry has no operations, so an empty entry differs
      // from a missing one when compared with enabled.
      std::vector<Op> &ops = result[entry->dtf.tf];
      for (int position = 1; position <= entry->operations->count; ++position) {
        const auto *op = static_cast<MapOperation *>(olm_GetObject(0, entry->operations, position));
        Op seen = {op->definition->name, op->next, op->options, op->model, {}};
        for (int i = 0; i < op->param_count; ++i) {
          EXPECT_EQ(op->params[i].type, MAP_LONG);
          seen.params.emplace_back(op->params[i].id, op->params[i].value.integer);
        }
        ops.push_back(seen);
      }
    }
    return result;
  }

  /// The TFs that a source stands for.
  static std::vector<int32_t> formsOf(int32_t tf) {
    // The order matters: enable() and clear() stop at the first form that fails, and the forms
    // before it stay changed.
    if (tf == kAnyArc) return {kArc, kCircle};
    return {tf};
  }

  bool feeds(const Def &from, const Def &to) const {
    // The type codes must be equal, so a mapping to kArc does not feed one whose source is
    // kAnyArc.
    return from.chainable && from.target.ddf == cad && from.target.tf == to.source;
  }

  /// What enabling a definition for one DTF appends, as the rules say, after re-linking.
  void enableOne(int32_t tf, const std::string &name, const Args &args) {
    std::vector<Op> &ops = enabled[tf];
    const int32_t n = static_cast<int32_t>(ops.size());
    // An operation that ended its chain with this type, or with the wildcard type, now leads on to
    // the first new one: with two operations present, next becomes 3. Its output is no longer
    // final, so COMMIT and the model are dropped, but its parameters stay. Lists and conditionals
    // have no target schema and are passed over.
    for (Op &op : ops) {
      const Def &def = defs.at(op.name);
      if (op.next != 0 || def.target.ddf != cad) continue;
      if (def.target.tf != tf && def.target.tf != DDF_ANY_TF) continue;
      op.next = n + 1;
      op.options = 0;
      op.model = 0;
    }
    const Def &whole = defs.at(name);
    const auto entries = static_cast<int32_t>(whole.names.size());
    // The conditional whose alternatives are being appended, as the index of its last entry.
    int32_t open_last = -1;
    for (int32_t i = 0; i < entries; ++i) {
      const Def &def = defs.at(whole.names[i]);
      // i counts from 0 and positions from 1, so the entry itself lands at n + i + 1 and its
      // follower one further on.
      int32_t next = n + i + 2;
      if (def.conditional) {
        next = MAP_NEXT_CONDITIONAL;
        // For {L, C, X, Y, B}, C is at index 1 with three names, so the last alternative is at 1 +
        // 3 - 1 = 3.
        open_last = i + static_cast<int32_t>(def.names.size()) - 1;
      } else if (i <= open_last) {
        // An alternative, a single mapping: its outputs go past the conditional.
        const int32_t follower = open_last + 1;
        // In a list {L, C, X, Y, B} with n = 0, X and Y each lead to position 5, where B stands,
        // if they feed B, and end the chain otherwise.
        next =
            follower < entries && feeds(def, defs.at(whole.names[follower])) ? n + follower + 1 : 0;
      }
      if (i == entries - 1) next = 0;
      const bool final = next == 0;
      // Parameters go to every entry, but COMMIT and the model only to those whose output is
      // final.
      ops.push_back(
          {whole.names[i], next, final ? args.options : 0, final ? args.model : 0, args.params});
    }
  }

  std::map<std::string, Def> defs;
  std::map<int32_t, std::vector<Op>> enabled;
};

/// A random step, carried out on the table and on the model.
class Steps {
 public:
  Steps(Model &test, uint64_t seed) : test_(test), random_(seed) {}

  void run(int steps) {
    // Stops at the first difference, since later steps would only build on a table and a model
    // that have parted.
    for (int step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
      const std::string done = one();
      EXPECT_EQ(test_.actual(), test_.enabled) << "step " << step << ": " << done;
      takeErrors();
    }
  }

 private:
  // The vector must not be empty, and must outlive the reference that is returned.
  template <typename T>
  const T &pick(const std::vector<T> &from) {
    return from[random_() % from.size()];
  }

  std::string newName() {
    static const char *const kPieces[] = {"a", "b", " ", ",", "=", "improved", "\xC3\xA9"};
    std::string name;
    // The pieces bring in separators and non-ASCII bytes but no digits or quotation marks. The
    // serial number therefore keeps names distinct, and a name can be put in either kind of quotes
    // as it is.
    for (size_t n = 1 + random_() % 3; n > 0; --n) name += kPieces[random_() % std::size(kPieces)];
    return name + std::to_string(serial_++);
  }

  std::vector<std::string> namesWhere(bool (*wanted)(const Def &)) const {
    std::vector<std::string> names;
    for (const auto &[name, def] : test_.defs) {
      if (wanted(def)) names.push_back(name);
    }
    return names;
  }

  std::string one() {
    // About half of the steps enable something. Case 8 renews the table once in twenty times,
    // which comes to about 5 times in 1000 steps.
    switch (random_() % 10) {
      case 0: return defineSingle();
      case 1: return defineList();
      case 2: return defineConditional();
      case 3:
      case 4:
      case 5: return enable();
      case 6: return clear();
      case 7: return dump();
      case 8: return random_() % 20 == 0 ? renew() : enable();
      default: return test_.defs.empty() ? defineSingle() : enable();
    }
  }

  /// Frees the table with all that it holds, and starts an empty one.
  std::string renew() {
    EXPECT_EQ(map_DeleteTable(0, test_.table), 0);
    EXPECT_EQ(map_CreateTable(0, &test_.table), 0);
    test_.info.table = test_.table;
    test_.defs.clear();
    test_.enabled.clear();
    return "renew";
  }

  std::string defineSingle() {
    static const int32_t kSources[] = {kPoint, kLine, kArc, kCircle, kAnyArc};
    static const int32_t kTargets[] = {kPoint, kLine, kArc, kCircle, DDF_ANY_TF, kNode};
    const std::string name = newName();
    Def def;
    def.source = kSources[random_() % std::size(kSources)];
    const int32_t to = kTargets[random_() % std::size(kTargets)];
    def.target = {to == kNode ? test_.mesh : test_.cad, to};
    const int options = random_() % 4 ? MAP_GENERAL : 0;
    def.chainable = options & MAP_GENERAL && to != DDF_ANY_TF;
    def.names = {name};
    EXPECT_EQ(map_DefineMapping(options, test_.table, name.c_str(), test_.cad, def.source,
                                def.target.ddf, to, map__GenericIgnore),
              0);
    test_.defs[name] = def;
    return "define " + name;
  }

  /// A list of single mappings and of conditionals of single mappings, each of which but the last
  /// is chainable.
  std::string defineList() {
    const auto singles = namesWhere([](const Def &def) { return def.names.size() == 1; });
    const auto parts = namesWhere(
        [](const Def &def) { return def.names.size() == 1 || (def.conditional && def.chainable); });
    if (singles.empty()) return defineSingle();
    std::vector<std::string> components;
    std::string text;
    for (size_t n = 1 + random_() % 3; n > 0; --n) {
      const std::string &name = components.empty() || random_() % 2 ? pick(parts) : pick(singles);
      components.push_back(name);
      text += random_() % 2 ? "\"" + name + "\" " : "'" + name + "',";
    }
    Def def;
    def.source = test_.defs.at(components.front()).source;
    def.names = {newName()};
    bool listable = true;
    for (size_t i = 0; i < components.size(); ++i) {
      const Def &component = test_.defs.at(components[i]);
      for (const std::string &entry : component.names) def.names.push_back(entry);
      // Only the last component, or the one before a last single mapping, may be unchainable.
      const bool last_two =
          i + 1 == components.size() ||
          (i + 2 == components.size() && test_.defs.at(components.back()).names.size() == 1);
      // With single mappings A, B and D, an unchainable B is accepted and an unchainable A is not;
      // were D a conditional, B would have to be chainable too.
      if (!component.chainable && !last_two) listable = false;
    }
    def.chainable = test_.defs.at(components.back()).chainable;
    const int status =
        map_DefineMappingList(MAP_STRARGS, test_.table, def.names[0].c_str(), text.c_str());
    EXPECT_EQ(status, listable ? 0 : MAP_NOT_LISTABLE) << text;
    // A refused list leaves no definition behind, so the model must not learn of it.
    if (status == 0) test_.defs[def.names[0]] = def;
    return "list " + def.names[0] + " = " + text;
  }

  /// A conditional of single mappings of one source.
  std::string defineConditional() {
    const auto singles = namesWhere([](const Def &def) { return def.names.size() == 1; });
    if (singles.empty()) return defineSingle();
    const Def &first = test_.defs.at(pick(singles));
    std::vector<std::string> alternatives;
    for (const auto &[name, def] : test_.defs) {
      if (def.names.size() == 1 && def.source == first.source && random_() % 2) {
        alternatives.push_back(name);
      }
    }
    // The random choice may have left out every candidate, the picked one included.
    if (alternatives.empty()) return defineSingle();
    Def def;
    def.source = first.source;
    def.conditional = true;
    def.names = {newName()};
    std::string text;
    const Def *end = &test_.defs.at(alternatives.front());
    for (const std::string &name : alternatives) {
      def.names.push_back(name);
      text += "\"" + name + "\"";
      // Names are distinct, so end survives only with a single alternative: X alone keeps it,
      // while X and Y set it to null at Y. Every single mapping has a target schema, so that alone
      // decides chainable.
      if (&test_.defs.at(name) != end) end = nullptr;
    }
    def.chainable = end && end->target.ddf;
    EXPECT_EQ(map_DefineConditionalMapping(MAP_STRARGS, test_.table, def.names[0].c_str(),
                                           test_.cad, def.source, map__GenericIgnore, text.c_str()),
              0);
    test_.defs[def.names[0]] = def;
    return "conditional " + def.names[0] + " = " + text;
  }

  /// Arguments as a text, and as the model has them. Some are refused.
  std::pair<std::string, Args> arguments(bool &valid) {
    // Each is refused for a reason of its own: a message that is no parameter, a model that does
    // not exist, a keyword in lower case, a missing value.
    static const char *const kBroken[] = {"PARAM APP_SPARE 1", "MODEL 'nowhere'", "commit",
                                          "PARAM APP_COUNT"};
    Args args;
    std::string text;
    valid = random_() % 8 != 0;
    for (size_t n = random_() % 4; n > 0; --n) {
      switch (random_() % 3) {
        case 0: {
          const auto value = static_cast<int32_t>(random_() % 2000) - 1000;
          text += " PARAM APP_COUNT " + std::to_string(value);
          args.params.emplace_back(kCount, value);
          break;
        }
        case 1:
          text += ", COMMIT";
          args.options = MAP_COMMIT;
          break;
        default:
          const bool to_source = random_() % 2;
          text += to_source ? " MODEL 'source'" : " MODEL 'target'";
          args.model = to_source ? test_.source : test_.target;
      }
    }
    if (!valid) text += std::string(" ") + kBroken[random_() % std::size(kBroken)];
    return {text, args};
  }

  std::string enable() {
    if (test_.defs.empty()) return defineSingle();
    std::vector<std::string> names;
    for (const auto &[name, def] : test_.defs) names.push_back(name);
    const std::string &name = pick(names);
    const Def &def = test_.defs.at(name);
    bool valid = true;
    const auto [text, args] = arguments(valid);
    const bool replace = random_() % 5 == 0;
    const bool from_file = !replace && random_() % 3 == 0;

    int expected = 0;
    for (const int32_t tf : Model::formsOf(def.source)) {
      if (replace) {
        // Replacing needs an entry to replace, form by form. If kAnyArc finds kArc enabled but not
        // kCircle, kArc has been replaced by the time the error comes.
        if (!test_.enabled.contains(tf)) {
          expected = MAP_INTERNAL_ERR;
          break;
        }
        test_.enabled.erase(tf);
      }
      test_.enabled[tf];  // The entry comes before the arguments are read.
      // Refused arguments still leave their mark: the first form has an entry, emptied if this is
      // a replacement, and a second form is not reached.
      if (!valid) {
        expected = MAP_PARSE_ERR;
        break;
      }
      test_.enableOne(tf, name, args);
    }

    int status = 0;
    if (from_file) {
      std::string quoted = "\"" + name + "\"";
      status = test_.load(quoted + (text.empty() ? ";" : "," + text + ";"));
      // Loading reports any refusal inside the file as MAP_FILE_ERR, whatever the cause.
      if (expected != 0) expected = MAP_FILE_ERR;
    } else {
      status = map_EnableMapping(MAP_STRARGS | (replace ? MAP_REPLACE : 0), test_.table,
                                 name.c_str(), text.c_str());
    }
    if (expected == MAP_PARSE_ERR && status != 0) expected = status;  // Whichever reader refused.
    EXPECT_EQ(status, expected) << text;
    return std::string(replace ? "replace " : from_file ? "load " : "enable ") + name + text;
  }

  std::string clear() {
    const int32_t tfs[] = {kPoint, kLine, kArc, kCircle, kAnyArc};
    const int32_t tf = tfs[random_() % std::size(tfs)];
    int expected = 0;
    for (const int32_t form : Model::formsOf(tf)) {
      // An entry without operations counts as enabled. For kAnyArc, a missing kArc ends the loop,
      // so an enabled kCircle stays.
      if (!test_.enabled.erase(form)) {
        expected = MAP_INTERNAL_ERR;
        break;
      }
    }
    EXPECT_EQ(map_ClearDTFMapping(0, test_.table, test_.cad, tf), expected);
    return "clear " + std::to_string(tf);
  }

  std::string dump() {
    // Any combination of the lowest four option bits may come up. run() compares the table
    // afterwards, which shows that dumping did not change it.
    const int options = static_cast<int>(random_() % 16);
    const std::string text = test_.traceOf([&] {
      EXPECT_EQ(map_DbgDumpTable(options, test_.table), 0);
      EXPECT_EQ(map_DbgDumpEnv(0, test_.table), 0);
    });
    // Every definition that is shown is shown whole.
    for (const auto &[name, def] : test_.defs) {
      if (options & (MAP_DUMP_ENABLED | MAP_DUMP_FILE)) break;
      EXPECT_THAT(text, HasSubstr("\n\"" + name + "\"\n")) << name;
    }
    return "dump " + std::to_string(options);
  }

  Model &test_;
  std::mt19937_64 random_;
  int serial_ = 0;
};

TEST_F(Model, RandomStepsAgreeWithTheRules) {
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  // The same seed gives the same steps, so a failure can be repeated. Without the variables it is
  // seed 1 and 1000 steps; text that is no number gives 0, which as a step count means no steps.
  Steps(*this, seed ? std::strtoull(seed, nullptr, 10) : 1).run(steps ? std::atoi(steps) : 1000);
}

}  // namespace
}  // namespace vyx::testkit
