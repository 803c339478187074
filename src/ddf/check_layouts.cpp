// Checks that a traversal stays within the memory it is given, by advancing as it would.
//
// The layout of the records from one on to the end of their structure or type follows from that
// record and from layouts further on, so one pass from the back finds them all, without recursion
// and however many types share them. Only a sub-entity may need a layout that is not yet known. It
// waits for a later pass, and a cycle of them waits for ever.

#include <algorithm>
#include <optional>

#include "ddf/check.h"
#include "ddf/expression.h"
#include "ddf/field.h"
#include "support/vector.h"

namespace vyx::ddf {
namespace {

constexpr int kHeaderSize = 24;
constexpr int kPointerSize = 8;
constexpr int kTagSize = 2;

/// Far more records than the largest entity needs visited, unless what repeats takes no room.
constexpr int64_t kMaxSteps = int64_t{1} << 22;

/// Keeps sums and products of sizes and steps from overflowing, and beyond every limit if they
/// were.
int64_t capped(int64_t value) { return std::min(value, kMaxSteps + 1); }

/// What a traversal does with one field, or with several in a row. Bytes count from their start.
struct Layout {
  int64_t advance = 0;  ///< To the next field, at most.
  int64_t reach = 0;    ///< To the end of the last byte used; unlike `advance`, without padding.
  int64_t largest = 0;  ///< The greatest reach of any one record that a union's tag could select.
  int64_t steps = 1;    ///< Records visited, with one element in each pointer array.
  int nesting = 0;      ///< Of structures and unions.
  int depth = 0;        ///< Of sub-entities.
  bool has_address = false;  ///< The bytes hold the address of a block.
  bool drifts = false;       ///< The advance depends on whether some array is empty.
  bool backs_up = false;     ///< Some padding is negative, which `advance` leaves out.
  bool clashes = false;      ///< An address drifts, or a field lies over the one before.

  bool fitsIn(int64_t size) const { return reach <= size && !clashes; }
};

Layout operator+(const Layout &first, const Layout &rest) {
  return {
      .advance = capped(first.advance + rest.advance),
      .reach = rest.reach > 0 ? capped(first.advance + rest.reach) : first.reach,
      .largest = std::max({first.reach, first.largest, rest.largest}),
      .steps = capped(first.steps + rest.steps),
      .nesting = std::max(first.nesting, rest.nesting),
      .depth = std::max(first.depth, rest.depth),
      .has_address = first.has_address || rest.has_address,
      .drifts = first.drifts || rest.drifts,
      .backs_up = first.backs_up || rest.backs_up,
      .clashes =
          rest.clashes || (first.drifts && rest.has_address) || (first.backs_up && rest.reach > 0),
  };
}

/// Nothing stands for a layout that is unsafe, or not yet known.
using Verdict = std::optional<Layout>;

/// Negative padding does no harm where nothing follows it, as after a member of a union.
Layout padded(Layout layout, int padding) {
  layout.advance += std::max(padding, 0);
  layout.backs_up |= padding < 0;
  return layout;
}

/// Whether one element can follow another. A drift would move the very pointer that causes it.
bool repeats(const Layout &element) { return !element.drifts && !element.backs_up; }

/// The number of elements of a field that lies in place; nothing unless it is a constant.
std::optional<int64_t> inlineCount(const DdfField &field) {
  if (!hasDimensions(field)) return 1;
  const bool is_literal = field.flags & DDF_FLAG_FIXED && rankOf(field) == 1;
  const auto reads_counter = [](const DdfDimExpr &each) { return lowestOperand(each) < 0; };
  if (!is_literal && std::any_of(field.dims, field.dims + rankOf(field), reads_counter)) return {};
  const int64_t count = declaredCount(field);
  if (count < 0) return {};
  return capped(count);
}

Verdict layOutValue(const DdfField &field) {
  const auto count = isPointerArray(field) ? 1 : inlineCount(field);
  if (!count) return {};
  const int64_t size = capped(*count * (isPointerArray(field) ? kPointerSize : elementSize(field)));
  Layout layout = padded({.advance = size, .reach = size}, field.offset);
  layout.has_address = isPointerArray(field) || (field.type == DDF_TYPE_VSTRING && *count > 0);
  return layout;
}

/// One element of a structure or union, advancing to the next element.
Verdict layOutElement(const DdfField &field, const DdfField &end, Layout members) {
  if (isUnion(field)) {
    members.advance = field.default_key;
    members.reach = kTagSize + (members.largest > 0 ? field.first_opcode + members.largest : 0);
    members.drifts = members.backs_up = members.clashes = false;
    if (field.first_opcode < 0 || !members.fitsIn(field.default_key)) return {};
    // Selecting another member clears the whole element, so all of it must lie in its place.
    members.reach = field.default_key;
  } else {
    members = padded(members, end.offset);
  }
  ++members.steps;
  if (members.clashes || ++members.nesting > kMaxNesting) return {};
  return members;
}

Verdict layOutPointerArray(const DdfField &field, const DdfField &end, Layout element) {
  if (field.default_key <= 0 || element.advance > field.default_key || !repeats(element)) return {};
  const int skipped_unless_empty = field.offset + end.first_reftype;
  element.advance = element.reach = kPointerSize;
  element.largest = 0;
  element.has_address = true;
  element.drifts = skipped_unless_empty != 0;
  element.backs_up = end.offset + std::min(skipped_unless_empty, 0) < 0;
  return padded(element, end.offset + std::max(skipped_unless_empty, 0));
}

Verdict layOutInPlace(const DdfField &field, const DdfField &end, Layout element) {
  const auto count = inlineCount(field);
  if (!count || (*count > 1 && !repeats(element))) return {};
  if (*count == 0) {
    // An empty structure is passed over like a null pointer, wherever its elements would lie.
    element.advance = kPointerSize;
    element.reach = 0;
    return padded(element, end.offset);
  }
  const int64_t stride = element.advance;
  const int between = isUnion(field) ? 0 : std::max<int>(end.offset, 0);
  element.advance = capped(*count * stride - between);
  if (element.reach > 0) element.reach = capped((*count - 1) * stride + element.reach);
  element.steps = capped(*count * element.steps);
  return padded(element, (isUnion(field) ? 0 : field.offset) + end.first_reftype);
}

Verdict layOutStructure(const DdfField &field, const DdfField &end, const Layout &members) {
  const Verdict element = layOutElement(field, end, members);
  if (!element) return {};
  return isPointerArray(field) ? layOutPointerArray(field, end, *element)
                               : layOutInPlace(field, end, *element);
}

Verdict layOutSubentity(const DdfField &field, const Layout &fields) {
  if (!fields.fitsIn(field.vdesc_start) || fields.depth == kMaxSubentDepth) return {};
  return padded({.advance = field.vdesc_start,
                 .reach = fields.reach,
                 .steps = fields.steps + 1,
                 .depth = fields.depth + 1,
                 .has_address = fields.has_address},
                field.offset);
}

class LayoutCheck {
 public:
  explicit LayoutCheck(const LoadedDdf &ddf)
      : ddf_(*ddf.record), fields_(ddf.section(&DdfRecord::fld_data)) {}

  int run() {
    if (!tails_.resize(fields_.size())) return DDF_MALLOC_ERR;
    markVisited();
    for (int pass = 0; pass <= kMaxSubentDepth; ++pass) {
      for (size_t i = tails_.size(); i-- > 0;) {
        if (tails_[i].visited && !tails_[i].layout) layOutTail(i);
      }
      if (everyTypeFits()) return 0;
    }
    return DDF_READ_ERR;
  }

 private:
  /// The records from one on to the end of their structure or type.
  struct Tail {
    Verdict layout;
    size_t end = 0;        ///< The record that ends them.
    bool visited = false;  ///< By some traversal. Other records may hold anything.
  };

  void markVisited() {
    for (int tfi = 0; tfi < ddf_.n_entities; ++tfi) tails_[ddf_.fld_indices[tfi]].visited = true;
    for (size_t i = 1; i < tails_.size(); ++i) {
      tails_[i].visited |= tails_[i - 1].visited && !endsFieldList(fields_[i - 1]);
    }
  }

  void layOutTail(size_t first) {
    const DdfField &field = fields_[first];
    if (endsFieldList(field) || field.type == DDF_TYPE_ENDSTRUCT) {
      tails_[first] = {Layout{}, first, true};
      return;
    }
    const Verdict layout = layOutField(first);
    if (!layout) return;
    const Tail &rest = tails_[first + 1 + (field.type == DDF_TYPE_STRUCT ? field.vdesc_start : 0)];
    if (rest.layout) tails_[first] = {*layout + *rest.layout, rest.end, true};
  }

  Verdict layOutField(size_t index) const {
    const DdfField &field = fields_[index];
    if (field.type == DDF_TYPE_STRUCT) {
      const auto &[members, end, visited] = tails_[index + 1];
      const bool is_closed =
          end == index + field.vdesc_start && fields_[end].type == DDF_TYPE_ENDSTRUCT;
      return members && is_closed ? layOutStructure(field, fields_[end], *members) : std::nullopt;
    }
    if (field.type == DDF_TYPE_SUBENT) {
      const Verdict fields = layoutOfType(ddf_.subent_tfis[field.default_key]);
      return fields ? layOutSubentity(field, *fields) : std::nullopt;
    }
    const bool takes_room =
        isData(field) || field.type == DDF_TYPE_COUNT || field.type == DDF_TYPE_LET;
    return takes_room ? layOutValue(field) : Layout{};
  }

  Verdict layoutOfType(int tfi) const {
    const Tail &all = tails_[ddf_.fld_indices[tfi]];
    return endsFieldList(fields_[all.end]) ? all.layout : std::nullopt;
  }

  bool everyTypeFits() const {
    for (int tfi = 0; tfi < ddf_.n_entities; ++tfi) {
      const Verdict layout = layoutOfType(tfi);
      if (!layout || !layout->fitsIn(ddf_.ent_sizes[tfi] - kHeaderSize) ||
          layout->steps > kMaxSteps) {
        return false;
      }
    }
    return true;
  }

  const DdfRecord &ddf_;
  std::span<const DdfField> fields_;
  Vector<Tail> tails_;
};

}  // namespace

int checkLayouts(const LoadedDdf &ddf) { return LayoutCheck(ddf).run(); }

}  // namespace vyx::ddf
