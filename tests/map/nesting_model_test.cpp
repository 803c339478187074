// Lists and conditionals nested in one another to any depth, defined, enabled, cleared and dumped
// at random, checked after every step against a model that links the operations by walking each
// definition's structure, as a tree, instead of its flattened names.
//
// VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.

#include <cstdlib>
#include <map>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

/// A definition as the model has it.
struct Def {
  int32_t source = 0;
  // Stays empty for a list or conditional, because defineComposite() leaves it alone. Header
  // entries therefore feed nothing and count as no producer in enableModel().
  DdfDtf target = {nullptr, DDF_NO_TF};
  // For a single mapping, general with a definite target; a list takes it from its last component,
  // a conditional from the mapping that its alternatives all end in.
  bool chainable = false;
  bool conditional = false;
  bool general = false;
  std::vector<std::string> components;  ///< None for a single mapping.
  // The definition's own name first, then the names of each component in turn, so its size is the
  // number of operations that enabling appends. With L2 = 's0' 's1' it holds L2, s0, s1.
  std::vector<std::string> names;       ///< The flattened names.
};

/// An operation as the model has it.
struct Op {
  std::string name;
  // Position of the next operation in the same DTF's list, counted from 1; 0 ends the chain and -1
  // marks the header of a conditional.
  int32_t next = 0;
  uint32_t options = 0;
  int32_t model = 0;
  std::vector<int32_t> values;  ///< Of the one parameter, a long.

  bool operator==(const Op &) const = default;
};

// Lets a failed comparison print operations readably: s0 going on to the second entry with one
// parameter of 5 shows as "s0>2 o0 m0 5".
std::ostream &operator<<(std::ostream &out, const Op &op) {
  out << op.name << ">" << op.next << " o" << op.options << " m" << op.model;
  for (const int32_t value : op.values) out << " " << value;
  return out;
}

class NestingModel : public MapTest {
 protected:
  // The steps call protected members of the fixture, including those inherited from MapTest.
  friend class NestingSteps;

  // Reads the real table into the same form as `enabled`, so that one comparison covers order,
  // links, options, models and parameters. An entry without operations still gets its key here and
  // would differ from a model that lacks it.
  std::map<int32_t, std::vector<Op>> actual() const {
    std::map<int32_t, std::vector<Op>> result;
    table->enabled->cycle = 0;
    while (const auto *entry = static_cast<MapDtfEntry *>(otm_CycleTree(0, table->enabled))) {
      std::vector<Op> &ops = result[entry->dtf.tf];
      entry->operations->cycle = 0;
      while (const auto *op = static_cast<MapOperation *>(olm_CycleList(0, entry->operations))) {
        Op seen = {op->definition->name, op->next, op->options, op->model, {}};
        for (int i = 0; i < op->param_count; ++i)
          seen.values.push_back(op->params[i].value.integer);
        ops.push_back(seen);
      }
    }
    return result;
  }

  // Throws on an unknown name instead of adding one. The reference survives later definitions,
  // since map nodes do not move, but not renew().
  const Def &def(const std::string &name) const { return defs.at(name); }

  bool feeds(const Def &from, const Def &to) const {
    return from.chainable && from.target.ddf == cad && from.target.tf == to.source;
  }

  /// Sets the next entry of each entry of a definition that stands at `index` of the whole, whose
  /// outputs go to the entry `exit`; `alternative` if its last entry ends an alternative, whose
  /// outputs go on only to an entry that they fit.
  void walk(const Def &mapping, int index, int exit, bool alternative,
            const std::vector<std::string> &whole, std::vector<int> &nexts) const {
    const int entries = static_cast<int>(whole.size());
    // A single mapping is one entry, and the recursion ends here. An exit equal to the number of
    // entries means that nothing follows, and testing that first keeps whole[exit] in range.
    if (mapping.components.empty()) {
      const bool on = exit < entries && (!alternative || feeds(mapping, def(whole[exit])));
      // Ends are marked -2 because these are indexes from 0 and -1 is taken by conditional
      // headers; enableModel() turns them into 0.
      nexts[index] = on ? exit : -2;
      return;
    }
    // A list header leads to its first component, which stands right behind it. A conditional
    // header has no fixed successor.
    nexts[index] = mapping.conditional ? -1 : index + 1;
    int at = index + 1;
    for (size_t k = 0; k < mapping.components.size(); ++k) {
      const Def &component = def(mapping.components[k]);
      // A component fills as many consecutive entries as it has flattened names, its own header
      // included.
      const int after = at + static_cast<int>(component.names.size());
      const bool last = k + 1 == mapping.components.size();
      if (mapping.conditional) {
        // Each alternative leaves by the conditional's own exit, not into the alternative that
        // follows it, and must fit what stands there.
        walk(component, at, exit, true, whole, nexts);
      } else {
        // Only the last component inherits the exit and the fitting rule; earlier ones go on to
        // the next component whatever it takes. For L = 's0' 'K1' 's4' with K1 = 's2' 's3', the
        // entries L, s0, K1, s2, s3, s4 get 1, 2, -1, 5, 5, -2, where s2 or s3 gets -2 instead if
        // it does not feed s4.
        walk(component, at, last ? exit : after, last && alternative, whole, nexts);
      }
      at = after;
    }
  }

  /// What enabling a definition appends, after re-linking what produces its DTF.
  void enableModel(const std::string &name, uint32_t options, int32_t model,
                   const std::vector<int32_t> &values) {
    const Def &mapping = def(name);
    std::vector<Op> &ops = enabled[mapping.source];
    // Counted before anything is appended: new entry i will stand at position n + 1 + i.
    const auto n = static_cast<int32_t>(ops.size());
    for (Op &op : ops) {
      const Def &from = def(op.name);
      const bool produces = from.target.ddf == cad &&
                            (from.target.tf == mapping.source || from.target.tf == DDF_ANY_TF);
      // An operation that ended a chain and yields this DTF now goes on to the first new entry. It
      // loses its options and model, which only final operations carry, but keeps its parameters.
      // This has to come before the appending, or the new entries would be linked to themselves.
      if (op.next == 0 && produces) op = {op.name, n + 1, 0, 0, op.values};
    }
    std::vector<int> nexts(mapping.names.size());
    walk(mapping, 0, static_cast<int>(nexts.size()), false, mapping.names, nexts);
    for (size_t i = 0; i < nexts.size(); ++i) {
      // With 3 operations already there, index 2 becomes position 6, while -1 stays and -2 becomes
      // 0.
      const int32_t next = nexts[i] == -1 ? -1 : nexts[i] == -2 ? 0 : n + 1 + nexts[i];
      const bool final = next == 0;
      // Parameter values go to each entry, headers too, unlike options and model.
      ops.push_back({mapping.names[i], next, final ? options : 0, final ? model : 0, values});
    }
  }

  /// The definitions part of a dump, as the model has it.
  std::string expectedDefinitions() const {
    char function[32] = {};
    // Formatted by the library's own function, so that the pointer's digits match the dump on each
    // platform.
    mpm_Sprintf(function, "%p", reinterpret_cast<void *>(map__GenericIgnore));
    std::string text = "\n**** Defined mappings:\n";
    // The map's order is the expected dump order: names compare as text, so "s10" comes before
    // "s2".
    for (const auto &[name, mapping] : defs) {
      text.append("\n\"").append(name).append("\"\n  DTF: cad:");
      text.append(std::to_string(DDF_TF_TYPE(mapping.source))).append(":0\n  Flags:  ");
      if (mapping.chainable) text += "CHAINABLE  ";
      if (mapping.general) text += "GENERAL  ";
      if (mapping.conditional) text += "CONDITIONAL  ";
      if (mapping.components.empty()) {
        text.append("\n  Function: 0x").append(function).append("\n");
        continue;
      }
      text += "\n  Mapping Lists/Conditionals:\n";
      for (const std::string &entry : mapping.names) text.append("       \"" + entry + "\"\n");
    }
    return text;
  }

  /// The mapping-file part of a dump: the operations of a DTF as one statement, until a model or
  /// a name that contains "improved" makes each of the rest stand alone.
  std::string expectedFile() const {
    std::string text = "\n/* Ascii Mapping File*/\n";
    for (const auto &[tf, ops] : enabled) {
      if (ops.empty()) continue;
      bool alone = false;
      for (size_t i = 0; i < ops.size(); ++i) {
        const Op &op = ops[i];
        // Operations s0, s1, s2 give "s0"="s1","s2"; as one statement. If s0 has a model, each
        // stands in a statement of its own.
        text.append(alone    ? ";\n "
                    : i == 0 ? " "
                    : i == 1 ? "="
                             : ",")
            .append("\"" + op.name + "\"");
        // Only the first operation of a DTF shows its model in this part.
        const bool model = i == 0 && op.model != 0;
        if (model) text.append(", MODEL, 'model").append(std::to_string(op.model)).append("'");
        if (op.options) text += ",COMMIT";
        for (const int32_t value : op.values) {
          text.append(", MAP_PARAM, APP_COUNT, ").append(std::to_string(value));
        }
        // Set after the operation is written, so it changes only the separators that follow: an
        // "improved" name still joins the statement before it.
        alone = alone || model || op.name.find("improved") != std::string::npos;
      }
      text += ";\n";
    }
    return text;
  }

  /// The enabled part of a dump, as the model has it.
  std::string expectedOperations() const {
    std::string text = "\n**** Enabled mappings:\n";
    for (const auto &[tf, ops] : enabled) {
      if (ops.empty()) continue;
      text += "\nDTF: cad:" + std::to_string(DDF_TF_TYPE(tf)) + ":" +
              std::to_string(DDF_TF_FORM(tf)) + "\n";
      for (const Op &op : ops) {
        const Def &mapping = def(op.name);
        // The order of the tests matters: a conditional header has components too, so it must be
        // recognised before the list header.
        const char *label = op.next == -1                 ? " <CONDITIONAL HEADER>"
                            : !mapping.components.empty() ? " <MAPPING LIST HEADER>"
                            : op.next == 0                ? " <FINAL MAPPING OPERATION>"
                                                          : "";
        text += "  \"" + op.name + "\"" + label +
                "\n      Next operation: " + std::to_string(op.next) + "\n      Target model:  " +
                (op.model == 0 ? std::string("Use default") : std::to_string(op.model)) +
                "\n      Options:  " + (op.options ? "COMMIT  " : "") + "\n";
        if (!op.values.empty()) text += "      Parameters:\n";
        for (const int32_t value : op.values) {
          text += "          APP_COUNT = " + std::to_string(value) + "\n";
        }
      }
    }
    return text;
  }

  std::map<std::string, Def> defs;
  std::map<int32_t, std::vector<Op>> enabled;
};

class NestingSteps {
 public:
  NestingSteps(NestingModel &test, uint64_t seed) : test_(test), random_(seed) {}

  void run(int steps) {
    // Stops at the first failure, as later steps would only repeat a difference already found.
    for (int step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
      const std::string done = one();
      EXPECT_EQ(test_.actual(), test_.enabled) << "step " << step << ": " << done;
      takeErrors();
    }
  }

 private:
  static constexpr int32_t kSources[] = {kPoint, kLine};

  std::string one() {
    // Of twelve draws, two each go to singles, lists and conditionals, one each to clearing and
    // dumping, and the rest to enabling, except that about one step in 120 starts a new table.
    switch (random_() % 12) {
      case 0:
      case 1: return defineSingle();
      case 2:
      case 3: return defineComposite(false);
      case 4:
      case 5: return defineComposite(true);
      case 6: return clear();
      case 7: return dump();
      case 8:
        if (random_() % 10 == 0) return renew();
        [[fallthrough]];
      default: return enable();
    }
  }

  // Needs at least one definition, or the remainder divides by zero; the callers check this first.
  std::string pick() {
    auto it = test_.defs.begin();
    std::advance(it, static_cast<long>(random_() % test_.defs.size()));
    return it->first;
  }

  std::string defineSingle() {
    static const int32_t kTargets[] = {kPoint, kLine, DDF_ANY_TF, kNode, DDF_NO_TF};
    std::string name = std::string("s").append(std::to_string(serial_++));
    // Gives the mapping-file dump names that break up its statements, and gives component texts
    // names with a space.
    if (random_() % 8 == 0) name += " improved";
    Def mapping;
    mapping.source = kSources[random_() % std::size(kSources)];
    const int32_t to = kTargets[random_() % std::size(kTargets)];
    mapping.target = {to == kNode ? test_.mesh : to == DDF_NO_TF ? nullptr : test_.cad, to};
    const int options = random_() % 5 ? MAP_GENERAL : 0;
    mapping.general = options & MAP_GENERAL;
    // A mapping to any DTF is not chainable, although enableModel() still counts it as a producer.
    mapping.chainable = mapping.general && to != DDF_ANY_TF;
    mapping.names = {name};
    EXPECT_EQ(map_DefineMapping(options, test_.table, name.c_str(), test_.cad, mapping.source,
                                mapping.target.ddf, to, map__GenericIgnore),
              0);
    test_.defs[name] = mapping;
    return "single " + name;
  }

  /// A list or conditional of any definitions, which may be refused.
  std::string defineComposite(bool conditional) {
    if (test_.defs.empty()) return defineSingle();
    const std::string name = std::string(conditional ? "K" : "L").append(std::to_string(serial_++));
    Def mapping;
    mapping.conditional = conditional;
    mapping.names = {name};
    mapping.source = kSources[random_() % std::size(kSources)];
    std::string text;
    for (size_t n = 1 + random_() % 3; n > 0; --n) {
      // Mostly ones that fit, so that conditionals are not all refused.
      std::string component = pick();
      // Four more draws at most, so some conditionals keep a component of the wrong source and
      // test the refusal.
      for (int tries = 0; conditional && tries < 4; ++tries) {
        if (test_.def(component).source == mapping.source) break;
        component = pick();
      }
      mapping.components.push_back(component);
      const Def &used = test_.def(component);
      mapping.names.insert(mapping.names.end(), used.names.begin(), used.names.end());
      text += "'" + component + "' ";
    }

    const auto entries = static_cast<int>(mapping.names.size());
    // The length is judged first; the checks below set a status only while none is set, so their
    // order decides which error is expected.
    int expected = entries > MAP_MAX_NAMES ? MAP_LIST_TOO_LONG : 0;
    const Def &last = test_.def(mapping.components.back());
    if (!conditional) {
      // Replaces the source drawn above, which counts only for conditionals.
      mapping.source = test_.def(mapping.components.front()).source;
      mapping.chainable = last.chainable;
      int at = 1;
      for (const std::string &component : mapping.components) {
        const Def &used = test_.def(component);
        const int size = static_cast<int>(used.names.size());
        // A component must be chainable unless the entry after it is the very last of the list. In
        // 's0' 's1' 's2', with 4 entries, s0 is checked (2 < 3) and s1 is not (3 < 3).
        if (!expected && !used.chainable && at + size < entries - 1) expected = MAP_NOT_LISTABLE;
        at += size;
      }
    } else {
      // The last flattened name is that of a single mapping. The pointer is dropped for good once
      // an alternative ends in another one: 's1' and a list ending in 's1' agree, 's1' and 's2' do
      // not.
      const std::string *end = &test_.def(mapping.components.front()).names.back();
      for (const std::string &component : mapping.components) {
        const Def &used = test_.def(component);
        if (!expected && used.source != mapping.source) expected = MAP_CONDITIONAL_NO_MATCH;
        if (end && used.names.back() != *end) end = nullptr;
      }
      mapping.chainable = end && test_.def(*end).target.ddf;
    }

    const int status =
        conditional
            ? map_DefineConditionalMapping(MAP_STRARGS, test_.table, name.c_str(), test_.cad,
                                           mapping.source, map__GenericIgnore, text.c_str())
            : map_DefineMappingList(MAP_STRARGS, test_.table, name.c_str(), text.c_str());
    EXPECT_EQ(status, expected) << name << " = " << text;
    // A refused definition must leave no trace in the model; its name is not used again.
    if (status == 0) {
      test_.defs[name] = mapping;
      const MapDefinition *made = test_.definition(name.c_str());
      EXPECT_EQ(std::vector<std::string>(made->names, made->names + made->count), mapping.names);
      const uint32_t flags =
          (mapping.chainable ? MAP_CHAINABLE : 0) | (conditional ? MAP_CONDITIONAL : 0);
      EXPECT_EQ(made->flags, flags) << name;
      EXPECT_EQ(made->source.tf, mapping.source) << name;
    }
    return (conditional ? "conditional " : "list ") + name + " = " + text;
  }

  std::string enable() {
    if (test_.defs.empty()) return defineSingle();
    const std::string name = pick();
    uint32_t options = 0;
    int32_t model = 0;
    std::vector<int32_t> values;
    std::string text;
    // Up to three arguments in any order: a repeated COMMIT changes nothing, the last MODEL wins,
    // and each PARAM adds a value.
    for (size_t n = random_() % 4; n > 0; --n) {
      switch (random_() % 3) {
        case 0:
          text += " COMMIT";
          options = MAP_COMMIT;
          break;
        case 1:
          text += random_() % 2 ? " MODEL 'source'" : " MODEL 'target'";
          model = text.ends_with("'source'") ? test_.source : test_.target;
          break;
        default:
          values.push_back(static_cast<int32_t>(random_() % 100));
          text += " PARAM APP_COUNT " + std::to_string(values.back());
      }
    }
    EXPECT_EQ(test_.enable(name.c_str(), text), 0) << name << text;
    test_.enableModel(name, options, model, values);
    return "enable " + name + text;
  }

  std::string clear() {
    const int32_t tf = kSources[random_() % std::size(kSources)];
    // Removes the key itself, not just its operations, since actual() would show an empty entry.
    // Clearing a DTF that has nothing enabled is expected to fail.
    const bool present = test_.enabled.erase(tf) > 0;
    EXPECT_EQ(map_ClearDTFMapping(0, test_.table, test_.cad, tf), present ? 0 : MAP_INTERNAL_ERR);
    return "clear " + std::to_string(tf);
  }

  /// One part of a dump, or all three.
  std::string dump() {
    static const int kOptions[] = {0, MAP_DUMP_DEFINED, MAP_DUMP_ENABLED, MAP_DUMP_FILE,
                                   MAP_DUMP_DEFINED | MAP_DUMP_FILE};
    const int options = kOptions[random_() % std::size(kOptions)];
    const std::string text =
        test_.traceOf([&] { EXPECT_EQ(map_DbgDumpTable(options, test_.table), 0); });
    // Each part is expected for 0 or for exactly its own option, so the combined option matches
    // none and must dump nothing.
    std::string expected;
    if (options == 0 || options == MAP_DUMP_DEFINED) expected += test_.expectedDefinitions();
    if (options == 0 || options == MAP_DUMP_ENABLED) expected += test_.expectedOperations();
    if (options == 0 || options == MAP_DUMP_FILE) expected += test_.expectedFile();
    EXPECT_EQ(text, expected);
    return "dump " + std::to_string(options);
  }

  std::string renew() {
    EXPECT_EQ(map_DeleteTable(0, test_.table), 0);
    EXPECT_EQ(map_CreateTable(0, &test_.table), 0);
    test_.defs.clear();
    test_.enabled.clear();
    return "renew";
  }

  NestingModel &test_;
  std::mt19937_64 random_;
  // Not reset by renew(), so a name is unique over the whole run and a step's message points to
  // one definition.
  int serial_ = 0;
};

TEST_F(NestingModel, RandomNestingsLinkAsTheirStructureSays) {
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  // All choices come from this one generator by remainders, so a seed repeats the same steps. A
  // step count that is not a number reads as 0 and runs none.
  NestingSteps(*this, seed ? std::strtoull(seed, nullptr, 10) : 1)
      .run(steps ? std::atoi(steps) : 1500);
}

}  // namespace
}  // namespace vyx::testkit
