// Random schemas and entities: saved, restored, and compared with what was put in.
//
// The harness lays out every field itself, as a C compiler would, fills it through the memory
// calls, and reads it back the same way, so that the library's own walk is not its own judge.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "file_fixture.h"

namespace vyx::testkit {
namespace {

// Generator::scalar() casts a draw from 0 to 8 to this type, so a new kind needs a wider draw
// there besides its cases in the switches.
enum class Kind { kChar, kShort, kInt, kLong, kFloat, kDouble, kPointer, kVstring, kFstring };

/// Where an array's elements lie.
enum class Holding {
  kSingle,           ///< No array.
  kFixed,            ///< In place, of constant dimensions.
  kPlain,            ///< In a plain block, of one dimension.
  kComputed,         ///< In an array block, of one to four dimensions.
  kUnsized,          ///< In a plain block whose length gives the count.
  kUnsizedComputed,  ///< In an array block whose length gives the first dimension.
};

// The kind matters for kScalar alone. A kCount is a 32-bit integer that arrays after it in the
// same list may name as a dimension. A kSubentity uses the one field list that the schema keeps
// for its sub-entity type.
enum class Shape { kScalar, kCount, kStruct, kUnion, kSubentity };

/// A dimension: a constant, or the name of a count among the fields before it.
struct Dim {
  int constant = 0;
  std::string counter;
};

// One field of a random schema, as a tree. Generator makes the upper part; layOut() fills in the
// layout, which Memory and Renderer then use to find values in an entity without asking the
// library.
struct Node {
  Shape shape = Shape::kScalar;
  Kind kind = Kind::kInt;
  int length = 0;  ///< Of an fstring.
  Holding holding = Holding::kSingle;
  std::vector<Dim> dims;
  std::vector<Node> members;  ///< Of a structure or union, or the fields of a sub-entity.
  std::string name;
  bool later = false;  ///< Declared as added in the schema's own release.

  // The layout.
  size_t offset = 0;  ///< Of the field in its structure.
  size_t element_size = 0, element_align = 1;
  size_t union_offset = 0;  ///< Of a union's members, after its tag.

  bool isArray() const { return holding != Holding::kSingle; }
  bool inBlock() const { return holding != Holding::kSingle && holding != Holding::kFixed; }
  // Such an array has no count among the entity's fields. Its dims[0] is an empty placeholder, and
  // the rows come from a draw when filling and from the block's length when reading back.
  bool isUnsized() const {
    return holding == Holding::kUnsized || holding == Holding::kUnsizedComputed;
  }
  // Sub-entities are left out: a null array of them does not excuse a refused save in run().
  bool isElement() const { return shape == Shape::kStruct || shape == Shape::kUnion; }
};

/// One value of a scalar, in the form that it takes in memory.
struct Scalar {
  // Which member counts depends on the kind: `integer` for whole numbers and database pointers,
  // `real` for float and double, `text` for both kinds of string, and `null` for a vstring alone.
  int64_t integer = 0;
  double real = 0;
  std::string text;
  bool null = false;
};

/// What a field holds.
struct Instance {
  bool null = false;                            ///< A block's pointer that is null.
  int32_t rows = 0;                             ///< An unsized array's first dimension.
  std::vector<Scalar> scalars;                  ///< A scalar's elements, or a count's value.
  std::vector<int16_t> tags;                    ///< A union's, for each element.
  std::vector<std::vector<Instance>> elements;  ///< Each element's members.
};

template <typename T>
T load(const void *address) {
  // Copying the bytes works at any address, where reading through a cast pointer would depend on
  // alignment and on the aliasing rules.
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

template <typename T>
void store(void *address, const T &value) {
  std::memcpy(address, &value, sizeof value);
}

Scalar integerScalar(int64_t value) {
  Scalar scalar;
  scalar.integer = value;
  return scalar;
}

// Rounds up to a multiple of `unit`: alignUp(5, 4) is (5 + 3) / 4 * 4 = 8, and alignUp(8, 4) stays
// 8.
size_t alignUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Long fields take four bytes here, whatever the compiler's long is. An fstring takes just its
// length, with no room for a terminator, which is why it is copied and read by length elsewhere.
// The default covers double, database pointer and vstring, all of eight bytes.
std::pair<size_t, size_t> scalarLayout(const Node &node) {
  switch (node.kind) {
    case Kind::kChar: return {1, 1};
    case Kind::kShort: return {2, 2};
    case Kind::kInt:
    case Kind::kLong:
    case Kind::kFloat: return {4, 4};
    case Kind::kFstring: return {node.length, 1};
    default: return {8, 8};
  }
}

/// Lays out a field list from `start` on; gives its size and alignment as a structure's.
std::pair<size_t, size_t> layOut(std::vector<Node> &fields, size_t start);

/// The size and alignment of the sub-entity type of the schema being made.
std::pair<size_t, size_t> subentity_layout;

void layOutElement(Node &node) {
  if (node.shape == Shape::kCount) {
    node.element_size = node.element_align = 4;
  } else if (node.shape == Shape::kScalar) {
    std::tie(node.element_size, node.element_align) = scalarLayout(node);
  } else if (node.shape == Shape::kUnion) {
    // A union is a two-byte tag followed by its members, which share one place. With a double
    // among them the alignment is 8, so they begin at 8 and the union takes 16 bytes. With a char
    // alone the alignment is 2, so the char lies at 2 and the 3 bytes are rounded up to 4.
    size_t size = 0, align = 2;
    for (Node &member : node.members) {
      layOutElement(member);
      member.offset = 0;
      size = std::max(size, member.element_size);
      align = std::max(align, member.element_align);
    }
    node.union_offset = alignUp(2, align);
    node.element_size = alignUp(node.union_offset + size, align);
    node.element_align = align;
  } else if (node.shape == Shape::kSubentity) {
    std::tie(node.element_size, node.element_align) = subentity_layout;
  } else {
    std::tie(node.element_size, node.element_align) = layOut(node.members, 0);
  }
}

int64_t fixedCount(const Node &node) {
  int64_t count = 1;
  for (const Dim &dim : node.dims) count *= dim.constant;
  return count;
}

// Take a char and then an int from 0 on: the char lies at 0, the int at alignUp(1, 4) = 4, and the
// size is 8 with an alignment of 4. An array in a block takes up one pointer in the list, whatever
// its elements, while a fixed one takes all its elements. For an entity, `start` leaves room for
// the header.
std::pair<size_t, size_t> layOut(std::vector<Node> &fields, size_t start) {
  size_t at = start, align = 1;
  for (Node &field : fields) {
    layOutElement(field);
    size_t size = field.element_size, field_align = field.element_align;
    if (field.inBlock()) {
      size = field_align = sizeof(void *);
    } else if (field.holding == Holding::kFixed) {
      size *= fixedCount(field);
    }
    field.offset = at = alignUp(at, field_align);
    at += size;
    align = std::max(align, field_align);
  }
  return {alignUp(at, align), align};
}

// The schema.

FieldDecl declarationOf(const Node &node, const std::vector<Node> &sub_fields, int32_t sub_tf);

std::vector<FieldDecl> declarationsOf(const std::vector<Node> &fields,
                                      const std::vector<Node> &sub_fields, int32_t sub_tf) {
  std::vector<FieldDecl> declarations;
  for (const Node &field : fields) declarations.push_back(declarationOf(field, sub_fields, sub_tf));
  return declarations;
}

Expr exprOf(const Dim &dim) {
  return dim.counter.empty() ? Expr(dim.constant) : Expr(dim.counter.c_str());
}

// The number of dimensions picks the call, so the list is spread out by hand. For an unsized array
// dims[0] is the placeholder and is skipped. A sized array must come with one to four dimensions,
// which arrayOf() sees to.
FieldDecl withDims(FieldDecl field, const std::vector<Dim> &dims, bool unsized) {
  std::vector<Expr> e;
  for (size_t i = unsized ? 1 : 0; i < dims.size(); ++i) e.push_back(exprOf(dims[i]));
  if (unsized) {
    switch (e.size()) {
      case 0: return field.unsized();
      case 1: return field.unsized(e[0]);
      case 2: return field.unsized(e[0], e[1]);
      default: return field.unsized(e[0], e[1], e[2]);
    }
  }
  switch (e.size()) {
    case 1: return field.array(e[0]);
    case 2: return field.array(e[0], e[1]);
    case 3: return field.array(e[0], e[1], e[2]);
    default: return field.array(e[0], e[1], e[2], e[3]);
  }
}

FieldDecl declarationOf(const Node &node, const std::vector<Node> &sub_fields, int32_t sub_tf) {
  FieldDecl field = [&] {
    switch (node.shape) {
      case Shape::kCount: return countField(node.name);
      case Shape::kStruct:
        return structField(node.name, declarationsOf(node.members, sub_fields, sub_tf));
      case Shape::kUnion:
        return unionField(node.name, declarationsOf(node.members, sub_fields, sub_tf));
      case Shape::kSubentity: return subentField(node.name, sub_tf);
      case Shape::kScalar: break;
    }
    switch (node.kind) {
      case Kind::kChar: return charField(node.name);
      case Kind::kShort: return shortField(node.name);
      case Kind::kInt: return intField(node.name);
      case Kind::kLong: return longField(node.name);
      case Kind::kFloat: return floatField(node.name);
      case Kind::kDouble: return doubleField(node.name);
      // Values::scalar() draws null pointers too, so the field has to permit them.
      case Kind::kPointer: return ptrField(node.name).orNull();
      case Kind::kVstring: return vstringField(node.name);
      case Kind::kFstring: break;
    }
    return fstringField(node.name, node.length);
  }();
  if (node.isArray()) {
    field = withDims(field, node.dims, node.isUnsized());
    if (node.holding == Holding::kPlain) field.inBlock();
    if (node.holding == Holding::kComputed || node.holding == Holding::kUnsizedComputed) {
      field.computed();
    }
  }
  if (node.later) field.since(3, 2);
  return field;
}

// Random schemas.

class Generator {
 public:
  // Schema and values draw from this one stream, so a seed stands for a whole case. Adding,
  // dropping or moving a draw changes what the seeds give, those in kFindings included.
  explicit Generator(uint32_t seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }

  /// A field list. Its counts come first, so that the fields after them may use them.
  std::vector<Node> fields(int depth, bool is_subentity) {
    std::vector<Node> list;
    // Counts are known by name throughout a type, so each has a name of its own.
    std::vector<std::string> counters;
    // A list gets up to two counts, a sub-entity none. They serve the arrays of this list alone; a
    // structure inside it draws its own.
    for (int i = 0, n = is_subentity ? 0 : below(3); i < n; ++i) {
      Node count;
      count.shape = Shape::kCount;
      count.name = "n" + std::to_string(++counters_named_);
      counters.push_back(count.name);
      list.push_back(count);
    }
    const int n = 1 + below(is_subentity ? 3 : 5);
    for (int i = 0; i < n; ++i) {
      Node field = is_subentity ? scalar() : any(depth, counters);
      field.name = "f" + std::to_string(i);
      field.later = chance(10);
      list.push_back(field);
    }
    return list;
  }

  std::mt19937 &random() { return random_; }

 private:
  Node scalar() {
    Node node;
    node.kind = static_cast<Kind>(below(9));
    node.length = 1 + below(6);
    return node;
  }

  Node any(int depth, const std::vector<std::string> &counters) {
    Node node;
    // Of ten, 0 to 5 give a scalar, 6 a sub-entity, 7 and 8 a structure and 9 a union. From depth
    // 2 on the draw ends at 6, so structures nest at most two deep and the recursion through
    // fields() ends.
    const int shape = below(depth < 2 ? 10 : 7);
    if (shape < 6) {
      node = scalar();
    } else if (shape == 6) {
      node.shape = Shape::kSubentity;
      return node;
    } else if (shape < 9) {
      node.shape = Shape::kStruct;
      node.members = fields(depth + 1, false);
    } else {
      node.shape = Shape::kUnion;
      for (int i = 0, n = 1 + below(3); i < n; ++i) {
        node.members.push_back(scalar());
        node.members.back().name = "m" + std::to_string(i);
      }
    }
    if (chance(40)) arrayOf(node, counters);
    return node;
  }

  Dim dim(const std::vector<std::string> &counters, bool constant) {
    // Where the list has counts, one of them is taken six times in ten. Constants run from 1 to 3,
    // so a dimension given by a constant is never empty.
    if (!constant && !counters.empty() && chance(60)) {
      return {0, counters[below(static_cast<int>(counters.size()))]};
    }
    return {1 + below(3), ""};
  }

  void arrayOf(Node &node, const std::vector<std::string> &counters) {
    const bool unions = node.shape == Shape::kUnion;
    // Unsized blocks count in whole elements only where those fill the rounding of a block.
    layOutElement(node);
    // The element size is known only after the layout above. A fresh node has a size of 0, and 0 %
    // 4 == 0 would let any type through.
    const bool may_be_unsized = !unions && node.element_size % 4 == 0;
    // An fstring's length takes one of the field's dimensions.
    const int most = node.shape == Shape::kScalar && node.kind == Kind::kFstring ? 3 : 4;
    // Where an unsized array is ruled out, the draw stops at 3 and the last two cases do not come
    // up. A computed block has two cases and is thus twice as likely as a plain one, except for
    // unions, which get a plain block of one dimension instead.
    switch (below(may_be_unsized ? 6 : 4)) {
      case 0:
        node.holding = Holding::kFixed;
        for (int i = 0, n = 1 + below(unions ? 1 : 3); i < n; ++i)
          node.dims.push_back(dim({}, true));
        return;
      case 1:
        node.holding = Holding::kPlain;
        node.dims.push_back(dim(counters, false));
        return;
      case 2:
      case 3:
        if (unions) {
          node.holding = Holding::kPlain;
          node.dims.push_back(dim(counters, false));
          return;
        }
        node.holding = Holding::kComputed;
        for (int i = 0, n = 1 + below(most); i < n; ++i) node.dims.push_back(dim(counters, false));
        return;
      case 4:
        node.holding = Holding::kUnsized;
        node.dims.push_back({});
        return;
      default:
        node.holding = Holding::kUnsizedComputed;
        // The first dimension is the placeholder. The rest are constants, because unsizedRows()
        // divides the block's length by the size of a row and has to know that size from the
        // schema alone.
        node.dims.push_back({});
        for (int i = 0, n = below(most); i < n; ++i) node.dims.push_back(dim({}, true));
        return;
    }
  }

  std::mt19937 random_;
  int counters_named_ = 0;
};

// Random values.

constexpr double kDoubles[] = {0.0,
                               -0.0,
                               DBL_MIN,
                               -DBL_MIN,
                               DBL_MAX,
                               -DBL_MAX,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               DBL_MIN / 3,
                               HUGE_VAL,
                               -HUGE_VAL,
                               std::numeric_limits<double>::quiet_NaN(),
                               1.0 / 3,
                               0.1 + 0.2,
                               1e15 + 0.3,
                               123456.789,
                               -2.5e-5};

// The values are cut to the width of the field: INT32_MAX gives -1 in a char or a short, and
// INT16_MIN gives 0 in a char.
constexpr int64_t kIntegers[] = {0, -1, 1, INT32_MIN, INT32_MAX, INT16_MIN, INT16_MAX, -128, 127};

class Values {
 public:
  // `entities` is the number that the model will hold in the end. It must be known in advance,
  // because pointers are drawn while the first entities are being filled.
  Values(Generator &generator, int32_t model, int64_t entities)
      : g_(generator), model_(model), entities_(entities) {}

  // A number is cut to the width of its field here, so that what is recorded equals what the
  // memory can hold and a later difference is the library's doing.
  Scalar scalar(const Node &node) {
    Scalar value;
    switch (node.kind) {
      case Kind::kChar: value.integer = static_cast<int8_t>(integer()); break;
      case Kind::kShort: value.integer = static_cast<int16_t>(integer()); break;
      case Kind::kInt:
      case Kind::kLong: value.integer = static_cast<int32_t>(integer()); break;
      case Kind::kFloat: value.real = static_cast<float>(real()); break;
      case Kind::kDouble: value.real = real(); break;
      case Kind::kPointer:
        value.integer =
            g_.chance(30) ? MDA_NULL_PTR : MDA_MAKE_PTR(model_, 1 + g_.below(entities_));
        break;
      case Kind::kVstring:
        value.null = g_.chance(20);
        if (!value.null) value.text = text(12);
        break;
      case Kind::kFstring: value.text = text(node.length); break;
    }
    return value;
  }

  /// A count, often one that asks for no elements.
  int32_t count() {
    // Four of the nine values, 0 and the three negative ones, make an array empty in
    // elementCount().
    const int32_t counts[] = {-2, -1, 0, 1, 1, 2, 2, 3, INT32_MIN};
    return counts[g_.below(std::size(counts))];
  }

 private:
  int64_t integer() {
    if (g_.chance(50)) return kIntegers[g_.below(std::size(kIntegers))];
    return std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(g_.random());
  }

  double real() {
    if (g_.chance(60)) return kDoubles[g_.below(std::size(kDoubles))];
    // Any bits at all, which cover every exponent.
    const uint64_t bits = std::uniform_int_distribution<uint64_t>()(g_.random());
    return std::bit_cast<double>(bits);
  }

  /// Up to `capacity` characters of any kind but NUL.
  std::string text(int capacity) {
    // Several of these mean something in the saved text, such as quotes, commas and line ends, and
    // a quarter of the characters come from here. Another quarter is any byte from 1 to 255, and
    // the rest are small letters.
    static constexpr std::string_view kSpecial = "\"\\\n\r\t ;,()#'";
    std::string result;
    for (int i = 0, n = g_.below(capacity + 1); i < n; ++i) {
      const int pick = g_.below(4);
      if (pick == 0) {
        result += kSpecial[g_.below(kSpecial.size())];
      } else if (pick == 1) {
        result += static_cast<char>(1 + g_.below(255));
      } else {
        result += static_cast<char>('a' + g_.below(26));
      }
    }
    return result;
  }

  Generator &g_;
  int32_t model_;
  int64_t entities_;
};

// Filling and reading memory.

/// The value of a count among the fields of one element.
int64_t counterValue(const std::vector<Node> &fields, const std::vector<Instance> &values,
                     const std::string &name) {
  // Counts are looked up among the fields of the array's own element, so each element of an array
  // of structures goes by its own values. A name that is not found fails the test and counts as 0.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].shape == Shape::kCount && fields[i].name == name)
      return values[i].scalars[0].integer;
  }
  ADD_FAILURE() << "no count " << name;
  return 0;
}

/// An array's dimensions, with those of an unsized array's first from its rows.
std::vector<int64_t> dimsOf(const Node &node, const std::vector<Node> &fields,
                            const std::vector<Instance> &values, int32_t rows) {
  std::vector<int64_t> dims;
  for (size_t i = 0; i < node.dims.size(); ++i) {
    const Dim &dim = node.dims[i];
    if (i == 0 && node.isUnsized()) {
      dims.push_back(rows);
    } else {
      dims.push_back(dim.counter.empty() ? dim.constant
                                         : counterValue(fields, values, dim.counter));
    }
  }
  return dims;
}

int64_t elementCount(const std::vector<int64_t> &dims) {
  int64_t count = 1;
  // One dimension of 0 or less empties the array, and a later one cannot bring it back: 2, -1, 3
  // runs 2, 0, 0.
  for (const int64_t dim : dims) count = dim <= 0 ? 0 : count * dim;
  return count;
}

/// The first element of an array whose block's address lies in `slot`.
std::byte *firstOf(const Node &node, std::byte *slot) {
  auto *data = load<std::byte *>(slot);
  // An array block begins with tables of pointers, one level fewer than there are dimensions. With
  // three dimensions the slot leads to the first table, its first entry to the second, and that
  // one's first entry to the first element. A null slot gives null.
  const bool rows = node.holding == Holding::kComputed || node.holding == Holding::kUnsizedComputed;
  for (size_t i = 1; rows && data && i < node.dims.size(); ++i) data = load<std::byte *>(data);
  return data;
}

class Memory {
 public:
  Memory(Generator &generator, Values &values, void *image)
      : g_(generator), values_(values), image_(image) {}

  /// Fills the fields at `base` and records what they hold.
  std::vector<Instance> fill(const std::vector<Node> &fields, std::byte *base) {
    // The counts are drawn and stored in a first pass, since the arrays of the second take their
    // dimensions from `held`. The result has one instance for each field at the same index, which
    // counterValue() and the renderer rely on.
    std::vector<Instance> held(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].shape == Shape::kCount) {
        held[i].scalars.push_back(integerScalar(values_.count()));
        store<int32_t>(base + fields[i].offset, static_cast<int32_t>(held[i].scalars[0].integer));
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].shape != Shape::kCount)
        held[i] = fillField(fields, held, fields[i], base + fields[i].offset);
    }
    return held;
  }

  bool has_null_structures = false;  ///< A null array of structures whose counts are above 0.
  // Must be set before fill(), which reads it for a sub-entity field.
  std::vector<Node> *sub_fields = nullptr;

 private:
  Instance fillField(const std::vector<Node> &fields, const std::vector<Instance> &held,
                     const Node &node, std::byte *slot) {
    Instance instance;
    if (!node.isArray()) {
      fillElements(node, instance, slot, 1);
      return instance;
    }
    if (node.holding == Holding::kFixed) {
      fillElements(node, instance, slot, fixedCount(node));
      return instance;
    }
    instance.rows = node.isUnsized() ? g_.below(4) : 0;
    const std::vector<int64_t> dims = dimsOf(node, fields, held, instance.rows);
    const int64_t count = elementCount(dims);
    // A block is left out where it would be empty, and 15 times in 100 although its dimensions ask
    // for elements. The slot is then not written, so the null that the renderer expects must come
    // from the allocation of the entity.
    if (count == 0 || g_.chance(15)) {
      instance.null = true;
      instance.rows = 0;
      // Notes the one case in which the save may be refused; run() checks a refusal against it.
      if (count > 0 && node.isElement()) has_null_structures = true;
      return instance;
    }
    // A plain block is asked for by its bytes, an array block by element size and dimensions, from
    // which the library can build the pointer tables that firstOf() follows.
    if (node.holding == Holding::kPlain || node.holding == Holding::kUnsized) {
      EXPECT_EQ(mda_Malloc(0, image_, count * node.element_size, reinterpret_cast<void **>(slot)),
                0);
    } else {
      std::vector<int32_t> shape(dims.begin(), dims.end());
      EXPECT_EQ(mda__MallocArray(0, image_, node.element_size, static_cast<int>(shape.size()),
                                 shape.data(), reinterpret_cast<void **>(slot)),
                0);
    }
    fillElements(node, instance, firstOf(node, slot), count);
    return instance;
  }

  void fillElements(const Node &node, Instance &instance, std::byte *first, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
      std::byte *element = first + k * node.element_size;
      switch (node.shape) {
        case Shape::kScalar: instance.scalars.push_back(fillScalar(node, element)); break;
        case Shape::kStruct: instance.elements.push_back(fill(node.members, element)); break;
        case Shape::kSubentity: instance.elements.push_back(fill(*sub_fields, element)); break;
        case Shape::kUnion: {
          // The tag is the index of a member, and that member alone is written and recorded. The
          // record is wrapped in a list of one, which is where renderInstance() looks for it.
          const auto tag = static_cast<int16_t>(g_.below(static_cast<int>(node.members.size())));
          store(element, tag);
          instance.tags.push_back(tag);
          Instance member;
          member.scalars.push_back(fillScalar(node.members[tag], element + node.union_offset));
          instance.elements.push_back({member});
          break;
        }
        case Shape::kCount: break;
      }
    }
  }

  Scalar fillScalar(const Node &node, std::byte *at) {
    const Scalar value = values_.scalar(node);
    switch (node.kind) {
      case Kind::kChar: store(at, static_cast<int8_t>(value.integer)); break;
      case Kind::kShort: store(at, static_cast<int16_t>(value.integer)); break;
      case Kind::kInt:
      case Kind::kLong: store(at, static_cast<int32_t>(value.integer)); break;
      case Kind::kFloat: store(at, static_cast<float>(value.real)); break;
      case Kind::kDouble: store(at, value.real); break;
      case Kind::kPointer: store(at, static_cast<db_ptr>(value.integer)); break;
      case Kind::kVstring:
        if (!value.null) {
          EXPECT_EQ(mda_Strdup(0, image_, value.text.c_str(), reinterpret_cast<char **>(at)), 0);
        }
        break;
      // copy() adds no terminator, and a text of full length leaves no room for one. boundedText()
      // therefore stops at a NUL or at the length, whichever comes first.
      case Kind::kFstring: value.text.copy(reinterpret_cast<char *>(at), node.length); break;
    }
    return value;
  }

  Generator &g_;
  Values &values_;
  void *image_;
};

/// Renders what fields hold, as the harness compares it: the bits of each number, and texts with
/// empty ones taken for null.
class Renderer {
 public:
  // expected() and actual() must write the same form, since run() compares their strings: an
  // unsized int array f0 of two rows that holds 5 and 7 is f0{rows 2:5,7,} in both. A change to
  // one side needs the same change on the other. The field list is held by reference and has to
  // outlive the renderer.
  explicit Renderer(const std::vector<Node> &sub_fields) : sub_fields_(sub_fields) {}

  /// From the record of what was filled in.
  std::string expected(const std::vector<Node> &fields, const std::vector<Instance> &held) {
    std::ostringstream out;
    for (size_t i = 0; i < fields.size(); ++i) renderInstance(out, fields[i], held[i]);
    return out.str();
  }

  /// From memory, by the layout alone.
  std::string actual(const std::vector<Node> &fields, const std::byte *base) {
    std::ostringstream out;
    // The counts are read first, into instances like those that fill() makes, so that dimsOf()
    // serves both sides.
    std::vector<Instance> counts(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].shape == Shape::kCount) {
        counts[i].scalars.push_back(integerScalar(load<int32_t>(base + fields[i].offset)));
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      const Node &node = fields[i];
      const std::byte *slot = base + node.offset;
      out << node.name << "{";
      if (node.shape == Shape::kCount) {
        out << counts[i].scalars[0].integer;
      } else if (!node.isArray()) {
        renderMemory(out, node, slot, 1);
      } else if (node.holding == Holding::kFixed) {
        renderMemory(out, node, slot, fixedCount(node));
      } else if (!load<void *>(slot)) {
        out << "null";
      } else {
        const int32_t rows = node.isUnsized() ? unsizedRows(node, slot) : 0;
        const int64_t count = elementCount(dimsOf(node, fields, counts, rows));
        if (node.isUnsized()) out << "rows " << rows << ":";
        renderMemory(out, node, firstOf(node, const_cast<std::byte *>(slot)), count);
      }
      out << "}";
    }
    return out.str();
  }

 private:
  void renderInstance(std::ostringstream &out, const Node &node, const Instance &instance) {
    out << node.name << "{";
    if (node.shape == Shape::kCount) {
      out << instance.scalars[0].integer;
    } else if (instance.null) {
      out << "null";
    } else {
      if (node.isUnsized()) out << "rows " << instance.rows << ":";
      for (size_t k = 0; k < instance.scalars.size(); ++k)
        renderScalar(out, node, instance.scalars[k]);
      for (size_t k = 0; k < instance.elements.size(); ++k) {
        out << "[";
        if (node.shape == Shape::kUnion) {
          out << instance.tags[k] << ":";
          renderScalar(out, node.members[instance.tags[k]], instance.elements[k][0].scalars[0]);
        } else {
          const auto &members = node.shape == Shape::kSubentity ? sub_fields_ : node.members;
          out << expected(members, instance.elements[k]);
        }
        out << "]";
      }
    }
    out << "}";
  }

  void renderMemory(std::ostringstream &out, const Node &node, const std::byte *first,
                    int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
      const std::byte *element = first + k * node.element_size;
      switch (node.shape) {
        case Shape::kScalar: renderScalar(out, node, readScalar(node, element)); break;
        case Shape::kStruct: out << "[" << actual(node.members, element) << "]"; break;
        case Shape::kSubentity: out << "[" << actual(sub_fields_, element) << "]"; break;
        case Shape::kUnion: {
          const auto tag = load<int16_t>(element);
          out << "[" << tag << ":";
          // A tag read from memory may be out of range after a bad restore. Printing the tag alone
          // then makes the comparison fail, where indexing would run off the members.
          if (tag >= 0 && tag < static_cast<int>(node.members.size())) {
            renderScalar(out, node.members[tag],
                         readScalar(node.members[tag], element + node.union_offset));
          }
          out << "]";
          break;
        }
        case Shape::kCount: break;
      }
    }
  }

  static int32_t unsizedRows(const Node &node, const std::byte *slot) {
    const bool array_block = node.holding == Holding::kUnsizedComputed;
    int32_t bytes = 0;
    mda_GetArraySize(array_block ? MDA_MBLOCK_ARRAY : MDA_MBLOCK_PLAIN, load<void *>(slot), &bytes);
    // Elements of four bytes with a second dimension of 3 make rows of 12 bytes, so a block of 24
    // bytes has 2 rows.
    int64_t row = node.element_size;
    for (size_t i = 1; i < node.dims.size(); ++i) row *= node.dims[i].constant;
    return static_cast<int32_t>(bytes / row);
  }

  static Scalar readScalar(const Node &node, const std::byte *at) {
    Scalar value;
    switch (node.kind) {
      case Kind::kChar: value.integer = load<int8_t>(at); break;
      case Kind::kShort: value.integer = load<int16_t>(at); break;
      case Kind::kInt:
      case Kind::kLong: value.integer = load<int32_t>(at); break;
      case Kind::kFloat: value.real = load<float>(at); break;
      case Kind::kDouble: value.real = load<double>(at); break;
      case Kind::kPointer: value.integer = load<db_ptr>(at); break;
      case Kind::kVstring: {
        const auto *text = load<const char *>(at);
        value.null = !text;
        if (text) value.text = text;
        break;
      }
      case Kind::kFstring:
        value.text = std::string(boundedText(reinterpret_cast<const char *>(at), node.length));
        break;
    }
    return value;
  }

  static std::string_view boundedText(const char *text, size_t capacity) {
    return {text, std::find(text, text + capacity, '\0')};
  }

  static void renderScalar(std::ostringstream &out, const Node &node, const Scalar &value) {
    switch (node.kind) {
      case Kind::kFloat:
      case Kind::kDouble:
        // Of a NaN the sign is compared and nothing more. Other numbers are written in
        // hexadecimal, which is exact, so doubles that differ in their last bit differ in the
        // text, and so do -0.0 and 0.0.
        if (std::isnan(value.real)) {
          out << (std::signbit(value.real) ? "-nan" : "nan");
        } else {
          out << std::hexfloat << value.real << std::defaultfloat;
        }
        break;
      case Kind::kVstring:
        if (value.null || value.text.empty()) {
          out << "<null>";  // An empty text reads back as null.
        } else {
          out << '"' << value.text << '"';
        }
        break;
      case Kind::kFstring:
        out << '"' << std::string(boundedText(value.text.data(), value.text.size())) << '"';
        break;
      default: out << value.integer;
    }
    out << ",";
  }

  const std::vector<Node> &sub_fields_;
};

// The harness.

constexpr int32_t kSubTf = 9;

struct Schema {
  std::vector<std::vector<Node>> types;  ///< tf = index + 1.
  std::vector<Node> sub_fields;
  DdfRecord *ddf = nullptr;
};

Schema randomSchema(Generator &g) {
  Schema schema;
  // The order matters. The layout of the sub-entity has to be in place before the types are drawn,
  // because arrayOf() lays out elements as it goes and a structure among them may contain a
  // sub-entity.
  schema.sub_fields = g.fields(2, true);
  subentity_layout = layOut(schema.sub_fields, 0);
  SchemaBuilder builder("sample", 3, 2);
  builder.entity("sub", kSubTf, declarationsOf(schema.sub_fields, {}, 0));
  for (int t = 0, n = 1 + g.below(3); t < n; ++t) {
    schema.types.push_back(g.fields(0, false));
    layOut(schema.types.back(), sizeof(MdaEntityHdr));
    builder.entity("t" + std::to_string(t), t + 1,
                   declarationsOf(schema.types.back(), schema.sub_fields, kSubTf));
  }
  schema.ddf = builder.load();
  return schema;
}

class RoundTrip : public SavedModelTest {
 protected:
  RoundTrip() {
#ifndef _WIN32
    // Every save is synced to the disk; a file system in memory keeps thousands of them quick.
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) {
      fast_dir_ =
          std::filesystem::path("/dev/shm") / ("vyx-" + std::to_string(std::random_device()()));
      if (std::filesystem::create_directory(fast_dir_, error)) {
        file_ = (fast_dir_ / "model").string();
        // So do the schemas' own files.
        if (const char *tmpdir = std::getenv("TMPDIR")) saved_tmpdir_ = tmpdir;
        setenv("TMPDIR", fast_dir_.c_str(), 1);
      }
    }
#endif
  }
  // Puts TMPDIR back, or unsets it if there was none, so that later tests do not inherit a path
  // that is gone. remove_all() with an error code reports a failure without throwing, which
  // matters in a destructor.
  ~RoundTrip() override {
#ifndef _WIN32
    std::error_code error;
    if (fast_dir_.empty()) return;
    if (saved_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(fast_dir_, error);
#endif
  }

  int saveFile() { return mda_SaveModel(MDA_OVERWRITE, file_.c_str(), 1, &model); }
  // The model is cleared first because a restore refuses one that holds entities. It is the same
  // model as before, so the model part of the pointers in the expected texts still holds.
  int restoreFile() {
    EXPECT_EQ(mda_ClearModel(0, model), 0);
    return mda_RestoreModel(0, file_.c_str(), 1, &model);
  }

  struct Outcome {
    int entities = 0;
    bool refused = false;
    int marks = 0;  ///< Null arrays of structures written as such.
  };

  /// One case: a schema, a model of it, and a save, a restore and a second save.
  Outcome run(uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Generator g(seed);
    Schema schema = randomSchema(g);
    mda_FreeModel(0, model);
    model = newModel(schema.ddf, MDA_MEMORY_ONLY);
    mpm_ClearStack(0);

    const int n = 1 + g.below(6);
    Values values(g, model, n);
    std::vector<std::string> expected;
    std::vector<bool> has_null_structures;
    Renderer renderer(schema.sub_fields);
    for (int i = 0; i < n; ++i) {
      const int t = g.below(static_cast<int>(schema.types.size()));
      void *image = nullptr;
      db_ptr entity = MDA_NULL_PTR;
      // The new model gives out its numbers from 1 in order. That is why ptr(i + 1) finds entity i
      // after the restore, and why pointers drawn before their targets exist still meet them.
      EXPECT_EQ(mda_AllocateEntity2(0, model, t + 1, &image, &entity), 0);
      Memory memory(g, values, image);
      memory.sub_fields = &schema.sub_fields;
      const auto held = memory.fill(schema.types[t], static_cast<std::byte *>(image));
      expected.push_back("t" + std::to_string(t) + ":" + renderer.expected(schema.types[t], held));
      has_null_structures.push_back(memory.has_null_structures);
      EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
    }

    const int saved = saveFile();
    if (saved != 0) {
      // Only a null array of structures may be impossible to write, and the message says whose.
      EXPECT_EQ(saved, MDA_UNSAVABLE_ARRAY);
      const std::string text = takeErrorText();
      int culprit = 0;
      for (int i = 0; i < n; ++i) {
        // This is the form in which the message names an entity, model before number. The blank at
        // the end closes the number, so that 1 does not match 12.
        const std::string name = "#" + std::to_string(model) + ":" + std::to_string(i + 1) + " ";
        if (text.find(name) != std::string::npos) culprit = i + 1;
      }
      EXPECT_TRUE(culprit > 0 && has_null_structures[culprit - 1]) << text;
      return {n, true};
    }
    const std::string first = readFile(file_);
    int marks = 0;
    // Counts the lower-case null that marks an array. Null pointers are written as NULL and do not
    // match.
    for (size_t at = first.find(",null"); at != std::string::npos;
         at = first.find(",null", at + 1)) {
      ++marks;
    }
    const int restored = restoreFile();
    EXPECT_EQ(restored, 0) << first << takeErrorText();
    if (restored != 0) return {n, false, marks};
    for (int i = 0; i < n; ++i) {
      void *image = nullptr;
      if (mda_LockEntity(0, ptr(i + 1), &image) != 0) {
        ADD_FAILURE() << "entity " << i + 1 << " is missing";
        continue;
      }
      // The type is taken from the restored header and not from the draw, so a wrong one shows in
      // the comparison. Its index is tf - 1, as randomSchema() numbers the types.
      const auto tf = static_cast<MdaEntityHdr *>(image)->tf;
      const std::string actual =
          "t" + std::to_string(tf - 1) + ":" +
          renderer.actual(schema.types[tf - 1], static_cast<std::byte *>(image));
      EXPECT_EQ(actual, expected[i]) << "entity " << i + 1 << " of\n" << first;
      mda_UnlockEntity(0, ptr(i + 1));
    }
    // The second save must match the first byte for byte, a check on writing and reading that does
    // not go through the renderer.
    EXPECT_EQ(saveFile(), 0);
    EXPECT_EQ(readFile(file_), first);
    return {n, false, marks};
  }

 private:
  std::filesystem::path fast_dir_;
  std::optional<std::string> saved_tmpdir_;
  // This default serves where no directory in memory could be made. `dir` belongs to the base
  // class and is thus ready before this member.
  std::string file_ = dir.path("model");
};

/// Seeds that once found a fault: 0, a double that 16 digits did not bring back; 1, a negative
/// count; 320, a null array of structures whose elements begin with a blank.
constexpr uint32_t kFindings[] = {0, 1, 320};

TEST_F(RoundTrip, KeepsEveryValueOfRandomSchemasAndEntities) {
  for (const uint32_t seed : kFindings) run(seed);

  const int cases = 2000;
  int entities = 0, refused = 0, marks = 0;
  // The loop ends after the first seed that fails, and does not start if one of the findings above
  // has failed already, so the messages at the end of the output are about a single case.
  for (uint32_t seed = 1; seed <= cases && !HasFailure(); ++seed) {
    const Outcome outcome = run(seed);
    entities += outcome.entities;
    refused += outcome.refused;
    marks += outcome.marks;
  }
  std::printf("[  CASES   ] %d models, %d entities, %d null arrays marked, %d saves refused\n",
              cases, entities, marks, refused);
}

}  // namespace
}  // namespace vyx::testkit
