// Defining single mappings, lists and conditionals.

#include "map/internal.h"
#include "support/text.h"

namespace vyx::map {
namespace {

// The flags taken over from the caller's options. MAP_CHAINABLE and MAP_CONDITIONAL are worked out
// here instead.
constexpr uint32_t kCallerFlags = MAP_GENERIC | MAP_GENERAL | MAP_TRANSIENT;
constexpr const char *kQuotes = "\"'";

using Names = Vector<const char *>;
using Components = std::span<const MapDefinition *const>;

/// Gives a mapping copies of its name and of its components' names. False if memory ran out.
bool copyNames(MapDefinition &mapping, const char *name, Components components) {
  // On failure the copies made so far stay in the mapping, for addDefinition to free.
  mapping.name = duplicate(name).release();
  if (!mapping.name) return false;
  if (components.empty()) return true;

  // The count must already be one more than the components' counts together, since the loop below
  // has no bound of its own. Components that count 1 and 3 need 5 entries: the mapping's own name,
  // then 1 and 3.
  mapping.names = allocateArray<char *>(mapping.count).release();
  if (!mapping.names) return false;
  char **next = mapping.names;
  *next++ = duplicate(name).release();
  for (const MapDefinition *component : components) {
    for (const char *entry : namesOf(*component)) *next++ = duplicate(entry).release();
  }
  // A copy that failed was stored as null, so one search at the end covers them all.
  return std::find(mapping.names, next, nullptr) == next;
}

/// Adds a mapping that lacks only its names.
int addDefinition(MapTableRec &table, MapDefinition mapping, const char *name,
                  Components components = {}) {
  // Set up before the copying, so that names copied only in part are freed too.
  ScopeExit discard([&] { freeNames(mapping); });
  if (!copyNames(mapping, name, components)) return fail(MAP_MALLOC_ERR);
  if (!otm_AddObject(0, table.definitions, &mapping)) return fail(MAP_TREE_ERR);
  // From here on the table's entry holds the name pointers, and freeing them would leave it
  // dangling.
  discard.dismiss();
  return 0;
}

// Enables with no arguments beyond the closing MAP_END. If that fails, the caller gets the error
// but the definition stays in the table.
int enableIfAsked(int options, MapTableRec *table, const char *name) {
  return options & MAP_ENABLE ? map_EnableMapping(0, table, name, MAP_END) : 0;
}

// The list must end with a null pointer. The names are not copied, only pointed to.
int readNames(va_list *arguments, Names &names) {
  while (const char *name = va_arg(*arguments, const char *)) {
    if (!names.push(name)) return fail(MAP_MALLOC_ERR);
  }
  return 0;
}

/// Finds the quoted names in a text, and ends each in place of its closing quote.
int splitNames(Text &text, Names &names) {
  // Catches a failed append as well, since the caller passes the text on straight from it.
  if (!text.ok()) return fail(MAP_MALLOC_ERR);
  // What stands between quoted names is skipped, so the text "a", 'b' gives a and b. The names
  // point into the text, which must therefore outlive them.
  for (char *rest = text.data(); (rest = std::strpbrk(rest, kQuotes));) {
    char *const name = rest + 1;
    rest = std::strpbrk(name, kQuotes);
    if (!rest) return fail(MAP_PARSE_ERR);
    *rest++ = '\0';
    if (!names.push(name)) return fail(MAP_MALLOC_ERR);
  }
  return 0;
}

/// Completes a list from its components.
int describeList(MapDefinition &list, Components components) {
  // The names that follow the current component, counting those inside nested lists. Before a last
  // component that counts 3, it is still 3, so the component before that one must be chainable.
  int remaining = list.count - 1;
  for (const MapDefinition *component : components) {
    remaining -= component->count;
    if (!(component->flags & MAP_CHAINABLE) && remaining > 1) {
      return fail(MAP_NOT_LISTABLE, component->name);
    }
  }
  // A list accepts what its first component accepts, and can be chained further just when its last
  // one can.
  list.source = components.front()->source;
  list.flags = components.back()->flags & MAP_CHAINABLE;
  return 0;
}

/// Completes a conditional, which has its source, from its alternatives.
int describeConditional(const MapTableRec &table, const char *name, MapDefinition &conditional,
                        Components alternatives) {
  // The definition behind an alternative's last name. Looking it up in the table lets two ends be
  // compared by address.
  const auto endOf = [&](const MapDefinition *alternative) {
    return findDefinition(table, namesOf(*alternative).back());
  };
  const MapDefinition *common_end = endOf(alternatives.front());
  for (const MapDefinition *alternative : alternatives) {
    if (!sameDtf(alternative->source, conditional.source)) {
      return fail(MAP_CONDITIONAL_NO_MATCH, alternative->name, name);
    }
    // Once null, it stays null, as no later alternative sets it again.
    if (endOf(alternative) != common_end) common_end = nullptr;
  }
  // Something can follow a conditional only if its result is the same whichever alternative runs:
  // two lists that both end in x qualify if x has a target ddf, while two different single
  // mappings do not.
  conditional.flags = common_end && common_end->target.ddf ? MAP_CHAINABLE : 0;
  return 0;
}

// A null source makes a list, any other a conditional with that source.
int defineComposite(MapTableRec &table, const char *name, const DdfDtf *source,
                    const Names &component_names) {
  if (component_names.empty()) return fail(MAP_EMPTY_LIST, name);

  MapDefinition mapping = {};
  // One for the composite's own name, which copyNames puts first.
  mapping.count = 1;
  mapping.target = {nullptr, DDF_NO_TF};
  const MapDefinition *found[MAP_MAX_NAMES];
  size_t n_found = 0;
  for (const char *component_name : component_names) {
    const MapDefinition *component = findDefinition(table, component_name);
    if (!component) return fail(MAP_NOT_DEFINED, component_name);
    mapping.count += component->count;
    // This also bounds the array: each component adds at least 1 to a count that began at 1, so
    // the array cannot fill before the limit is passed. The test must stay ahead of the store.
    if (mapping.count > MAP_MAX_NAMES) return fail(MAP_LIST_TOO_LONG, name, MAP_MAX_NAMES);
    // Points into the table, so it is used only until addDefinition changes that table.
    found[n_found++] = component;
  }

  const Components components(found, n_found);
  if (source) mapping.source = *source;
  const int status = source ? describeConditional(table, name, mapping, components)
                            : describeList(mapping, components);
  return status ? status : addDefinition(table, mapping, name, components);
}

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_DefineMapping(int options, MapTableRec *table, const char *name, DdfRecord *source_ddf,
                      int source_tf, DdfRecord *target_ddf, int target_tf, MapCallback callback) {
  if (findDefinition(*table, name)) return fail(MAP_ALREADY_DEFINED, name);

  MapDefinition mapping = {};
  mapping.count = 1;
  mapping.source = {source_ddf, source_tf};
  mapping.target = {target_ddf, target_tf};
  mapping.callback = callback;
  mapping.flags = options & kCallerFlags;
  // A general mapping can be chained only if it names a definite target.
  if (options & MAP_GENERAL && target_tf != DDF_ANY_TF) mapping.flags |= MAP_CHAINABLE;
  if (const int status = addDefinition(*table, mapping, name)) return status;
  return enableIfAsked(options, table, name);
}

// Starting and ending the argument list is left to the caller. The local text may go at the end,
// because addDefinition has by then copied the names that point into it.
int map__DefineMappings(int options, MapTableRec *table, const char *name, const DdfDtf *source,
                        va_list *arguments) {
  if (findDefinition(*table, name)) return fail(MAP_ALREADY_DEFINED, name);

  Text text;
  Names names;
  const int status = options & MAP_STRARGS
                         ? splitNames(text.append(va_arg(*arguments, const char *)), names)
                         : readNames(arguments, names);
  return status ? status : defineComposite(*table, name, source, names);
}

int map_DefineMappingList(int options, MapTableRec *table, const char *name, ...) {
  va_list arguments;
  va_start(arguments, name);
  const int status = map__DefineMappings(options, table, name, nullptr, &arguments);
  va_end(arguments);
  return status ? status : enableIfAsked(options, table, name);
}

int map_DefineConditionalMapping(int options, MapTableRec *table, const char *name,
                                 DdfRecord *source_ddf, int source_tf, MapCallback condition, ...) {
  const DdfDtf source = {source_ddf, source_tf};
  va_list arguments;
  va_start(arguments, condition);
  const int status = map__DefineMappings(options, table, name, &source, &arguments);
  va_end(arguments);
  if (status) return status;

  // The table holds its own copy of the mapping, so the condition has to be set on the entry found
  // there, and before enabling looks at it.
  MapDefinition *conditional = findDefinition(*table, name);
  // Added to the flags, to keep the MAP_CHAINABLE that describeConditional may have set.
  conditional->flags |= MAP_CONDITIONAL;
  conditional->callback = condition;
  return enableIfAsked(options, table, name);
}
