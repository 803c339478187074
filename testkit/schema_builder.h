// Declares entity types and writes them as a binary DDF.
//
//   SchemaBuilder schema("shapes");
//   schema.entity("polyline", kPolyline, {
//       fstringField("label", 24),
//       countField("n"),
//       doubleField("points").array("n", 3),
//       structField("style", {shortField("colour").byDefault(7), vstringField("layer")}),
//       ptrField("next").refersTo({kPolyline}).orNull(),
//   });
//   DdfRecord *ddf = schema.load();
//
// Fields lie as a C compiler lays out the matching struct after the 24-byte entity header. A union
// is `struct { int16_t tag; union { ... }; }`, and a sub-entity the struct of its type's fields.
// A mistake in a declaration throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vyx/ddf.h>

namespace vyx::testkit {

/// A number, the name of an earlier count or let field, or arithmetic on those: `Expr("n") + 1`.
/// A dimension may have one operator, a let field any number.
struct Expr {
  Expr(int number) : literal(number) {}
  Expr(const char *name) : counter(name) {}
  Expr(char operation, Expr a, Expr b) : op(operation), operands{std::move(a), std::move(b)} {}

  int literal = 0;
  std::string counter;
  char op = DDF_OP_VALUE;
  std::vector<Expr> operands;
};

inline Expr operator+(const Expr &a, const Expr &b) { return {DDF_OP_ADD, a, b}; }
inline Expr operator-(const Expr &a, const Expr &b) { return {DDF_OP_SUBTRACT, a, b}; }
inline Expr operator*(const Expr &a, const Expr &b) { return {DDF_OP_MULTIPLY, a, b}; }
inline Expr operator/(const Expr &a, const Expr &b) { return {DDF_OP_DIVIDE, a, b}; }

/// The declaration of one field. Start with one of the functions below and chain what else it has.
class FieldDecl {
 public:
  FieldDecl(int type, std::string name);

  /// An array. With constant dimensions it lies in place; otherwise the field is a pointer, to a
  /// plain block for one dimension and to an array block for more.
  template <typename... Dims>
  FieldDecl &array(const Dims &...dims) {
    dims_ = {Expr(dims)...};
    return withFlags(DDF_FLAG_ARRAY);
  }

  /// A pointer array whose first dimension comes from its block. Any others are given here.
  template <typename... Dims>
  FieldDecl &unsized(const Dims &...other_dims) {
    return array(0, other_dims...).inBlock().withFlags(DDF_FLAG_UNSIZED);
  }

  /// Makes an array a pointer array although its dimensions are constant.
  FieldDecl &inBlock();

  /// Makes a pointer array point to an array block, which it does by itself only with more than
  /// one dimension.
  FieldDecl &computed();

  /// The default of an integer or character, or the default key of a float or double.
  FieldDecl &byDefault(int key);

  FieldDecl &described(std::string description);
  FieldDecl &values(std::vector<std::pair<int32_t, std::string>> descriptions);

  /// Limits a pointer, which otherwise may hold anything, to these types.
  FieldDecl &refersTo(std::vector<int32_t> tfs);
  FieldDecl &orNull() { return withFlags(DDF_FLAG_REFNONE); }

  FieldDecl &since(int version, int release);
  FieldDecl &withFlags(int flags);
  FieldDecl &withModifiers(uint32_t modifiers);

 private:
  friend class SchemaCompiler;
  friend FieldDecl fstringField(std::string name, int length);
  friend FieldDecl letField(std::string name, Expr value);
  friend FieldDecl structField(std::string name, std::vector<FieldDecl> members);
  friend FieldDecl subentField(std::string name, int32_t tf);

  DdfField record_{};  ///< What the declaration alone decides.
  std::string name_;
  std::string description_;
  std::vector<Expr> dims_;
  bool in_block_ = false;
  bool computed_ = false;
  int length_ = 0;
  Expr value_ = 0;
  int32_t subent_tf_ = DDF_NO_TF;
  std::vector<FieldDecl> members_;
  std::vector<std::pair<int32_t, std::string>> values_;
  std::vector<int32_t> reftypes_;
};

inline FieldDecl shortField(std::string name) { return {DDF_TYPE_SHORT, std::move(name)}; }
inline FieldDecl intField(std::string name) { return {DDF_TYPE_INT, std::move(name)}; }
inline FieldDecl longField(std::string name) { return {DDF_TYPE_LONG, std::move(name)}; }
inline FieldDecl floatField(std::string name) { return {DDF_TYPE_FLOAT, std::move(name)}; }
inline FieldDecl doubleField(std::string name) { return {DDF_TYPE_DOUBLE, std::move(name)}; }
inline FieldDecl charField(std::string name) { return {DDF_TYPE_CHAR, std::move(name)}; }
inline FieldDecl vstringField(std::string name) { return {DDF_TYPE_VSTRING, std::move(name)}; }
inline FieldDecl ptrField(std::string name) { return {DDF_TYPE_PTR, std::move(name)}; }
inline FieldDecl countField(std::string name) { return {DDF_TYPE_COUNT, std::move(name)}; }
inline FieldDecl derivedField(std::string name) { return {DDF_TYPE_DERIVED, std::move(name)}; }
inline FieldDecl methodField(std::string name) { return {DDF_TYPE_METHOD, std::move(name)}; }
FieldDecl fstringField(std::string name, int length);
FieldDecl letField(std::string name, Expr value);
FieldDecl structField(std::string name, std::vector<FieldDecl> members);
FieldDecl unionField(std::string name, std::vector<FieldDecl> members);
FieldDecl subentField(std::string name, int32_t tf);

/// The parts of a binary DDF, for a test to alter before they are joined.
struct SchemaFile {
  struct Section {
    std::string name;
    std::vector<char> data;
  };

  std::vector<char> &section(std::string_view name);
  void remove(std::string_view name);

  /// An element of a section.
  template <typename T>
  T &at(std::string_view name, size_t index) {
    return reinterpret_cast<T &>(section(name).at(index * sizeof(T)));
  }

  /// A field record. The types' records follow one another in the order of their TFs.
  DdfField &field(size_t index) { return at<DdfField>("fld_data", index); }

  std::string bytes() const;

  DdfRecord record{};
  std::vector<Section> sections;
};

class SchemaBuilder {
 public:
  explicit SchemaBuilder(std::string name = "test", int version = 1, int release = 0)
      : name_(std::move(name)), version_(version), release_(release) {}

  /// Adds a type. The order of the calls does not matter.
  SchemaBuilder &entity(std::string name, int32_t tf, std::vector<FieldDecl> fields,
                        std::string description = "");

  /// Names the attribute bits, from bit 0 on.
  SchemaBuilder &attributes(std::vector<std::string> names);

  SchemaFile file() const;
  std::string bytes() const { return file().bytes(); }
  void write(std::string_view path) const;

  /// Loads the schema, through a temporary file, as loadDdf() does.
  DdfRecord *load() const;

 private:
  friend class SchemaCompiler;

  struct Entity {
    std::string name;
    std::vector<FieldDecl> fields;
    std::string description;
    int32_t tf;
  };

  std::string name_;
  int version_;
  int release_;
  std::vector<Entity> entities_;  ///< By TFI.
  std::vector<std::string> attributes_;
};

/// Loads a DDF from its bytes and keeps it; throws if it is refused.
DdfRecord *loadDdf(std::string_view bytes);

/// Keeps a loaded DDF reachable, so that a leak checker does not report it.
DdfRecord *keepDdf(DdfRecord *ddf);

/// Releases a DDF that came straight from ddf_LoadDDF() and that nothing uses any more. Null is
/// ignored.
void freeDdf(DdfRecord *ddf);

}  // namespace vyx::testkit
