// What a parse collects: a tree of sections, each a tree of parameters, each a list of values.

#include <cstring>
#include <utility>

#include "cfg/lexer.h"
#include "cfg/report.h"
#include "olm/list.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/text.h"

OtmTreeHdr *cfg__Parameters = nullptr;
OtmTreeHdr *cfg__CurParams = nullptr;
CfgSection *cfg__DefaultSection = nullptr;
CfgParam *cfg__LastProcessed = nullptr;

namespace vyx::cfg {
namespace {

constexpr int kValuesPerBlock = 8;

/// Adds a section and makes it current.
int addSection(CfgSection section) {
  otm::OwnedTree parameters(otm_CreateTree(0, sizeof(CfgParam), cfg__CompParams, 0));
  if (!parameters) return report(CFG__TREE_ERROR);
  section.parameters = parameters.get();
  if (!otm_AddObject(0, cfg__Parameters, &section)) return report(CFG__ADDT_ERROR);
  cfg__CurParams = parameters.release();
  return 0;
}

CfgSection namedSection(const char *name) {
  CfgSection section = {"", nullptr, false, cfg__IDLine};
  copyText(section.name, name);
  return section;
}

int addDefaultSection() {
  cfg__Parameters = otm_CreateTree(0, sizeof(CfgSection), cfg__CompSection, 0);
  if (!cfg__Parameters) return report(CFG__TREE_ERROR);
  const int status = addSection({"", nullptr, false, cfg__IDLine});
  cfg__DefaultSection = otm::find<CfgSection>(cfg__Parameters, "");
  return status;
}

/// Whether a header of the command line names the DDF's only type, whose section the file's
/// statements fill without a header of their own.
bool namesOnlyType(const char *name) {
  return !inFilePass() && ddf__Current && ddf__Current->n_entities == 1 &&
         std::strcmp(ddf_GetTFIName(0), name) == 0;
}

/// Gives the unnamed section the name of the first header, if nothing came before it.
void nameDefaultSection(const char *name) {
  // It is then the only section, so its key may change.
  CfgSection *section = std::exchange(cfg__DefaultSection, nullptr);
  copyText(section->name, name);
  section->line = cfg__IDLine;
}

void freeStrings(const OlmListHdr *values) {
  for (const CfgValue &each : olm::Objects<CfgValue>(values)) {
    if (each.kind == CFG_VAL_STRING) std::free(each.value.string);
  }
}

void redeclare(CfgParam &parameter) {
  if (inFilePass()) report(CFG_PARAM_REDEC, cfg__IDLine, parameter.name);
  freeStrings(parameter.values);
  olm_RemoveAll(0, parameter.values);
  parameter.line = cfg__IDLine;
  cfg__LastProcessed = &parameter;
}

int appendValue(OlmListHdr *values, const CfgValue &value) {
  return olm_AddObject(0, values, OLM_LAST, &value) ? 0 : report(CFG__ADDL_ERROR);
}

int addParameter(CfgParam parameter, const CfgValue &first) {
  olm::OwnedList values(olm_CreateList(0, sizeof(CfgValue), kValuesPerBlock, nullptr));
  if (!values) return report(CFG__LIST_ERROR);
  if (const int status = appendValue(values.get(), first)) return status;
  cfg__LastProcessed = static_cast<CfgParam *>(otm_AddObject(0, cfg__CurParams, &parameter));
  if (!cfg__LastProcessed) return report(CFG__ADDT_ERROR);
  cfg__LastProcessed->values = values.release();
  return 0;
}

void deleteParameters(OtmTreeHdr *parameters) {
  otm::forEach<CfgParam>(parameters, [](const CfgParam &parameter) {
    freeStrings(parameter.values);
    olm_DeleteList(0, parameter.values);
  });
  otm_DeleteTree(0, parameters);
}

/// Whether a list is "{}", once or more, and then one empty node. The grammar ends every statement
/// without a value with such a node, and here no element was written for it.
bool endsInFiller(const OlmListHdr &values) {
  constexpr int kEmptyBraces[] = {CFG_VAL_OPEN, CFG_VAL_EMPTY, CFG_VAL_CLOSE};
  constexpr int kPeriod = std::size(kEmptyBraces);
  if (values.count <= kPeriod || values.count % kPeriod != 1) return false;
  for (int i = 0; const CfgValue &each : olm::Objects<CfgValue>(&values)) {
    if (each.kind != (i == values.count - 1 ? CFG_VAL_EMPTY : kEmptyBraces[i % kPeriod])) {
      return false;
    }
    ++i;
  }
  return true;
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__CompSection(const void *key, const void *stored) {
  return compareLeadingText(key, stored);
}

int cfg__CompParams(const void *key, const void *stored) { return compareLeadingText(key, stored); }

int cfg__InitSection(int /*options*/, const char *name) {
  if (!cfg__Parameters) return addDefaultSection();
  if (!name) return 0;
  if (cfg__DefaultSection && cfg__DefaultSection->parameters->count == 0) {
    nameDefaultSection(name);
    return 0;
  }
  if (cfg__DefaultSection && namesOnlyType(name)) {
    cfg__CurParams = cfg__DefaultSection->parameters;
    return 0;
  }
  // A command line may still open sections of its own, which are reported if they name no type.
  if (cfg__DefaultSection && inFilePass()) return report(CFG_SECTION_MISSING);

  const CfgSection section = namedSection(name);
  const auto *existing = otm::find<CfgSection>(cfg__Parameters, &section);
  if (!existing) return addSection(section);
  if (inFilePass()) return report(CFG_NOT_UNIQUE, cfg__IDLine, name);
  cfg__CurParams = existing->parameters;
  return 0;
}

int cfg__AddNode(int /*options*/, const char *name, const void *value, int kind) {
  CfgValue node = {};
  Owned<char[]> string;
  switch (kind) {
    case CFG_VAL_EMPTY: node.kind = CFG_VAL_EMPTY; break;
    case CFG_TK_LBRACE: node.kind = CFG_VAL_OPEN; break;
    case CFG_TK_RBRACE: node.kind = CFG_VAL_CLOSE; break;
    case CFG_TK_INT: node = {{.integer = load<int32_t>(value)}, CFG_VAL_INT}; break;
    case CFG_TK_DOUBLE: node = {{.real = load<double>(value)}, CFG_VAL_DOUBLE}; break;
    case CFG_TK_STRING:
      string = duplicate(static_cast<const char *>(value));
      if (!string) return report(CFG_MALLOC_ERROR);
      node = {{.string = string.get()}, CFG_VAL_STRING};
      break;
    default: return report(CFG__INVALID_TYPE, kind, name);
  }

  CfgParam parameter = {"", nullptr, false, cfg__IDLine};
  copyText(parameter.name, name);
  auto *existing = otm::find<CfgParam>(cfg__CurParams, &parameter);
  if (existing && existing != cfg__LastProcessed) redeclare(*existing);
  const int status = existing ? appendValue(existing->values, node) : addParameter(parameter, node);
  if (status == 0) std::ignore = string.release();
  return status;
}

int cfg__CountNumStructs(OlmListHdr *values, int32_t *count) {
  *count = 0;
  if (!values) return 0;
  values->cycle = 0;
  for (bool in_braces = false; const CfgValue &each : olm::Objects<CfgValue>(values)) {
    if (!in_braces) ++*count;
    in_braces = each.kind == CFG_VAL_OPEN || (in_braces && each.kind != CFG_VAL_CLOSE);
  }
  if (endsInFiller(*values)) --*count;
  return 0;
}

int cfg__CleanConfig(int /*options*/) {
  otm::forEach<CfgSection>(cfg__Parameters,
                           [](const CfgSection &section) { deleteParameters(section.parameters); });
  otm_DeleteTree(0, cfg__Parameters);
  otm_DeleteTree(0, cfg__CountTree);
  cfg__Parameters = cfg__CurParams = cfg__CountTree = nullptr;
  cfg__DefaultSection = nullptr;
  cfg__LastProcessed = nullptr;
  cfg__StructFlag = 0;
  return 0;
}
