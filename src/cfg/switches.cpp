// The command line of any DDF, sorted into the sections of its types.

#include "cfg/statement.h"
#include "ddf/current.h"
#include "ddf/field.h"
#include "mpm/report.h"
#include "olm/list.h"
#include "otm/tree.h"

namespace vyx::cfg {
namespace {

constexpr int kValuesPerBlock = 8;

/// Orders records by the text to which their first field points.
int compareKeys(const void *key, const void *stored) {
  // Both sides are addresses of a text pointer, so a lookup can pass the address of a bare pointer
  // instead of a whole record. This holds only while the text stays the first field of both record
  // types.
  return std::strcmp(load<const char *>(key), load<const char *>(stored));
}

/// False if memory ran out, here and below.
bool addType(const DdfRecord &ddf, int tfi, OtmTreeHdr *switches, OtmTreeHdr *entities) {
  // The records point at the DDF's own strings, so the DDF must outlive both trees. The list stays
  // null until a first value arrives.
  const CfgEntityArgs entity = {ddf.ent_names[tfi], nullptr};
  if (!otm_AddObject(0, entities, &entity)) return false;
  for (const DdfField &field : ddf::countedFields(ddf, tfi)) {
    if (field.type == DDF_TYPE_ENDENT || !ddf::isNamed(field)) continue;
    const char *name = ddf::nameOf(ddf, field);
    const char *description = ddf::descriptionOf(ddf, field);
    // A description replaces the name as the switch: a field "size" described as "s" is given as
    // -s. The name is kept for the statement.
    const CfgSwitch entry = {*description ? description : name, name, field.type, entity.name};
    if (!otm_AddObject(0, switches, &entry)) return false;
  }
  return true;
}

/// The arguments of one command line, collected by type.
class CommandLine : NonCopyable {
 public:
  CommandLine(OtmTreeHdr *switches, OtmTreeHdr *entities)
      : switches_(switches), entities_(entities) {}

  ~CommandLine() {
    // The lists hang from the tree's records, so they go first, while the tree member still
    // exists.
    otm::forEach<CfgEntityArgs>(entities_.get(), [](const CfgEntityArgs &entity) {
      if (entity.values) olm_DeleteList(0, entity.values);
    });
  }

  /// Collects the switches, and appends the other arguments to `rest`.
  bool scan(int count, char *const *arguments, Text &rest) {
    for (int i = 1; i < count; ++i) {
      const char *argument = arguments[i];
      if (!argument) continue;
      if (*argument != '-') {
        rest.append(rest.empty() ? "" : " ").append(argument);
      } else if (const CfgSwitch *found = findSwitch(argument + 1)) {
        // The argument after a known switch is its value, even if it begins with "-"; a switch at
        // the very end is dropped. An unknown switch is skipped alone: if only -s is known, "a -s
        // 5 -x 7" gives s the value 5 and leaves "a 7" as the rest.
        if (++i < count && arguments[i] && !collect(*found, arguments[i])) return false;
      }
    }
    return true;
  }

  void appendSections(Text &text) const {
    otm::forEach<CfgEntityArgs>(entities_.get(), [&](const CfgEntityArgs &entity) {
      // Only a type that was given values gets a header. The value 5 for an integer field "size"
      // of type "Box" becomes "Box:size=5;".
      if (entity.values) text.append(entity.name).append(':');
      for (const CfgArgValue &argument : olm::Objects<CfgArgValue>(entity.values)) {
        appendStatement(text, argument);
      }
    });
  }

 private:
  const CfgSwitch *findSwitch(const char *text) const {
    return otm::find<CfgSwitch>(switches_.get(), &text);
  }

  bool collect(const CfgSwitch &given, const char *value) {
    const CfgArgValue argument = {given.field_name, value, given.field_type};
    // A refused value has already been reported and is left out. Returning false would end the
    // scan as a memory failure.
    if (checkArgument(argument) != 0) return true;
    // The reference reaches into the tree's record, so a list created here is found again by later
    // values, appendSections() and the destructor. The lookup relies on addType() having added a
    // record for the type of each switch.
    OlmListHdr *&values = otm::find<CfgEntityArgs>(entities_.get(), &given.entity_name)->values;
    if (!values) values = olm_CreateList(0, sizeof argument, kValuesPerBlock, nullptr);
    return values && olm_AddObject(0, values, OLM_LAST, &argument);
  }

  otm::OwnedTree switches_;
  otm::OwnedTree entities_;
};

/// Leaves `copy` null for an empty text.
bool copyUnlessEmpty(const Text &text, Owned<char[]> &copy) {
  // An empty text still counts as a failure if an append to it failed.
  if (text.empty()) return text.ok();
  copy = text.copy();
  return copy != nullptr;
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__BuildTables(int /*options*/, DdfRecord *ddf, OtmTreeHdr **switches,
                     OtmTreeHdr **entities) {
  *switches = *entities = nullptr;
  if (!ddf) return fail(CFG_INVALID_DDF);
  const ddf::ScopedCurrent current(ddf);
  otm::OwnedTree switch_tree(otm_CreateTree(0, sizeof(CfgSwitch), compareKeys, 0));
  otm::OwnedTree entity_tree(otm_CreateTree(0, sizeof(CfgEntityArgs), compareKeys, 0));
  if (!switch_tree || !entity_tree) return fail(CFG_MALLOC_ERROR);
  for (int tfi = 0; tfi < ddf->n_entities; ++tfi) {
    // Both trees stay owned here until all types are in, so a failure frees them and leaves the
    // caller's pointers null.
    if (!addType(*ddf, tfi, switch_tree.get(), entity_tree.get())) return fail(CFG_MALLOC_ERROR);
  }
  *switches = switch_tree.release();
  *entities = entity_tree.release();
  return 0;
}

int cfg_ProcessCommandLine(int options, int count, char *const *arguments, DdfRecord *ddf,
                           char **text, char **rest) {
  *text = *rest = nullptr;
  OtmTreeHdr *switches = nullptr;
  OtmTreeHdr *entities = nullptr;
  if (const int status = cfg__BuildTables(options, ddf, &switches, &entities)) return status;
  CommandLine command_line(switches, entities);

  Text others;
  if (!command_line.scan(count, arguments, others)) return fail(CFG_MALLOC_ERROR);
  Text sections;
  command_line.appendSections(sections);

  Owned<char[]> text_copy;
  Owned<char[]> rest_copy;
  // Both copies must succeed before either is handed over, so the caller gets both results or two
  // null pointers.
  if (!copyUnlessEmpty(sections, text_copy) || !copyUnlessEmpty(others, rest_copy)) {
    return fail(CFG_MALLOC_ERROR);
  }
  *text = text_copy.release();
  *rest = rest_copy.release();
  return 0;
}
