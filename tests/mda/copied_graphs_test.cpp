// Deep copies of random graphs of entities: chains, cycles, entities that refer to themselves,
// references shared between fields, elements of arrays and members of unions, and references
// into a second model of the same schema, models with back pointers and without. A filter decides
// each reference by the entity that it names, and a tracking table of the first model is shared by
// the copies of some rounds. The copy is checked against the source field for field, the references
// against what the filter asked for, each entity being copied once per call or once while a table
// tracks it, and the source, the locks and the back pointers of every model against what they were.
// A reference that cannot be followed ends the copy without a lock, and the copies that stay refer
// to nothing of the source that they should have copied. VYX_GRAPH_SEED and VYX_GRAPH_ROUNDS choose
// a longer run by hand.

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

uint32_t envNumber(const char *name, uint32_t otherwise) {
  const char *value = std::getenv(name);
  return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

/// One field as a walk meets it: its event and count, and its values, references apart.
struct Field {
  int event;
  int count;
  std::string values;
  std::vector<db_ptr> references;

  bool operator==(const Field &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Field &field) {
  out << field.event << "*" << field.count << " " << field.values;
  for (const db_ptr reference : field.references) out << " #" << reference;
  return out;
}

std::vector<Field> fieldsOf(void *image) {
  static std::vector<Field> *fields = nullptr;
  std::vector<Field> found;
  fields = &found;
  const auto note = [](void *, int count, int event, void *data, DdfField *field) {
    Field noted = {event, count, {}, {}};
    for (int i = 0; data && i < count && event >= DDF_TYPE_SHORT && event <= DDF_TYPE_PTR; ++i) {
      const size_t size =
          event == DDF_TYPE_FSTRING ? field->dims[field->n_dims - 1].a : ddf__FldData[event].size;
      const char *at = static_cast<const char *>(data) + i * size;
      if (event == DDF_TYPE_PTR) {
        db_ptr reference = MDA_NULL_PTR;
        std::memcpy(&reference, at, sizeof reference);
        noted.references.push_back(reference);
      } else if (event == DDF_TYPE_VSTRING) {
        const char *text = nullptr;
        std::memcpy(&text, at, sizeof text);
        noted.values.append(text ? std::string("\"").append(text).append("\"") : "null");
      } else {
        noted.values.append(at, size);
      }
      noted.values.append(",");
    }
    fields->push_back(noted);
    return 0;
  };
  EXPECT_EQ(mda_TraverseEntity(0, image, note), 0);
  return found;
}

std::vector<Field> fieldsOf(db_ptr entity) { return fieldsOf(Locked<>(entity).get()); }

/// What the filter does with a reference to an entity.
enum class Decision { kCopy, kShare, kDrop, kReplace };

/// The filter's state, which a plain function can reach.
struct Choices {
  bool filtered = false;
  uint32_t salt = 0;
  db_ptr replacement = MDA_NULL_PTR;

  Decision of(db_ptr reference) const {
    if (!filtered) return reference == MDA_NULL_PTR ? Decision::kDrop : Decision::kCopy;
    const uint64_t hash = (static_cast<uint64_t>(reference) ^ salt) * 0x9E3779B97F4A7C15u >> 59;
    if (reference == MDA_NULL_PTR) return hash % 3 ? Decision::kDrop : Decision::kReplace;
    return hash < 20   ? Decision::kCopy
           : hash < 25 ? Decision::kShare
           : hash < 28 ? Decision::kDrop
                       : Decision::kReplace;
  }

  /// What a copy's reference must become, for a decision other than a copy.
  db_ptr target(db_ptr reference) const {
    switch (of(reference)) {
      case Decision::kShare: return reference;
      case Decision::kReplace: return replacement;
      default: return MDA_NULL_PTR;
    }
  }
};

Choices choices;

int filter(db_ptr reference, db_ptr *replacement) {
  switch (choices.of(reference)) {
    case Decision::kCopy: return 1;
    case Decision::kShare: *replacement = reference; return 0;
    case Decision::kReplace: *replacement = choices.replacement; return 0;
    default: return 0;
  }
}

class CopiedGraphs : public ModelKindTest {
 protected:
  CopiedGraphs() : random(envNumber("VYX_GRAPH_SEED", 7) + GetParam()) {}
  ~CopiedGraphs() override {
    if (mda__EntityTrackingData) mda_FreeAppData(std::exchange(mda__EntityTrackingData, nullptr));
  }

  int below(int limit) { return static_cast<int>(random() % limit); }

  /// Makes entities of every type that has references, in two models, and then points their
  /// references at one another, or at nothing.
  void makeGraph(int size, bool trapped) {
    pool.clear();
    for (int i = 0; i < size; ++i) pool.push_back(makeEntity(below(4) ? model : other));
    if (trapped) {  // A point that names a number that was never handed out.
      pool.push_back(create<Point>(
          model, [](Point &p) { p.next = MDA_MAKE_PTR(MDA_PTR_MODEL(p.header.own), 1'000'000); }));
    }
    for (const db_ptr entity : pool) {
      if (trapped && entity == pool.back()) break;
      change<MdaEntityHdr>(entity, [&](MdaEntityHdr &image) { refer(image); });
    }
  }

  db_ptr makeEntity(int in) {
    switch (below(7)) {
      case 0: return createPoint(in, below(100));
      case 1: return create<Label>(in, [&](Label &e) { setText(&e, e.text, word()); });
      case 2:
        return create<Arrays>(in, [&](Arrays &e) {
          e.n = below(4);
          e.twice = 2 * e.n;
          setArray(&e, e.knots, e.twice);
          if (e.n) setArray(&e, e.grid, e.n, 3);
          setArray(&e, e.names, e.n);
          setArray(&e, e.children, e.n);
          for (int i = 0; i < e.n; ++i) {
            e.knots[i] = below(1000);
            if (below(2)) setText(&e, e.names[i], word());
          }
        });
      case 3:
        return create<Structures>(in, [&](Structures &e) {
          e.n = below(3);
          setArray(&e, e.loops, e.n);
          for (int i = 0; i < e.n; ++i) {
            e.loops[i].n_edges = below(3);
            setArray(&e, e.loops[i].edges, e.loops[i].n_edges);
            setText(&e, e.loops[i].style.layer, word());
          }
          e.last = below(100);
        });
      case 4:
        return create<Unions>(in, [&](Unions &e) {
          e.n = below(3);
          setArray(&e, e.values, e.n);
          e.last = below(100);
        });
      case 5: return create<Composite>(in, [&](Composite &e) { e.id = below(100); });
      default: return create<Scalars>(in, [&](Scalars &e) { setText(&e, e.text, word()); });
    }
  }

  std::string word() {
    return below(3) ? std::string("w").append(std::to_string(random() % 1000))
                    : "\xc3\xa9t\xc3\xa9";
  }

  /// Any entity of the pool, or none.
  db_ptr anyTarget() { return below(5) ? pool[below(static_cast<int>(pool.size()))] : 0; }

  /// Any point of the pool, or none.
  db_ptr anyPoint() {
    for (int tries = 0; tries < 8; ++tries) {
      const db_ptr entity = anyTarget();
      if (entity && dirEntry(entity).tf == Point::kTf) return entity;
    }
    return MDA_NULL_PTR;
  }

  void refer(MdaEntityHdr &image) {
    const auto set = [&](MDA_PTR &field, db_ptr child) { setReference(&image, field, child); };
    switch (image.tf) {
      case Point::kTf: set(reinterpret_cast<Point &>(image).next, anyTarget()); break;
      case Scalars::kTf: set(reinterpret_cast<Scalars &>(image).point, anyPoint()); break;
      case Arrays::kTf: {
        auto &e = reinterpret_cast<Arrays &>(image);
        for (int i = 0; i < e.n; ++i) set(e.children[i], anyTarget());
        break;
      }
      case Structures::kTf: {
        auto &e = reinterpret_cast<Structures &>(image);
        for (int i = 0; i < e.n; ++i) {
          for (int j = 0; j < e.loops[i].n_edges; ++j) set(e.loops[i].edges[j], anyTarget());
        }
        break;
      }
      case Unions::kTf: {
        auto &e = reinterpret_cast<Unions &>(image);
        const auto fill = [&](Value &value) {
          if (below(3)) {
            value.tag = Value::kEntity;
            set(value.entity, anyTarget());
          } else {
            value.tag = Value::kNumber;
            value.number = below(100) / 4.0;
          }
        };
        fill(e.value);
        for (int i = 0; i < e.n; ++i) fill(e.values[i]);
        break;
      }
      case Composite::kTf: {
        auto &e = reinterpret_cast<Composite &>(image);
        set(e.origin.next, anyTarget());
        set(e.other, anyTarget());
        break;
      }
      default: break;
    }
  }

  /// The fields of every entity of the graph.
  std::string stateOfSources() {
    std::ostringstream out;
    for (const db_ptr entity : pool) {
      out << entity << ":";
      for (const Field &field : fieldsOf(entity)) out << " " << field;
      out << " orig " << Locked<>(entity)->orig << "\n";
    }
    return out.str();
  }

  /// The checks' reports on every model.
  std::string reports() {
    return debugOutputOf([&] {
      for (const int in : {model, other, elsewhere}) mda_DbgCheckModel(0, in);
    });
  }

  void expectNoLocks() {
    for (const int in : {model, other, elsewhere}) {
      for (const db_ptr entity : entitiesOf(in)) {
        EXPECT_EQ(dirEntry(entity).status >> MDA_STATUS_LOCK_SHIFT, 0u) << entity;
      }
    }
  }

  /// Checks a whole copy, given the copy of the first entity, against its sources.
  /// With a tracking table, the copy made earlier of an entity that the table records is taken
  /// again, and each entity of the table's model that is copied is recorded.
  void expectCopied(void *first, db_ptr source, bool registered, const std::set<db_ptr> &created) {
    std::map<db_ptr, db_ptr> copies;  // Of each source, by this call.
    std::set<db_ptr> seen;
    if (registered) copies[source] = static_cast<MdaEntityHdr *>(first)->own;
    std::vector<std::pair<std::vector<Field>, db_ptr>> work = {{fieldsOf(first), source}};
    std::vector<db_ptr> checked;
    while (!work.empty() && !HasFailure()) {
      const auto [copied, from] = work.back();
      work.pop_back();
      const std::vector<Field> original = fieldsOf(from);
      ASSERT_EQ(copied.size(), original.size()) << from;
      for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(copied[i].event, original[i].event);
        EXPECT_EQ(copied[i].count, original[i].count);
        EXPECT_EQ(copied[i].values, original[i].values);
        ASSERT_EQ(copied[i].references.size(), original[i].references.size());
        for (size_t k = 0; k < copied[i].references.size(); ++k) {
          const db_ptr reference = original[i].references[k];
          const db_ptr copy = copied[i].references[k];
          if (choices.of(reference) != Decision::kCopy) {
            EXPECT_EQ(copy, choices.target(reference)) << "reference to " << reference;
            continue;
          }
          if (!copies.count(reference) && tracked.count(reference)) {
            EXPECT_EQ(copy, tracked[reference]) << "a second copy of " << reference;
            continue;
          }
          const auto [known, fresh] = copies.emplace(reference, copy);
          EXPECT_EQ(known->second, copy) << "two copies of " << reference;
          if (!fresh) continue;
          if (tracking && MDA_PTR_MODEL(reference) == model) tracked[reference] = copy;
          EXPECT_TRUE(created.count(copy)) << copy << " is no new entity of the target";
          EXPECT_TRUE(seen.insert(copy).second) << copy << " is the copy of two entities";
          EXPECT_EQ(Locked<>(copy)->orig, Locked<>(reference)->orig);
          work.emplace_back(fieldsOf(copy), reference);
        }
      }
    }
    EXPECT_EQ(copies.size(), created.size()) << "entities that no reference leads to";
  }

  /// Checks that the copies that a failed call leaves refer to nothing of their sources that they
  /// should have copied: each such reference is either a copy or null.
  void expectLeftWhole(const std::set<db_ptr> &created) {
    for (const db_ptr copy : created) {
      const std::vector<Field> copied = fieldsOf(copy);
      const std::vector<Field> original = fieldsOf(Locked<>(copy)->orig);
      ASSERT_EQ(copied.size(), original.size());
      for (size_t i = 0; i < copied.size(); ++i) {
        ASSERT_EQ(copied[i].references.size(), original[i].references.size());
        for (size_t k = 0; k < copied[i].references.size(); ++k) {
          const db_ptr reference = original[i].references[k];
          const db_ptr made = copied[i].references[k];
          if (made == MDA_NULL_PTR) continue;
          if (choices.of(reference) == Decision::kCopy) {
            const auto earlier = tracked.find(reference);
            EXPECT_TRUE(created.count(made) ||
                        (earlier != tracked.end() && earlier->second == made))
                << copy << " refers to " << made;
          } else {
            EXPECT_EQ(made, choices.target(reference));
          }
        }
      }
    }
  }

  bool tracking = false;
  std::map<db_ptr, db_ptr> tracked;  ///< What the tracking table should hold.
  std::mt19937 random;
  /// A model of the kind that keeps back pointers or not.
  static int modelOfKind(int kind, bool back_pointers) {
    MdaModelParams params = modelParams();
    params.want_backptrs = back_pointers ? 1 : 0;
    return allocateModel(kind, params);
  }

  const int other = modelOfKind(GetParam(), GetParam() & MDA_NO_DELAYED_WRITE);
  const int elsewhere = modelOfKind(GetParam(), GetParam() & MDA_MEMORY_ONLY);
  int target = elsewhere;  ///< Of the copy; at times the first model itself.
  std::vector<db_ptr> pool;
};

VYX_FOR_EACH_MODEL_KIND(CopiedGraphs);

TEST_P(CopiedGraphs, HoldWhatTheSourcesHoldAndWhatTheFilterAsks) {
  const int rounds = static_cast<int>(envNumber("VYX_GRAPH_ROUNDS", 30));
  bool trapped = false;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    if (round % 10 == 0) {
      trapped = round % 20 == 10;
      makeGraph(8 + below(12), trapped);
      // A table of the first model that the copies of the next rounds share, as mappings do.
      if (mda__EntityTrackingData) mda_FreeAppData(std::exchange(mda__EntityTrackingData, nullptr));
      tracked.clear();
      tracking = round % 30 == 20;
      if (tracking) {
        require(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(db_ptr), model,
                                     &mda__EntityTrackingData));
      }
    }
    choices = {below(3) > 0, static_cast<uint32_t>(random()), anyTarget()};
    const bool registered = below(2);
    target = below(4) ? elsewhere : model;
    const db_ptr source = pool[below(static_cast<int>(pool.size()))];
    const std::string before = stateOfSources();
    const std::string reported = reports();
    const std::vector<db_ptr> existing = entitiesOf(target);

    void *copy = nullptr;
    int status = 0;
    {
      const Locked<> lock(source);
      status = mda_CopyEntity2(registered ? MDA_COPY_REGISTER : 0, target,
                               choices.filtered ? filter : nullptr, lock.get(), &copy);
    }
    std::set<db_ptr> created;
    for (const db_ptr entity : entitiesOf(target)) {
      if (!std::count(existing.begin(), existing.end(), entity)) created.insert(entity);
    }
    if (status) {
      EXPECT_TRUE(trapped) << "a copy that leads to no trap fails";
      EXPECT_EQ(status, MDA_INVALID_PTR);
      EXPECT_THAT(takeErrors(), ElementsAre(MDA_INVALID_PTR));
      EXPECT_EQ(copy, nullptr);
      expectLeftWhole(created);
      expectNoLocks();
      EXPECT_EQ(stateOfSources(), before);
      EXPECT_EQ(reports(), reported);
      // The table may now hold copies made before the failure.
      if (tracking) mda_FreeAppData(std::exchange(mda__EntityTrackingData, nullptr));
      tracking = false;
      tracked.clear();
      continue;
    }
    ASSERT_NE(copy, nullptr);
    auto *header = static_cast<MdaEntityHdr *>(copy);
    EXPECT_EQ(header->orig, Locked<>(source)->orig);
    EXPECT_EQ(header->own == MDA_MAKE_PTR(target, 0), !registered);
    expectCopied(copy, source, registered, created);

    const db_ptr own = header->own;
    if (registered) {
      EXPECT_EQ(dirEntry(own).status >> MDA_STATUS_LOCK_SHIFT, 1u);
      require(mda_UnlockEntity(0, own));
    } else {
      require(mda_FreeEntity(0, copy));
    }
    expectNoLocks();
    EXPECT_EQ(stateOfSources(), before);
    EXPECT_EQ(reports(), reported);
    if (round % 5 == 4) {
      flushCache(model);
      flushCache(elsewhere);
    }
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
