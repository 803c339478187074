// Makes an entity for each section, and has it filled.

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/report.h"
#include "mda/store/model.h"

namespace vyx::cfg {
namespace {

/// The traversals in between turn every failure into MDA_STOP, so this one goes past them.
bool memory_ran_out = false;

CfgSection *sectionFor(int tfi) {
  if (cfg__DefaultSection) return cfg__DefaultSection;
  return otm::find<CfgSection>(cfg__Parameters, ddf_GetTFIName(tfi));
}

int createEntity(int tfi, CfgSection &section) {
  CfgEntityRef reference = {ddf__Current->typeforms[tfi], MDA_NULL_PTR};
  void *image = nullptr;
  if (mda_AllocateEntity2(0, mda__CurModelNum, reference.tf, &image, &reference.entity) != 0) {
    return reportNoMemory();
  }
  if (!otm_AddObject(0, cfg__EntityTree, &reference)) return reportNoMemory(CFG__ADDT_ERROR);
  section.used = true;
  return 0;
}

void reportUnknownSections() {
  otm::forEach<CfgSection>(cfg__Parameters, [](const CfgSection &section) {
    if (!section.used) report(CFG_INVALID_SECTION, section.line, section.name);
  });
}

void reportUnknownParameters(int tfi) {
  otm::forEach<CfgParam>(cfg__CurParams, [&](const CfgParam &parameter) {
    DdfField *field = nullptr;
    if (!parameter.used && ddf_FindTFIField(tfi, parameter.name, &field) != 0) {
      report(CFG_UNDEFINED_SYMBOL, parameter.line, parameter.name);
    }
  });
}

int leaveField(void * /*image*/, int /*count*/, int /*event*/, void * /*data*/,
               DdfField * /*field*/) {
  return 0;
}

/// A fill that stopped has given no block to the arrays after the field where it stopped, although
/// the counts before may promise them elements, which a client would read. These get the blocks of
/// their counts, with every element zero, as all else is that the fill did not reach.
void giveArraysTheirBlocks(void *image) {
  if (mda_TraverseEntity(MDA_TRAV_REALLOC, image, leaveField) == MDA_MALLOC_ERR) reportNoMemory();
}

int fillEntity(db_ptr entity) {
  const MdaDirEntry *entry = mda::findLiveEntry(entity);
  void *image = entry ? entry->Mloc : nullptr;
  if (!image) return reportEntity(CFG_LOCK_ERROR, entity);

  const int tfi = mda::headerOf(image).tfi;
  const CfgSection *section = sectionFor(tfi);
  cfg__CurParams = section ? section->parameters : nullptr;
  cfg__StructFlag = 0;
  if (const int status = mda_TraverseEntity(MDA_TRAV_ALLOCATE, image, cfg__ProcessEntity)) {
    if (status == MDA_MALLOC_ERR) reportNoMemory();
    // Once memory has run out, the parse fails and the entity is not to be read.
    if (!memory_ran_out) giveArraysTheirBlocks(image);
    return reportEntity(CFG_TRAVERSE_ENT_ERROR, entity);
  }
  reportUnknownParameters(tfi);
  return 0;
}

}  // namespace

int reportNoMemory(int code) {
  memory_ran_out = true;
  return report(code);
}

int fillModel(int model) {
  memory_ran_out = false;
  if (cfg__SetupModel() == 0 && mda_TraverseModel(0, model, cfg__ProcessModel) != 0) {
    report(CFG_TRAVERSE_MODEL_ERROR, model);
  }
  return memory_ran_out ? CFG_MALLOC_ERROR : 0;
}

}  // namespace vyx::cfg

using namespace vyx::cfg;

int cfg__SetupModel(void) {
  const int types = ddf__Current->n_entities;
  if (types == 0) return report(CFG_NO_ENTITIES);
  if (types == 1 && !sectionFor(0)) return report(CFG_ENT_WO_SECTION, ddf_GetTFIName(0));
  if (types > 1 && cfg__DefaultSection) return report(CFG_INVALID_DEFAULT);

  for (int tfi = 0; tfi < types; ++tfi) {
    CfgSection *section = sectionFor(tfi);
    if (const int status = section ? createEntity(tfi, *section) : 0) return status;
  }
  reportUnknownSections();
  return 0;
}

int cfg__ProcessModel(db_ptr entity) { return fillEntity(entity) == 0 ? 0 : MDA_STOP; }
