// Lays declared types out and turns them into the sections of a DDF.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "testkit/schema_builder.h"

namespace vyx::testkit {
namespace {

constexpr int kHeaderSize = 24;
constexpr int kPointerSize = 8;
constexpr int kTagSize = 2;
constexpr int kMaxCounter = 127;

template <typename T>
T narrow(int64_t value) {
  if (!std::in_range<T>(value)) throw std::invalid_argument("a number is too large for a DDF");
  return static_cast<T>(value);
}

int roundUp(int value, int unit) { return (value + unit - 1) / unit * unit; }

template <typename T>
std::vector<char> bytesOf(const std::vector<T> &elements) {
  const auto *first = reinterpret_cast<const char *>(elements.data());
  return {first, first + elements.size() * sizeof(T)};
}

/// Appends texts to a table whose entries each end with the offset of theirs.
std::vector<char> withTexts(std::vector<char> data, const std::vector<std::string> &texts) {
  const size_t entry_size = texts.empty() ? 0 : data.size() / texts.size();
  for (size_t entry_end = entry_size; const std::string &text : texts) {
    const uint64_t offset = data.size();
    std::memcpy(&data[entry_end - sizeof offset], &offset, sizeof offset);
    data.insert(data.end(), text.c_str(), text.c_str() + text.size() + 1);
    entry_end += entry_size;
  }
  return data;
}

std::vector<char> textSection(const std::vector<std::string> &texts) {
  return withTexts(std::vector<char>(texts.size() * kPointerSize), texts);
}

/// The room that a C compiler gives something.
struct Shape {
  int size = 0;
  int alignment = 1;
};

}  // namespace

class SchemaCompiler {
 public:
  explicit SchemaCompiler(const SchemaBuilder &schema) : schema_(schema) {
    std::set<std::string> names;
    for (const auto &entity : schema.entities_) collectNames(entity.fields, "", names);
    names_.assign(names.begin(), names.end());
    for (const auto &entity : schema.entities_) addEntity(entity);
  }

  SchemaFile file() const {
    SchemaFile file;
    DdfRecord &record = file.record;
    schema_.name_.copy(record.name, sizeof record.name - 1);
    record.version = schema_.version_;
    record.release = schema_.release_;
    record.n_attrs = narrow<int32_t>(std::ssize(schema_.attributes_));
    record.n_vdescs = narrow<int32_t>(std::ssize(vdescs_));
    record.n_entities = narrow<int32_t>(std::ssize(tfs_));
    record.n_fld_names = narrow<int32_t>(std::ssize(names_));
    record.n_fld_descs = narrow<int32_t>(std::ssize(descriptions_));
    file.sections = {
        {"attr_names", textSection(schema_.attributes_)},
        {"ptr_data", bytesOf(reftypes_)},
        {"vdescs", withTexts(bytesOf(vdescs_), vdesc_texts_)},
        {"opcodes", bytesOf(opcodes_)},
        {"typeforms", bytesOf(tfs_)},
        {"fld_names", textSection(names_)},
        {"fld_descs", textSection(descriptions_)},
        {"fld_data", bytesOf(records_)},
        {"fld_indices", bytesOf(first_records_)},
        {"ent_names", textSection(entity_names_)},
        {"ent_fldcnts", bytesOf(record_counts_)},
        {"ent_descs", textSection(entity_descriptions_)},
        {"ent_sizes", bytesOf(sizes_)},
        {"ent_info", bytesOf(info_)},
        {"subent_tfis", bytesOf(subent_tfis_)},
    };
    return file;
  }

 private:
  using Fields = std::vector<FieldDecl>;

  /// A count or let field of the type being added.
  struct Counter {
    int16_t operand;
    size_t record;
  };

  static void collectNames(const Fields &fields, const std::string &prefix,
                           std::set<std::string> &names) {
    for (const FieldDecl &field : fields) {
      names.insert(prefix + field.name_);
      collectNames(field.members_, prefix + field.name_ + ".", names);
    }
  }

  int tfiOf(int32_t tf) const {
    const auto found = std::ranges::find(schema_.entities_, tf, &SchemaBuilder::Entity::tf);
    if (found == schema_.entities_.end()) throw std::invalid_argument("unknown sub-entity type");
    return static_cast<int>(found - schema_.entities_.begin());
  }

  const Fields &fieldsOf(int32_t tf) const { return schema_.entities_[tfiOf(tf)].fields; }

  bool hasPointers(const Fields &fields) const {
    return std::ranges::any_of(fields, [&](const FieldDecl &field) {
      if (field.record_.type == DDF_TYPE_SUBENT) return hasPointers(fieldsOf(field.subent_tf_));
      return field.record_.type == DDF_TYPE_PTR || hasPointers(field.members_);
    });
  }

  // Layout.

  static bool isUnion(const FieldDecl &field) { return field.record_.flags & DDF_FLAG_UNION; }

  static bool isPointerArray(const FieldDecl &field) {
    return field.in_block_ || std::ranges::any_of(field.dims_, [](const Expr &dim) {
             return dim.op != DDF_OP_VALUE || !dim.counter.empty();
           });
  }

  Shape structShape(const Fields &members) const {
    Shape shape;
    for (const FieldDecl &member : members) {
      const auto [size, alignment] = fieldShape(member);
      shape = {roundUp(shape.size, alignment) + size, std::max(shape.alignment, alignment)};
    }
    return {roundUp(shape.size, shape.alignment), shape.alignment};
  }

  Shape unionShape(const Fields &members) const {
    Shape shape{0, kTagSize};
    for (const FieldDecl &member : members) {
      const auto [size, alignment] = fieldShape(member);
      shape = {std::max(shape.size, size), std::max(shape.alignment, alignment)};
    }
    // The tag and its padding take one unit of alignment.
    return {shape.alignment + roundUp(shape.size, shape.alignment), shape.alignment};
  }

  Shape elementShape(const FieldDecl &field) const {
    switch (field.record_.type) {
      case DDF_TYPE_CHAR: return {1, 1};
      case DDF_TYPE_SHORT: return {2, 2};
      case DDF_TYPE_DOUBLE:
      case DDF_TYPE_VSTRING:
      case DDF_TYPE_PTR: return {8, 8};
      case DDF_TYPE_FSTRING: return {field.length_, 1};
      case DDF_TYPE_SUBENT: return structShape(fieldsOf(field.subent_tf_));
      case DDF_TYPE_STRUCT:
        return isUnion(field) ? unionShape(field.members_) : structShape(field.members_);
      case DDF_TYPE_DERIVED:
      case DDF_TYPE_METHOD: return {};
      default: return {4, 4};
    }
  }

  Shape fieldShape(const FieldDecl &field) const {
    if (isPointerArray(field)) return {kPointerSize, kPointerSize};
    Shape shape = elementShape(field);
    for (const Expr &dim : field.dims_) {
      shape.size = narrow<uint16_t>(int64_t{shape.size} * dim.literal);
    }
    return shape;
  }

  // Expressions.

  /// Counters are numbered from 1 to 127 within a type: -128 is no counter that a DDF may name.
  int16_t newCounter() {
    if (counters_used_ == kMaxCounter) throw std::invalid_argument("a type has 127 counters");
    return static_cast<int16_t>(-++counters_used_);
  }

  /// The operand that stands for an expression, after any let steps that compute it.
  int16_t operandOf(const Expr &expr) {
    if (expr.op != DDF_OP_VALUE) {
      const int16_t a = operandOf(expr.operands[0]);
      const int16_t b = operandOf(expr.operands[1]);
      opcodes_.push_back({a, b, static_cast<int8_t>(newCounter()), expr.op});
      return opcodes_.back().dest;
    }
    if (!expr.counter.empty()) return counterNamed(expr.counter).operand;
    if (expr.literal < 0) throw std::invalid_argument("an operand cannot be negative");
    return narrow<int16_t>(expr.literal);
  }

  const Counter &counterNamed(const std::string &name) const {
    const auto found = counters_.find(name);
    if (found == counters_.end()) throw std::invalid_argument("no count or let field " + name);
    return found->second;
  }

  int16_t dimensionOperand(const Expr &expr) {
    if (expr.op != DDF_OP_VALUE) throw std::invalid_argument("a dimension has one operator");
    if (!expr.counter.empty()) {
      DdfField &source = records_[counterNamed(expr.counter).record];
      if (source.type == DDF_TYPE_COUNT) ++source.default_key;
    }
    return operandOf(expr);
  }

  DdfDimExpr dimensionOf(const Expr &expr) {
    if (expr.op == DDF_OP_VALUE) return {dimensionOperand(expr), 0, expr.op, 0};
    return {dimensionOperand(expr.operands[0]), dimensionOperand(expr.operands[1]), expr.op, 0};
  }

  // Records.

  void setDimensions(DdfField &record, const FieldDecl &field) {
    std::vector<Expr> dims = field.dims_;
    if (!dims.empty()) {
      const int block =
          dims.size() == 1 && !field.computed_ ? DDF_FLAG_PTRFIXED : DDF_FLAG_VARIABLE;
      record.flags |= isPointerArray(field) ? block : DDF_FLAG_FIXED;
    }
    if (record.type == DDF_TYPE_FSTRING) dims.emplace_back(field.length_);
    if (dims.size() > DDF_MAX_DIMS) throw std::invalid_argument("too many dimensions");
    for (const Expr &dim : dims) record.dims[record.n_dims++] = dimensionOf(dim);
  }

  void setTexts(DdfField &record, const FieldDecl &field, const std::string &path) {
    record.name_index = narrow<int16_t>(std::ranges::lower_bound(names_, path) - names_.begin());
    if (!field.description_.empty()) {
      record.desc_index = narrow<int16_t>(std::ssize(descriptions_));
      descriptions_.push_back(field.description_);
    }
    if (!field.values_.empty()) record.vdesc_start = narrow<int16_t>(std::ssize(vdescs_));
    record.n_vdescs = narrow<int8_t>(std::ssize(field.values_));
    for (const auto &[value, text] : field.values_) {
      vdescs_.push_back({value, 0, nullptr});
      vdesc_texts_.push_back(text);
    }
  }

  void setReftypes(DdfField &record, const FieldDecl &field) {
    if (!(record.modifiers & DDF_MOD_REFTYPE)) record.flags |= DDF_FLAG_REFANY;
    record.first_reftype = narrow<int16_t>(std::ssize(reftypes_));
    record.n_reftypes = narrow<int16_t>(std::ssize(field.reftypes_));
    reftypes_.insert(reftypes_.end(), field.reftypes_.begin(), field.reftypes_.end());
  }

  void setCounter(DdfField &record, const FieldDecl &field) {
    int16_t operand = 0;
    if (record.type == DDF_TYPE_COUNT) {
      operand = newCounter();
    } else {
      record.first_opcode = narrow<int16_t>(std::ssize(opcodes_));
      // A program needs at least one step to have a result.
      operand = operandOf(field.value_.op == DDF_OP_VALUE ? field.value_ + 0 : field.value_);
      opcodes_.push_back({0, 0, 0, DDF_OP_END});
    }
    record.dims[0] = {operand, 0, DDF_OP_VALUE, 0};
    counters_[field.name_] = {operand, records_.size()};
  }

  void setSubentity(DdfField &record, const FieldDecl &field) {
    record.vdesc_start = narrow<int16_t>(elementShape(field).size);
    record.default_key = narrow<int16_t>(std::ssize(subent_tfis_));
    subent_tfis_.push_back(narrow<int16_t>(tfiOf(field.subent_tf_)));
  }

  void addRecord(DdfField record) {
    record.field_num = static_cast<int8_t>(records_.size() - first_records_.back());
    records_.push_back(record);
  }

  void addEndRecord(int8_t type) {
    DdfField record{};
    record.type = type;
    record.name_index = -1;
    addRecord(record);
  }

  /// Follows the record of a structure or union with its members and its end.
  void addMembers(const FieldDecl &field, const std::string &prefix) {
    const size_t opening = records_.size() - 1;
    const Shape shape = elementShape(field);
    if (isUnion(field)) {
      records_[opening].first_opcode = narrow<int16_t>(shape.alignment - kTagSize);
      for (const FieldDecl &member : field.members_) addField(member, prefix);
    } else {
      addSequence(field.members_, prefix, shape.size);
    }
    records_[opening].default_key = narrow<int16_t>(shape.size);
    records_[opening].vdesc_start = narrow<int16_t>(static_cast<int>(records_.size() - opening));
    addEndRecord(DDF_TYPE_ENDSTRUCT);
  }

  void addField(const FieldDecl &field, const std::string &prefix) {
    DdfField record = field.record_;
    setTexts(record, field, prefix + field.name_);
    setDimensions(record, field);
    if (record.type == DDF_TYPE_PTR) setReftypes(record, field);
    if (record.type == DDF_TYPE_COUNT || record.type == DDF_TYPE_LET) setCounter(record, field);
    if (record.type == DDF_TYPE_SUBENT) setSubentity(record, field);
    addRecord(record);
    if (record.type == DDF_TYPE_STRUCT) addMembers(field, prefix + field.name_ + ".");
  }

  /// Adds fields that follow one another in `size` bytes. All padding, that at the end too, goes to
  /// the field before it: padding in the end record would also be added after a pointer array.
  void addSequence(const Fields &fields, const std::string &prefix, int size) {
    int position = 0;
    size_t previous = 0;
    const auto padTo = [&](int target) {
      if (target == position) return;
      DdfField &record = records_[previous];
      if (record.type == DDF_TYPE_ENDSTRUCT) {
        record.first_reftype = narrow<int16_t>(record.first_reftype + target - position);
      } else {
        record.offset = narrow<int8_t>(record.offset + target - position);
      }
      position = target;
    };
    for (const FieldDecl &field : fields) {
      const Shape shape = fieldShape(field);
      padTo(roundUp(position, shape.alignment));
      addField(field, prefix);
      position += shape.size;
      if (shape.size > 0) previous = records_.size() - 1;
    }
    padTo(size);
  }

  void addEntity(const SchemaBuilder::Entity &entity) {
    const int size = roundUp(structShape(entity.fields).size, kPointerSize);
    counters_.clear();
    counters_used_ = 0;
    first_records_.push_back(narrow<int16_t>(std::ssize(records_)));
    addSequence(entity.fields, "", size);
    addEndRecord(DDF_TYPE_ENDENT);
    record_counts_.push_back(narrow<int16_t>(std::ssize(records_) - first_records_.back()));
    tfs_.push_back(entity.tf);
    entity_names_.push_back(entity.name);
    entity_descriptions_.push_back(entity.description);
    sizes_.push_back(narrow<uint16_t>(kHeaderSize + size));
    info_.push_back(hasPointers(entity.fields) ? DDF_ENTITY_HAS_POINTERS : 0);
  }

  const SchemaBuilder &schema_;
  std::map<std::string, Counter> counters_;
  int counters_used_ = 0;

  std::vector<DdfField> records_;
  std::vector<std::string> names_;
  std::vector<std::string> descriptions_{""};
  std::vector<DdfVdesc> vdescs_;
  std::vector<std::string> vdesc_texts_;
  std::vector<int32_t> reftypes_;
  std::vector<DdfLetOp> opcodes_;
  std::vector<int16_t> subent_tfis_;

  // By TFI.
  std::vector<int32_t> tfs_;
  std::vector<std::string> entity_names_;
  std::vector<std::string> entity_descriptions_;
  std::vector<int16_t> first_records_;
  std::vector<int16_t> record_counts_;
  std::vector<uint16_t> sizes_;
  std::vector<uint8_t> info_;
};

SchemaFile SchemaBuilder::file() const { return SchemaCompiler(*this).file(); }

}  // namespace vyx::testkit
