// The life of a configuration model, from the parse that makes it until it is freed.

#include <algorithm>

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/lexer.h"
#include "cfg/report.h"
#include "cfg/source_file.h"
#include "ddf/current.h"
#include "mda/store/model.h"
#include "olm/list.h"
#include "otm/tree.h"
#include "support/ascii.h"
#include "support/compare.h"

OlmListHdr *cfg__ModelNumbers = nullptr;
OtmTreeHdr *cfg__EntityTree = nullptr;

namespace vyx::cfg {
namespace {

constexpr int kSwapPages = 2;
constexpr int kSwapPageSize = 8192;
constexpr int kNumbersPerBlock = 8;

/// Is also the model's MdaModelRec::on_free, so that the tree goes however the model does.
int deleteEntityTree(int /*options*/, int model) {
  OtmTreeHdr *tree = std::exchange(mda__Model[model].cfg_tree, nullptr);
  if (tree == cfg__EntityTree) cfg__EntityTree = nullptr;
  return otm_DeleteTree(0, tree);
}

int listModel(int32_t model) {
  if (!cfg__ModelNumbers) {
    cfg__ModelNumbers = olm_CreateList(0, sizeof model, kNumbersPerBlock, nullptr);
    if (!cfg__ModelNumbers) return report(CFG__LIST_ERROR);
  }
  return olm_AddObject(0, cfg__ModelNumbers, OLM_LAST, &model) ? 0 : report(CFG__ADDL_ERROR);
}

/// False if the number was not listed.
bool unlistModel(int model) {
  for (int position = 1; const int32_t listed : olm::Objects<int32_t>(cfg__ModelNumbers)) {
    if (listed == model) return olm_RemoveObject(0, cfg__ModelNumbers, position) == 0;
    ++position;
  }
  return false;
}

int allocateModel(DdfRecord *ddf, int32_t *model) {
  MdaModelParams params;
  if (const int status = mda_GetModelDefaults(0, &params)) return status;
  otm::OwnedTree entities(otm_CreateTree(0, sizeof(CfgEntityRef), cfg__CompEnts, 0));
  if (!entities) return report(CFG__TREE_ERROR);
  params.ddf = ddf;
  params.swap_pages = kSwapPages;
  params.swap_page_size = kSwapPageSize;
  params.cfg_tree = entities.get();
  params.on_free = deleteEntityTree;

  int32_t number = 0;
  if (mda_AllocateModel(0, &params, &number) != 0) return report(CFG_MODEL_ALLOC_ERROR);
  cfg__EntityTree = entities.release();
  if (const int status = listModel(number)) {
    mda_FreeModel(0, number);  // cfg_FreeModel() would ignore it.
    return status;
  }
  *model = number;
  return 0;
}

bool parsePass(int pass, const char *text) {
  beginPass(pass, text);
  return cfg__ParseBuffer(0) == 0;
}

/// A file may hold a NUL, where the reader sees the end of the text. Unless only NULs and white
/// space follow it, as they may pad a file, what follows would be lost without a word.
bool parseFilePass(std::string_view text) {
  if (!parsePass(CFG_PASS_FILE, text.data())) return false;
  const std::string_view rest = text.substr(static_cast<size_t>(cfg__TokenPtr - text.data()));
  if (std::ranges::all_of(rest, [](char c) { return c == '\0' || ascii::isSpace(c); })) {
    return true;
  }
  reportUnexpectedEnd();
  return false;
}

int readIntoModel(int model, std::string_view text, const char *command_line) {
  cfg__Parameters = cfg__CountTree = nullptr;
  cfg__DefaultSection = nullptr;
  const ScopeExit clean_up([] {
    cfg__CleanConfig(0);
    cfg__Buffer = cfg__BufferPtr = cfg__TokenPtr = cfg__RecordStart = nullptr;
  });
  const bool parsed =
      parseFilePass(text) && (!command_line || parsePass(CFG_PASS_COMMAND_LINE, command_line));
  return parsed ? fillModel(model) : report(CFG_PARSE_ERROR);
}

int checkModel(int model) {
  const MdaModelRec *record = mda::findModel(model);
  if (!record) return report(CFG_INVALID_MODEL);
  return record->cfg_tree ? 0 : report(CFG__MOD_UDATA_ERROR);
}

int reportMissingEntity(int32_t tf) {
  const int tfi = ddf::currentTfi(tf);
  return report(CFG_ENT_NOT_FOUND, tfi >= 0 ? ddf_GetTFIName(tfi) : "UNKNOWN",
                static_cast<int16_t>(tf >> 16), static_cast<int16_t>(tf));
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__CompEnts(const void *key, const void *stored) {
  return compareLeading<int32_t>(key, stored);
}

int cfg_ParseFile(int options, DdfRecord *ddf, const char *source, const char *command_line,
                  int32_t *model) {
  if (!ddf) return report(CFG_INVALID_DDF);
  if (const int status = allocateModel(ddf, model)) return status;

  Text file_text;
  std::string_view text;
  if (options & CFG_FROM_TEXT) {
    if (!source) return report(CFG_INVALID_NAME);  // As a missing file name is.
    text = source;
  } else {
    if (const int status = readSourceFile(source, file_text)) return status;
    text = file_text.view();
  }
  const ddf::ScopedCurrent current(ddf);
  return readIntoModel(*model, text, command_line);
}

int cfg_GetConfigEntity(int model, int32_t tf, db_ptr *entity) {
  *entity = MDA_NULL_PTR;
  if (const int status = checkModel(model)) return status;
  const auto *found = otm::find<CfgEntityRef>(mda__Model[model].cfg_tree, &tf);
  if (!found) return reportMissingEntity(tf);
  *entity = found->entity;
  return 0;
}

int cfg__FreeModel(int options, int model) {
  if (const int status = checkModel(model)) return status;
  int status = 0;
  otm::forEach<CfgEntityRef>(mda__Model[model].cfg_tree, [&](const CfgEntityRef &each) {
    if (status == 0 && mda_UnlockEntity(0, each.entity) != 0) {
      status = reportEntity(CFG_UNLOCK_ERROR, each.entity);
    }
  });
  return status ? status : deleteEntityTree(options, model);
}

int cfg_FreeModel(int /*options*/, int model) {
  // A number that the database freed by itself may have gone to a model of another kind since,
  // which is not this module's to free.
  if (unlistModel(model) && cfg__FreeModel(0, model) != CFG__MOD_UDATA_ERROR) {
    mda_FreeModel(0, model);
  }
  return 0;
}

int cfg_Terminate(int /*options*/) {
  const olm::OwnedList models(std::exchange(cfg__ModelNumbers, nullptr));
  for (const int32_t model : olm::Objects<int32_t>(models.get())) {
    if (cfg__FreeModel(0, model) == 0) mda_FreeModel(0, model);
  }
  return 0;
}
