// The stack of a depth-first walk over references, kept on the heap because input controls its
// depth.
#pragma once

#include <optional>

#include "mda/entity/traverse.h"
#include "mpm/report.h"
#include "support/vector.h"

namespace vyx::mda {

/// A stack of frames, one for each entity that the walk is inside, each with a queue of the items
/// that remain to be visited from it. A walk looks like this:
///
///     while (!work.empty()) {
///       if (const auto item = work.next()) visit(*item);  // May enter a frame.
///       else finish(work.leave());
///     }
template <typename Frame, typename Item>
class WorkList {
 public:
  bool empty() const { return levels_.empty(); }
  size_t depth() const { return levels_.size(); }
  Frame &top() { return levels_.back().frame; }

  /// Pushes a frame without items. Returns 0 or MDA_MALLOC_ERR, as add() does.
  int enter(const Frame &frame) {
    return levels_.push({frame, items_.size(), items_.size()}) ? 0 : fail(MDA_MALLOC_ERR);
  }

  /// Queues an item in the top frame.
  int add(Item item) { return items_.push(item) ? 0 : fail(MDA_MALLOC_ERR); }

  /// Queues the address of each pointer element of an image, which must then stay locked.
  int addReferences(void *image, Subentities subentities = Subentities::kEnter) {
    return forEachReference(
        image, [this](void *element) { return add(element); }, subentities);
  }

  /// Takes the top frame's next item.
  std::optional<Item> next() {
    size_t &cursor = levels_.back().next_item;
    return cursor < items_.size() ? std::optional(items_[cursor++]) : std::nullopt;
  }

  /// Pops the top frame with its items.
  Frame leave() {
    const Level level = levels_.pop();
    items_.truncate(level.first_item);
    return level.frame;
  }

 private:
  struct Level {
    Frame frame;
    size_t first_item;
    size_t next_item;
  };

  Vector<Level> levels_;
  Vector<Item> items_;
};

}  // namespace vyx::mda
