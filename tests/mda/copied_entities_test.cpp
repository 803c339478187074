// Random entities of every type of the sample schema, with texts and arrays that are null, empty,
// long or not ASCII, are walked by a plain walk written here from the structures' layout. The
// traversal must visit what that walk visits, and a duplicate or a copy must hold what the walk
// finds in the original, in blocks of its own, before and after either is changed, freed or
// stored. VYX_COPY_SEED and VYX_COPY_ROUNDS choose a longer run by hand.

#include <algorithm>
#include <cinttypes>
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

/// One event of a walk: a field's name, "{" or "<" and the name for the start of a structure's or a
/// union's element, "}", ">" or "." for an end.
struct Visit {
  std::string name;
  // A DDF_TYPE_ value, or 0 for an end.
  int event;
  // Elements at `data`; 0 for an end, a null pointer array or an empty array of structures.
  int count;
  // The address within the image itself, so equal visits mean the same place and not merely the
  // same value.
  const void *data;
  size_t size;  ///< Of one element.

  // The size is left out, because the traversal does not report one and traversed() fills in 0.
  bool operator==(const Visit &other) const {
    return name == other.name && event == other.event && count == other.count && data == other.data;
  }
};

std::ostream &operator<<(std::ostream &out, const Visit &visit) {
  return out << visit.name << "*" << visit.count << "@" << visit.data;
}

// Gives the length of arrays that have no count field. The result starts at 0, and the callers
// ignore it for a null array.
int32_t bytesOf(int kind, const void *data) {
  int32_t bytes = 0;
  mda_GetArraySize(kind, data, &bytes);
  return bytes;
}

/// The walk that the layout of the structures gives, and the blocks that it passes through.
class PlainWalk {
 public:
  std::vector<Visit> visits;
  // Blocks that the image's pointers lead to, without the block of the image itself, which
  // examine() adds to its count.
  std::vector<const void *> blocks;

  void of(const MdaEntityHdr *image) {
    switch (image->tf) {
      // The fields of a point lie right behind the entity's header. Skipping the header lets the
      // same function walk a point that is embedded in another entity.
      case Point::kTf: return point(*reinterpret_cast<const PointFields *>(image + 1), true);
      case Label::kTf: return label(*reinterpret_cast<const Label *>(image));
      case Scalars::kTf: return scalars(*reinterpret_cast<const Scalars *>(image));
      case Arrays::kTf: return arrays(*reinterpret_cast<const Arrays *>(image));
      case Structures::kTf: return structures(*reinterpret_cast<const Structures *>(image));
      case Unions::kTf: return unions(*reinterpret_cast<const Unions *>(image));
      case Composite::kTf: return composite(*reinterpret_cast<const Composite *>(image));
      case Versioned::kTf: return versioned(*reinterpret_cast<const Versioned *>(image));
      default: return end(".");
    }
  }

 private:
  void add(const std::string &name, int event, int count, const void *data, size_t size) {
    visits.push_back({name, event, count, data, size});
  }
  void end(const char *mark) { add(mark, 0, 0, nullptr, 0); }
  // Null pointers hold no block and must not be counted.
  void block(const void *data) {
    if (data) blocks.push_back(data);
  }

  // The field comes by reference so that its address is the one in the image; a copy would have an
  // address that the traversal never visits.
  template <typename T>
  void value(const std::string &name, int event, const T &field) {
    add(name, event, 1, &field, sizeof field);
  }
  // Records two addresses: that of the pointer, which is what gets visited, and that of the
  // characters, which are a block of their own.
  void text(const std::string &name, char *const &field) {
    value(name, DDF_TYPE_VSTRING, field);
    block(field);
  }
  // A null array is visited with count 0 whatever the count field says. Null texts within an array
  // count as elements but add no block.
  void texts(const std::string &name, char *const *array, int count) {
    add(name, DDF_TYPE_VSTRING, array ? count : 0, array, sizeof(char *));
    for (int i = 0; array && i < count; ++i) block(array[i]);
  }
  /// A pointer array of data, which is empty while it is null.
  template <typename T>
  void data(const std::string &name, int event, const T *first, int count) {
    add(name, event, first ? count : 0, first, sizeof(T));
  }

  // The begin carries the name under which the structure is held, so the same style appears as
  // "{sides", "{style" or "{extras".
  void style(const std::string &name, const Style &s) {
    add(std::string("{").append(name), DDF_TYPE_STRUCT, 1, &s, sizeof s);
    value("colour", DDF_TYPE_SHORT, s.colour);
    text("layer", s.layer);
    end("}");
  }
  /// An array of structures through a pointer, which sends one begin and one end when empty.
  template <typename T, typename Each>
  void structures(const std::string &name, const T *array, int count, Each each,
                  const char *close = "}") {
    // The array's block goes in before those of its elements, and even if the count is 0, since an
    // array of no elements may still own a block.
    block(array);
    if (!array || count <= 0) {
      // The closing mark also decides the kind of the begin: "}" belongs to structures and
      // anything else to unions.
      add(std::string(close[0] == '}' ? "{" : "<").append(name),
          close[0] == '}' ? DDF_TYPE_STRUCT : DDF_TYPE_UNION, 0, nullptr, 0);
      return end(close);
    }
    // Each element sends its own begin and end, so three structures make three pairs, while an
    // empty array makes one.
    for (int i = 0; i < count; ++i) each(array[i]);
  }

  void point(const PointFields &p, bool entity) {
    value("x", DDF_TYPE_DOUBLE, p.x);
    value("y", DDF_TYPE_DOUBLE, p.y);
    value("z", DDF_TYPE_DOUBLE, p.z);
    value("next", DDF_TYPE_PTR, p.next);
    // An embedded point closes with "." just as a whole entity does, so a composite has one such
    // end in its middle and one at its end.
    end(".");
    (void)entity;
  }

  void label(const Label &e) {
    text("text", e.text);
    end(".");
  }

  void scalars(const Scalars &e) {
    value("letter", DDF_TYPE_CHAR, e.letter);
    value("little", DDF_TYPE_SHORT, e.little);
    value("medium", DDF_TYPE_INT, e.medium);
    value("large", DDF_TYPE_LONG, e.large);
    value("ratio", DDF_TYPE_FLOAT, e.ratio);
    value("angle", DDF_TYPE_DOUBLE, e.angle);
    // One fixed string is a single element of the whole field's size; the two codes of Arrays are
    // two elements of 4 bytes.
    value("code", DDF_TYPE_FSTRING, e.code);
    text("text", e.text);
    value("point", DDF_TYPE_PTR, e.point);
    end(".");
  }

  void arrays(const Arrays &e) {
    add("matrix", DDF_TYPE_SHORT, 4, e.matrix, sizeof(int16_t));
    add("codes", DDF_TYPE_FSTRING, 2, e.codes, 4);
    value("n", DDF_TYPE_COUNT, e.n);
    // This array follows `twice`, not `n`.
    data("knots", DDF_TYPE_INT, e.knots, e.twice);
    block(e.knots);
    // The grid is reached through a table of row pointers, while its numbers are visited as one
    // run from the first row: n = 2 gives 6 doubles. The block recorded is the table's. Reading
    // the first row needs n above 0 wherever a grid exists, which anyEntity() sees to.
    data("grid", DDF_TYPE_DOUBLE, e.grid ? e.grid[0] : nullptr, e.n * 3);
    block(e.grid);
    texts("names", e.names, e.n);
    block(e.names);
    data("children", DDF_TYPE_PTR, e.children, e.n);
    block(e.children);
    // No field counts these, so the length comes from the block: 20 bytes are 5 integers.
    data("extras", DDF_TYPE_INT, e.extras,
         bytesOf(MDA_MBLOCK_PLAIN, e.extras) / int{sizeof(int32_t)});
    block(e.extras);
    data("triples", DDF_TYPE_SHORT, e.triples ? e.triples[0] : nullptr,
         bytesOf(MDA_MBLOCK_ARRAY, e.triples) / int{sizeof(int16_t)});
    block(e.triples);
    end(".");
  }

  void structures(const Structures &e) {
    for (const Style &s : e.sides) style("sides", s);
    value("n", DDF_TYPE_COUNT, e.n);
    // Loops nest: between the begin and end of each loop come its count, its references and a
    // whole style with its own begin and end.
    structures("loops", e.loops, e.n, [&](const Loop &loop) {
      add("{loops", DDF_TYPE_STRUCT, 1, &loop, sizeof loop);
      value("n_edges", DDF_TYPE_COUNT, loop.n_edges);
      data("edges", DDF_TYPE_PTR, loop.edges, loop.n_edges);
      block(loop.edges);
      style("style", loop.style);
      end("}");
    });
    // Two cells for each of the n rows, in one run from the first row, so n = 3 gives 6.
    structures("cells", e.cells ? e.cells[0] : nullptr, e.n * 2, [&](const Cell &cell) {
      add("{cells", DDF_TYPE_STRUCT, 1, &cell, sizeof cell);
      value("value", DDF_TYPE_INT, cell.value);
      end("}");
    });
    // This replaces the right entry because structures() pushed the address of the first row and
    // cells add no blocks behind it.
    if (e.cells) blocks.back() = e.cells;  // The block is the row table's.
    structures("extras", e.extras, bytesOf(MDA_MBLOCK_PLAIN, e.extras) / int{sizeof(Style)},
               [&](const Style &s) { style("extras", s); });
    value("last", DDF_TYPE_INT, e.last);
    end(".");
  }

  void union_(const std::string &name, const Value &v) {
    add(std::string("<").append(name), DDF_TYPE_UNION, 1, &v, sizeof v);
    // Only the member that the tag selects is visited; the bytes of the others have no meaning as
    // pointers or numbers.
    switch (v.tag) {
      case Value::kNumber: value("number", DDF_TYPE_DOUBLE, v.number); break;
      case Value::kText: text("text", v.text); break;
      case Value::kStyle: style("style", v.style); break;
      default: value("entity", DDF_TYPE_PTR, v.entity); break;
    }
    end(">");
  }

  void unions(const Unions &e) {
    union_("value", e.value);
    value("n", DDF_TYPE_COUNT, e.n);
    structures(
        "values", e.values, e.n, [&](const Value &v) { union_("values", v); }, ">");
    structures(
        "extras", e.extras, bytesOf(MDA_MBLOCK_PLAIN, e.extras) / int{sizeof(Value)},
        [&](const Value &v) { union_("extras", v); }, ">");
    value("last", DDF_TYPE_INT, e.last);
    end(".");
  }

  void composite(const Composite &e) {
    value("id", DDF_TYPE_INT, e.id);
    // The embedded point is announced as one element, and its fields then follow as if it were an
    // entity.
    add("origin", DDF_TYPE_SUBENT, 1, &e.origin, sizeof e.origin);
    point(e.origin, false);
    value("other", DDF_TYPE_PTR, e.other);
    end(".");
  }

  void versioned(const Versioned &e) {
    value("first", DDF_TYPE_INT, e.first);
    value("added", DDF_TYPE_INT, e.added);
    structures("styles", e.styles, bytesOf(MDA_MBLOCK_PLAIN, e.styles) / int{sizeof(Style)},
               [&](const Style &s) { style("styles", s); });
    union_("value", e.value);
    add("origin", DDF_TYPE_SUBENT, 1, &e.origin, sizeof e.origin);
    point(e.origin, false);
    value("last", DDF_TYPE_INT, e.last);
    end(".");
  }
};

/// What the traversal visits, in the form of the plain walk.
std::vector<Visit> traversed(void *image) {
  // The callback captures nothing, so it reaches the result through this static pointer. It is set
  // anew on each call and points to a local vector, so two traversals must not overlap.
  static std::vector<Visit> *visits = nullptr;
  std::vector<Visit> found;
  visits = &found;
  const auto note = [](void *, int count, int event, void *data, DdfField *field) {
    // Ends get a fixed mark without looking at the field, which may be null for them; the other
    // events take their name from the schema's table.
    std::string name = event == DDF_TYPE_ENDSTRUCT  ? "}"
                       : event == DDF_TYPE_ENDUNION ? ">"
                       : event == DDF_TYPE_ENDENT   ? "."
                                                    : ddf__Current->fld_names[field->name_index];
    // Keeps what follows the last dot of a qualified name. Without a dot, rfind gives npos, and
    // npos + 1 is 0, so nothing is erased. The length check protects the mark ".", which would
    // otherwise erase itself.
    if (field && name.size() > 1) name.erase(0, name.rfind('.') + 1);
    std::string mark = event == DDF_TYPE_STRUCT ? "{" : event == DDF_TYPE_UNION ? "<" : "";
    name = mark.append(name);
    const bool ends = event == DDF_TYPE_ENDSTRUCT || event == DDF_TYPE_ENDUNION;
    // The end events become 0 as in the plain walk. Count and data pass through unchanged, so the
    // traversal has to report 0 and null for an end.
    visits->push_back({name, ends || event == DDF_TYPE_ENDENT ? 0 : event, count, data, 0});
    return 0;
  };
  EXPECT_EQ(mda_TraverseEntity(0, image, note), 0);
  return found;
}

/// The values that a walk visits, with each reference given by `name`.
std::string valuesOf(const std::vector<Visit> &visits,
                     const std::function<std::string(db_ptr)> &name) {
  // Addresses stay out of the text, so an entity and its copy give equal strings although they lie
  // in different places.
  std::ostringstream out;
  for (const Visit &visit : visits) {
    out << visit.name << "*" << visit.count << ":";
    for (int i = 0; i < visit.count && visit.data; ++i) {
      // Steps by the element size, so this works on visits of PlainWalk only; those of traversed()
      // have size 0.
      const auto *at = static_cast<const char *>(visit.data) + i * visit.size;
      // The argument serves only to choose the type. Copying the bytes out avoids reading through
      // a pointer of the wrong type.
      const auto read = [&](auto value) {
        std::memcpy(&value, at, sizeof value);
        return value;
      };
      switch (visit.event) {
        case DDF_TYPE_VSTRING: {
          const char *text = read(static_cast<const char *>(nullptr));
          // A null text and an empty one must stay distinct: null is written bare, the empty text
          // as two quotes.
          out << (text ? std::string("\"").append(text).append("\"") : "null");
          break;
        }
        case DDF_TYPE_PTR: out << name(read(db_ptr{})); break;
        // The fields inside have visits of their own. Printing the raw bytes would bring in
        // pointers, which differ between copies.
        case DDF_TYPE_STRUCT:
        case DDF_TYPE_UNION:
        case DDF_TYPE_SUBENT: break;
        default:
          // Numbers are compared byte by byte, which also holds for random floats that are not a
          // number and so never equal themselves.
          for (size_t b = 0; b < visit.size; ++b) out << int{static_cast<uint8_t>(at[b])} << ".";
      }
      out << " ";
    }
    out << "\n";
  }
  return out.str();
}

std::string number(db_ptr entity) { return std::to_string(MDA_PTR_NUMBER(entity)); }

class CopiedEntities : public ModelKindTest {
 protected:
  // The model kind is added to the seed, so each kind gets a sequence of its own while a run stays
  // repeatable.
  CopiedEntities() : random(envNumber("VYX_COPY_SEED", 1) + GetParam()) {
    for (int i = 0; i < 6; ++i) {
      // Points 0 and 3 start chains: 1 leads to 0, 2 to 1, 4 to 3 and 5 to 4. back() is read only
      // if i % 3 is not 0, so never on the empty vector. Leading point 0 to point 2 then closes
      // the circle 0, 2, 1, 0, while 3 to 5 stay an open chain.
      targets.push_back(createPoint(model, i, i % 3 ? targets.back() : MDA_NULL_PTR));
    }
    // A cycle, which each copy must end.
    change<Point>(targets[0], [&](Point &p) { setReference(&p, p.next, targets[2]); });
  }

  // An unset variable gives the default. Text that is no number gives 0, which as a number of
  // rounds means that no round runs.
  static uint32_t envNumber(const char *name, uint32_t otherwise) {
    const char *value = std::getenv(name);
    return value ? static_cast<uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
  }

  // From 0 to limit - 1; the limit must be above 0, as it is a divisor.
  int below(int limit) { return static_cast<int>(random() % limit); }

  std::string anyText() {
    switch (below(6)) {
      case 0: return "";
      case 1: return "\xc3\xa9t\xc3\xa9 \xe2\x82\xac";
      // From 300 to 499 characters.
      case 2: return std::string(300 + below(200), 'q');
      default: return std::string("t").append(std::to_string(random()));
    }
  }

  void text(void *image, char *&field) {
    // One time in four the field is left as it is, which is null in a new entity.
    if (below(4)) setText(image, field, anyText());
  }

  db_ptr reference() { return below(3) ? targets[below(targets.size())] : MDA_NULL_PTR; }

  /// A count from 0 to 3, which its arrays follow unless they are left null.
  int count() { return below(4); }

  // Fills every byte at random, so it suits only plain data: a pointer or a count filled this way
  // would lead the walk astray.
  template <typename T>
  void bytes(T &value) {
    auto *at = reinterpret_cast<unsigned char *>(&value);
    for (size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<unsigned char>(random());
  }

  void style(void *image, Style &s) {
    s.colour = static_cast<int16_t>(below(100));
    text(image, s.layer);
  }

  void union_(void *image, Value &v) {
    const Value::Tag tags[] = {Value::kNumber, Value::kText, Value::kStyle, Value::kEntity};
    // The tag is set along with the member it names, since each walk trusts it to tell what the
    // union holds.
    v.tag = tags[below(4)];
    switch (v.tag) {
      case Value::kNumber: v.number = below(1000) / 8.0; break;
      case Value::kText: text(image, v.text); break;
      case Value::kStyle: style(image, v.style); break;
      // The remaining tag is the reference.
      default: setReference(image, v.entity, reference());
    }
  }

  /// Allocates an array of `n` structures, or leaves it null; then `fill` each.
  template <typename T, typename Fill>
  void structures(void *image, T *&field, int n, Fill fill) {
    // One time in five the array stays null while its count may be above 0, which the walks must
    // treat as empty. `n` may also be 0 here.
    if (below(5)) require(mda_MallocArray(0, image, sizeof(T), slotOf(field), 1, n));
    for (int i = 0; field && i < n; ++i) fill(field[i]);
  }

  /// Fills an entity of a type at random, as a reader would.
  db_ptr anyEntity() {
    const int32_t types[] = {Label::kTf,  Scalars::kTf,   Arrays::kTf,    Structures::kTf,
                             Unions::kTf, Composite::kTf, Versioned::kTf, Point::kTf};
    const int32_t tf = types[below(std::size(types))];
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    // Gives the locked image and the reference together; the image stays in use until the unlock
    // at the end, which marks it as modified.
    require(mda_AllocateEntity2(0, model, tf, &image, &entity));
    switch (tf) {
      case Label::kTf: text(image, static_cast<Label *>(image)->text); break;
      case Scalars::kTf: {
        auto &e = *static_cast<Scalars *>(image);
        bytes(e.letter);
        bytes(e.little);
        bytes(e.large);
        bytes(e.ratio);
        e.angle = below(1000) / 3.0;
        bytes(e.code);
        text(image, e.text);
        setReference(image, e.point, reference());
        break;
      }
      case Arrays::kTf: {
        auto &e = *static_cast<Arrays *>(image);
        bytes(e.matrix);
        bytes(e.codes);
        e.n = count();
        // Must be kept at twice n by hand, because the walk reads the length of knots from it.
        e.twice = 2 * e.n;
        if (below(5)) setArray(image, e.knots, e.twice);  // Which may hold nothing.
        // No grid is made for n = 0, as the walk would read its first row pointer.
        if (e.n && below(5)) setArray(image, e.grid, e.n, 3);
        if (below(5)) setArray(image, e.names, e.n);
        if (below(5)) setArray(image, e.children, e.n);
        for (int i = 0; i < e.n; ++i) {
          if (e.knots) bytes(e.knots[i]);
          // Sets one number in each row; n is the number of rows, and a row has three columns.
          if (e.grid) e.grid[i][below(3)] = below(50);
          if (e.names) text(image, e.names[i]);
          if (e.children) setReference(image, e.children[i], reference());
        }
        // A client sorts its texts, and makes room for one more. Only texts change places: one
        // moved to where there was none would be lost.
        const auto sortable = [](char **names, int n) {
          // Every text must be there. An empty array passes as well, as all_of is true for no
          // elements.
          return names && std::all_of(names, names + n, [](char *name) { return name; });
        };
        if (sortable(e.names, e.n) && below(2)) {
          std::reverse(e.names, e.names + e.n);
          // The block grows to n + 1 pointers while n stays, so a walk or copy has to go by the
          // count and not by the block's size. The block may move, hence the slot that takes the
          // new address.
          require(mda_Realloc(0, image, e.names, (e.n + 1) * sizeof(char *), slotOf(e.names)));
        }
        if (below(2)) setArray(image, e.extras, below(5));
        // One to three rows, so the element set on the next line exists whenever the array does.
        if (below(2)) setArray(image, e.triples, below(3) + 1, 3);
        if (e.triples) e.triples[0][2] = 5;
        break;
      }
      case Structures::kTf: {
        auto &e = *static_cast<Structures *>(image);
        for (Style &s : e.sides) style(image, s);
        e.n = count();
        structures(image, e.loops, e.n, [&](Loop &loop) {
          loop.n_edges = count();
          // The edges belong to a loop but are allocated on the entity's image, as all its blocks
          // are.
          if (below(4)) setArray(image, loop.edges, loop.n_edges);
          for (int j = 0; loop.edges && j < loop.n_edges; ++j) {
            setReference(image, loop.edges[j], reference());
          }
          style(image, loop.style);
        });
        if (e.n && below(4)) {
          require(mda_MallocArray(0, image, sizeof(Cell), slotOf(e.cells), 2, e.n, 2));
          // Writes the last cell of the last row, which shows whether a copy reaches the end of
          // the array; n is above 0 here.
          e.cells[e.n - 1][1].value = below(99);
        }
        const auto sortable = [](Loop *loops, int n) {
          // A loop holds two pointers, its edges and its layer, and both must be set in every loop
          // before loops change places.
          return loops && std::all_of(loops, loops + n, [](const Loop &loop) {
                   return loop.edges && loop.style.layer;
                 });
        };
        if (sortable(e.loops, e.n) && below(2)) {  // The same of structures.
          std::reverse(e.loops, e.loops + e.n);
          require(mda_Realloc(0, image, e.loops, (e.n + 1) * sizeof(Loop), slotOf(e.loops)));
        }
        // The length is kept in no field; afterwards it can be told only from the size of the
        // block.
        structures(image, e.extras, count(), [&](Style &s) { style(image, s); });
        e.last = below(99);
        break;
      }
      case Unions::kTf: {
        auto &e = *static_cast<Unions *>(image);
        union_(image, e.value);
        e.n = count();
        structures(image, e.values, e.n, [&](Value &v) { union_(image, v); });
        structures(image, e.extras, count(), [&](Value &v) { union_(image, v); });
        e.last = below(99);
        break;
      }
      case Composite::kTf: {
        auto &e = *static_cast<Composite *>(image);
        e.id = below(99);
        e.origin.y = below(99);
        // A reference in the embedded point is set through the image of the entity around it.
        setReference(image, e.origin.next, reference());
        setReference(image, e.other, reference());
        break;
      }
      case Versioned::kTf: {
        auto &e = *static_cast<Versioned *>(image);
        e.added = below(99);
        structures(image, e.styles, count(), [&](Style &s) { style(image, s); });
        union_(image, e.value);
        setReference(image, e.origin.next, reference());
        break;
      }
      default: {
        auto &e = *static_cast<Point *>(image);
        e.z = below(99);
        setReference(image, e.next, reference());
      }
    }
    require(mda_UnlockEntity(MDA_MODIFIED, entity));
    return entity;
  }

  /// Compares the traversal with the plain walk, and gives the values and the blocks.
  static std::pair<std::string, std::set<const void *>> examine(
      void *image, const std::function<std::string(db_ptr)> &name = number) {
    PlainWalk walk;
    walk.of(static_cast<MdaEntityHdr *>(image));
    // Checks names, order, counts and addresses in one comparison.
    EXPECT_EQ(traversed(image), walk.visits);
    const std::set<const void *> blocks(walk.blocks.begin(), walk.blocks.end());
    // The set drops repeated addresses, so it is smaller than the list if two pointers share a
    // block.
    EXPECT_EQ(blocks.size(), walk.blocks.size()) << "a block is held twice";
    int count = 0;
    // Counts the chain from the image's own block on. A label with a text must have 2: the image
    // and the text. More would be a leftover block, fewer a pointer to something outside the
    // chain.
    for (MdaMBlockHdr *block = &blockOf(image); block; block = block->next) ++count;
    EXPECT_EQ(count, 1 + std::ssize(blocks)) << "blocks that nothing holds";
    return {valuesOf(walk.visits, name), blocks};
  }

  // Also true if either set is empty, as for an entity without blocks.
  static bool disjoint(const std::set<const void *> &a, const std::set<const void *> &b) {
    return std::ranges::none_of(a, [&](const void *block) { return b.count(block) > 0; });
  }

  /// Changes every text and number that an image holds.
  static void spoil(void *image) {
    PlainWalk walk;
    // The walk is complete before anything changes, so an altered number cannot mislead it.
    walk.of(static_cast<MdaEntityHdr *>(image));
    for (const Visit &visit : walk.visits) {
      if (visit.event == DDF_TYPE_VSTRING) {
        for (int i = 0; i < visit.count; ++i) {
          auto *const text = const_cast<char **>(static_cast<char *const *>(visit.data) + i);
          // Changes the first character only. An empty text is passed over, because its single
          // byte is the terminator.
          if (*text && **text) **text = '!';
        }
      } else if (visit.data && visit.event >= DDF_TYPE_SHORT && visit.event <= DDF_TYPE_DOUBLE) {
        std::memset(const_cast<void *>(visit.data), 0x5a, visit.size * visit.count);
      }
    }
  }

  // All helpers draw from this one sequence, so an extra draw anywhere changes every later entity
  // for the same seed.
  std::mt19937 random;
  // The points that references may lead to. The test locks whatever a reference leads to as a
  // Point, so no other type may be put in here.
  std::vector<db_ptr> targets;
};

VYX_FOR_EACH_MODEL_KIND(CopiedEntities);

TEST_P(CopiedEntities, HoldWhatTheOriginalHeldInBlocksOfTheirOwn) {
  const int rounds = static_cast<int>(envNumber("VYX_COPY_ROUNDS", 60));
  // Stops after the first failing round, and the trace then names that round.
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    SCOPED_TRACE(std::string("round ").append(std::to_string(round)));
    const db_ptr entity = anyEntity();
    // Half of the time the cache is flushed first, so both an entity just built and one locked
    // after a flush serve as originals.
    if (below(2)) flushCache(model);
    // Locked as modified because spoil() later writes into this image.
    Locked<> source(entity, MDA_MODIFIED);
    const auto [values, blocks] = examine(source.get());

    // A duplicate and a copy that shares the references.
    void *duplicate = nullptr;
    require(mda_DuplicateEntity2(0, model, source.get(), &duplicate));
    void *shared = nullptr;
    // Answers each reference with itself, so this copy leads to the same entities as the original.
    const auto share = [](db_ptr reference, db_ptr *replacement) {
      *replacement = reference;
      return 0;
    };
    require(mda_CopyEntity2(0, model, share, source.get(), &shared));
    for (void *copy : {duplicate, shared}) {
      const auto [copied, copied_blocks] = examine(copy);
      EXPECT_EQ(copied, values);
      EXPECT_TRUE(disjoint(copied_blocks, blocks));
      EXPECT_EQ(static_cast<MdaEntityHdr *>(copy)->orig, source->orig);
    }

    // A registered copy, whose references lead to copies, one for each entity.
    void *registered = nullptr;
    // With no callback the entities referred to are copied too. The new entity's own reference is
    // kept in `copy`, as the image pointer must not be used once it is unlocked.
    require(mda_CopyEntity2(MDA_COPY_REGISTER, model, nullptr, source.get(), &registered));
    const db_ptr copy = static_cast<MdaEntityHdr *>(registered)->own;
    EXPECT_EQ(static_cast<MdaEntityHdr *>(registered)->orig, source->orig);
    // One map for each direction: together they show that originals and copies pair off one to
    // one.
    std::map<db_ptr, db_ptr> copies;
    std::map<db_ptr, db_ptr> originals;
    {
      PlainWalk mine, theirs;
      mine.of(source.get());
      theirs.of(static_cast<MdaEntityHdr *>(registered));
      // Visits are matched by index below, so unequal lengths must end the test here.
      ASSERT_EQ(mine.visits.size(), theirs.visits.size());
      for (size_t i = 0; i < mine.visits.size(); ++i) {
        if (mine.visits[i].event != DDF_TYPE_PTR) continue;
        for (int k = 0; k < mine.visits[i].count; ++k) {
          db_ptr from = MDA_NULL_PTR, to = MDA_NULL_PTR;
          std::memcpy(&from, static_cast<const db_ptr *>(mine.visits[i].data) + k, sizeof from);
          std::memcpy(&to, static_cast<const db_ptr *>(theirs.visits[i].data) + k, sizeof to);
          EXPECT_EQ(from == MDA_NULL_PTR, to == MDA_NULL_PTR);
          if (from == MDA_NULL_PTR) continue;
          EXPECT_NE(from, to);
          // emplace keeps an entry that is already there and returns it. If two edges lead to the
          // same point, the second is thus compared with the copy found for the first.
          EXPECT_EQ(copies.emplace(from, to).first->second, to) << "two copies of one entity";
          EXPECT_EQ(originals.emplace(to, from).first->second, from) << "one copy of two";
          const Locked<Point> copied(to), copied_from(from);
          EXPECT_EQ(copied->x, copied_from->x);
          EXPECT_EQ(copied->header.orig, copied_from->header.orig);
        }
      }
    }
    const auto original = [&](db_ptr reference) {
      // Turns a copy's reference back into the number of its original, so that the values can
      // equal those of the source. A reference not met above makes at() throw; null is passed
      // through.
      return reference ? number(originals.at(reference)) : number(reference);
    };
    EXPECT_EQ(examine(registered, original).first, values);

    // Changing, freeing and storing one leaves the others as they were.
    spoil(source.get());
    // A block shared with the source would now show the changed characters or numbers.
    EXPECT_EQ(examine(duplicate).first, values);
    // Freed one after the other, so that the shared copy is examined when the duplicate's blocks
    // are gone.
    require(mda_FreeEntity(0, duplicate));
    EXPECT_EQ(examine(shared).first, values);
    require(mda_FreeEntity(0, shared));
    require(mda_UnlockEntity(MDA_MODIFIED, copy));
    flushCache(model);
    // The registered copy is locked afresh through its reference after the flush, and must still
    // give the same values, again with its references mapped back.
    EXPECT_EQ(examine(Locked<>(copy).get(), original).first, values);
    // The model's own check must both succeed and print nothing.
    EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckModel(0, model), 0); }), "");
  }
  // Covers all rounds at once: no call may have recorded an error, even one that returned 0.
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
