// What the files of the mapping engine share.
#pragma once

#include <span>
#include <string_view>

#include <vyx/map.h>

#include "mpm/report.h"
#include "otm/tree.h"

/// Records MAP_INTERNAL_ERR for an exported function and gives that code.
#define VYX_MAP_INTERNAL_ERROR(function) vyx::fail(MAP_INTERNAL_ERR, "..\\..\\src\\map\\" #function)

namespace vyx::map {

/// The one environment variable that a mapping file can hold.
constexpr const char *kTempVariable = "RAVIRA_TMP";

/// The white space of values and statements.
constexpr std::string_view kBlanks = " \t\n";

/// A text from its first character that is none of `characters`.
constexpr std::string_view skip(std::string_view text, std::string_view characters) {
  return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

/// Whether a directory needs the quoted form in a mapping file, since it holds what the plain form
/// cannot carry: a comment, the end of a statement, or a line end that a text stream may fold.
inline bool needsQuotes(std::string_view directory) {
  return directory.find_first_of("#;") != directory.npos ||
         directory.find("/*") != directory.npos || directory.find("\r\n") != directory.npos;
}

inline bool sameDtf(const DdfDtf &a, const DdfDtf &b) { return a.ddf == b.ddf && a.tf == b.tf; }

/// Whether an entity of a DTF is among the outputs that a mapping declares.
inline bool produces(const MapDefinition &mapping, const DdfDtf &dtf) {
  const DdfDtf &target = mapping.target;
  return target.ddf == dtf.ddf && (target.tf == dtf.tf || target.tf == DDF_ANY_TF);
}

inline bool isConditional(const MapDefinition &mapping) { return mapping.flags & MAP_CONDITIONAL; }
inline bool isListHead(const MapOperation &operation) { return !operation.definition->callback; }

/// The flattened names of any mapping: of a single one, just its own.
inline std::span<char *const> namesOf(const MapDefinition &mapping) {
  return {mapping.names ? mapping.names : &mapping.name, static_cast<size_t>(mapping.count)};
}

inline std::span<const MapParam> paramsOf(const MapOperation &operation) {
  return {operation.params, static_cast<size_t>(operation.param_count)};
}

inline MapDefinition *findDefinition(const MapTableRec &table, const char *name) {
  return otm::find<MapDefinition>(table.definitions, &name);
}

/// The order of MapTableRec::enabled: by the DDF's address, then by TF.
int compareDtfs(const void *a, const void *b);

/// findEnabled() in a tree that calls its order at each node. It takes its own copy of the DTF, so
/// that the caller's stays in registers, and a call at the end of the caller can replace its frame.
[[gnu::noinline]] inline MapDtfEntry *findEnabledInOrder(const OtmTreeHdr *tree, DdfDtf dtf) {
  return otm::find<MapDtfEntry>(tree, &dtf);
}

/// The enabled entry of a DTF, or null. While the tree keeps the order that it was made with, the
/// search compares in place, as compareDtfs() would, instead of calling the order at each node.
inline MapDtfEntry *findEnabled(const MapTableRec &table, const DdfDtf &dtf) {
  const OtmTreeHdr *tree = table.enabled;
  if (!tree || tree->compare != compareDtfs) return findEnabledInOrder(tree, dtf);
  const auto key = reinterpret_cast<uintptr_t>(dtf.ddf);
  for (const OtmTreeNode *node = tree->root; node;) {
    auto *entry = static_cast<MapDtfEntry *>(node->object);
    const auto stored = reinterpret_cast<uintptr_t>(entry->dtf.ddf);
    if (key == stored && dtf.tf == entry->dtf.tf) return entry;
    const bool before = key != stored ? key < stored : dtf.tf < entry->dtf.tf;
    node = before ? node->left : node->right;
  }
  return nullptr;
}

inline const MapParamDef *findParameter(int32_t id) {
  return otm::find<MapParamDef>(map__Parameters, &id);
}

inline bool isParameterType(int type) { return type >= MAP_LONG && type <= MAP_BOOL; }

/// Calls `visit` for each object of a tree, in order, until it returns a failure.
template <typename T, typename Visit>
int forEachObject(OtmTreeHdr *tree, Visit visit) {
  tree->cycle = 0;
  while (void *object = otm_CycleTree(0, tree)) {
    if (const int status = visit(*static_cast<T *>(object))) return status;
  }
  return 0;
}

/// Writes an extended template to the trace file.
template <typename... Args>
void emit(const char *format, Args... args) {
  mpm_Fprintf(MAP__TRACE_FILE, format, args...);
}

void installMessages();

/// Each frees what a record points to.
void freeNames(const MapDefinition &mapping);
void freeOperations(const MapDtfEntry &entry);

}  // namespace vyx::map
