// Turning a definition into the linked operations of a DTF, and clearing them.

#include <optional>

#include "ddf/current.h"
#include "map/arguments.h"
#include "map/internal.h"
#include "map/retired.h"
#include "olm/list.h"

namespace vyx::map {
namespace {

constexpr int kOperationsPerBlock = 2;

/// The TFs of every form of one type.
class Forms {
 public:
  int expand(DdfRecord *ddf, int32_t tf) {
    if (!ddf) return 0;
    const ddf::ScopedCurrent current(ddf);
    int32_t *tfs = nullptr;
    const int status = ddf_ExpandForms(DDF_TF_TYPE(tf), &count_, &tfs);
    tfs_.reset(tfs);
    return status;
  }

  bool empty() const { return count_ == 0; }
  const int32_t *begin() const { return tfs_.get(); }
  const int32_t *end() const { return tfs_.get() + count_; }

 private:
  int32_t count_ = 0;
  Owned<int32_t[]> tfs_;
};

/// Works out where the outputs of each entry of a flattened mapping go. The entries must be asked
/// about in order.
class Linker {
 public:
  /// `first_position` is where the operation of entry 0 will stand.
  Linker(const MapTableRec &table, const MapDefinition &whole, int first_position)
      : table_(table), whole_(whole), first_position_(first_position) {}

  /// A component's names are those of definitions, and no definition is ever removed.
  MapDefinition *entryAt(int index) const { return findDefinition(table_, namesOf(whole_)[index]); }

  /// The MapOperation::next of an entry; nothing if conditionals nest too deep there.
  std::optional<int32_t> link(int index, const MapDefinition &entry) {
    const int last = index + entry.count - 1;
    if (depth_ > 0 && index > innermost().alternative_last) innermost().alternative_last = last;
    if (isConditional(entry)) {
      if (depth_ == MAP_MAX_NESTING) return std::nullopt;
      open_[depth_++] = {.last = last, .alternative_last = index};
      return MAP_NEXT_CONDITIONAL;
    }

    const bool ends_alternative = depth_ > 0 && index == innermost().alternative_last;
    const int follower = followerOf(index);
    while (depth_ > 0 && index == innermost().last) --depth_;
    if (follower == whole_.count) return MAP_NEXT_FINAL;
    if (ends_alternative && !feeds(entry, *entryAt(follower))) return MAP_NEXT_FINAL;
    return first_position_ + follower;
  }

 private:
  struct OpenConditional {
    int last;              ///< The index of its last entry.
    int alternative_last;  ///< That of its current alternative's.
  };

  static bool feeds(const MapDefinition &from, const MapDefinition &to) {
    return from.flags & MAP_CHAINABLE && sameDtf(from.target, to.source);
  }

  OpenConditional &innermost() { return open_[depth_ - 1]; }

  /// The next entry, past the remaining alternatives of each conditional that is done with this
  /// one.
  int followerOf(int index) const {
    for (int level = depth_ - 1; level >= 0 && index == open_[level].alternative_last; --level) {
      index = open_[level].last;
    }
    return index + 1;
  }

  const MapTableRec &table_;
  const MapDefinition &whole_;
  int first_position_;
  OpenConditional open_[MAP_MAX_NESTING] = {};
  int depth_ = 0;
};

int findOrAddEntry(MapTableRec &table, const DdfDtf &dtf, MapDtfEntry *&entry) {
  entry = findEnabled(table, dtf);
  if (entry) return 0;

  olm::OwnedList operations(olm_CreateList(0, sizeof(MapOperation), kOperationsPerBlock, nullptr));
  if (!operations) return fail(MAP_LIST_ERR);
  const MapDtfEntry key = {dtf, nullptr};
  entry = static_cast<MapDtfEntry *>(otm_AddObject(0, table.enabled, &key));
  if (!entry) return fail(MAP_TREE_ERR);
  if (retired::waiting) retired::reuse(entry);
  entry->operations = operations.release();
  return 0;
}

/// Makes the final operations that produce the entry's own DTF feed what is appended next.
void relinkOpenEnds(MapDtfEntry &entry) {
  for (MapOperation &operation : olm::Objects<MapOperation>(entry.operations)) {
    if (operation.next != MAP_NEXT_FINAL || !produces(*operation.definition, entry.dtf)) continue;
    operation.next = entry.operations->count + 1;
    operation.options = 0;
    operation.model = 0;
  }
}

int appendOperation(MapDtfEntry &entry, MapDefinition *mapping, int32_t next,
                    const Arguments &arguments) {
  const auto param_count = static_cast<int32_t>(arguments.params.size());
  Owned<MapParam[]> params;
  if (param_count > 0 && !(params = arguments.params.copy())) return fail(MAP_MALLOC_ERR);
  void *stored = olm_AddObject(0, entry.operations, OLM_LAST, nullptr);
  if (!stored) return fail(MAP_LIST_ERR);

  const bool final = next == MAP_NEXT_FINAL;
  store(stored, MapOperation{.options = final ? arguments.options : 0,
                             .definition = mapping,
                             .model = final ? arguments.model : 0,
                             .next = next,
                             .param_count = param_count,
                             .params = params.release()});
  return 0;
}

int appendOperations(const MapTableRec &table, MapDtfEntry &entry, MapDefinition &whole,
                     const Arguments &arguments) {
  Linker linker(table, whole, entry.operations->count + 1);
  for (int index = 0; index < whole.count; ++index) {
    MapDefinition *mapping = index == 0 ? &whole : linker.entryAt(index);
    const auto next = linker.link(index, *mapping);
    if (!next) return fail(MAP_CNDTL_NEST_TOO_DEEP, &entry.dtf);
    if (const int status = appendOperation(entry, mapping, *next, arguments)) return status;
  }
  return 0;
}

int enableEachForm(int options, MapTableRec *table, MapDefinition *mapping, va_list *arguments) {
  Forms forms;
  if (const int status = forms.expand(mapping->source.ddf, mapping->source.tf)) return status;
  if (forms.empty()) return fail(MAP_NO_FORMS, mapping->name);
  for (const int32_t tf : forms) {
    const DdfDtf dtf = {mapping->source.ddf, tf};
    va_list from_first;
    va_copy(from_first, *arguments);
    const int status = map__EnableMapping(options, table, &dtf, mapping, &from_first);
    va_end(from_first);
    if (status) return status;
  }
  return 0;
}

int clearDtf(MapTableRec &table, const DdfDtf &dtf) {
  const MapDtfEntry *entry = findEnabled(table, dtf);
  if (!entry) return VYX_MAP_INTERNAL_ERROR(map_ClearDTFMapping);
  // A dispatch under way may be running one of the operations, or walking their chain.
  if (!retired::retire(*entry)) return fail(MAP_MALLOC_ERR);
  return otm_RemoveObject(0, table.enabled, &dtf);
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_EnableMapping(int options, MapTableRec *table, const char *name, ...) {
  MapDefinition *mapping = findDefinition(*table, name);
  if (!mapping) return fail(MAP_UNDEFINED, name);

  va_list arguments;
  va_start(arguments, name);
  const int status =
      DDF_TF_FORM(mapping->source.tf) == DDF_ANY_FORM
          ? enableEachForm(options, table, mapping, &arguments)
          : map__EnableMapping(options, table, &mapping->source, mapping, &arguments);
  va_end(arguments);
  return status;
}

int map__EnableMapping(int options, MapTableRec *table, const DdfDtf *dtf,
                       MapDefinition *definition, va_list *arguments) {
  const DdfDtf key = *dtf;  // It may lie in the entry that is about to be cleared.
  if (options & MAP_REPLACE) {
    if (const int status = map_ClearDTFMapping(0, table, key.ddf, key.tf)) return status;
  }
  MapDtfEntry *entry = nullptr;
  if (const int status = findOrAddEntry(*table, key, entry)) return status;
  Arguments given;
  if (const int status = readArguments(options, arguments, definition->name, given)) return status;
  relinkOpenEnds(*entry);
  return appendOperations(*table, *entry, *definition, given);
}

int map_ClearDTFMapping(int /*options*/, MapTableRec *table, DdfRecord *ddf, int tf) {
  if (DDF_TF_FORM(tf) != DDF_ANY_FORM) return clearDtf(*table, {ddf, tf});

  Forms forms;
  if (const int status = forms.expand(ddf, tf)) return status;
  if (forms.empty()) return VYX_MAP_INTERNAL_ERROR(map_ClearDTFMapping);
  for (const int32_t form : forms) {
    if (const int status = clearDtf(*table, {ddf, form})) return status;
  }
  return 0;
}
