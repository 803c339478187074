#include "mda/debug/output.h"

#include "ddf/current.h"
#include "mda/debug/examine.h"
#include "mda/entity/parents.h"

FILE *mda__DbgFile = nullptr;

namespace vyx::mda {

void showPointer(db_ptr entity) {
  if (entity == MDA_NULL_PTR) return show("NULL");
  mpm_Fprintf(mda__DbgFile, "%<PTR> (%<PTR2>)", entity, entity);
}

bool showIfDeleted(db_ptr entity) {
  if (!mda_IsDeleted(entity)) return false;
  mpm_Fprintf(mda__DbgFile, "Entity %<PTR> (%<PTR2>) has been deleted.\n", entity, entity);
  return true;
}

void showHeading(db_ptr entity, const void *image) {
  const MdaEntityHdr &header = headerOf(image);
  const DdfRecord &ddf = *modelRecordOf(entity).ddf;
  const int tfi = ddf::tfiIn(ddf, header.tf);
  const auto textIn = [tfi](const char **texts) { return texts && tfi >= 0 ? texts[tfi] : ""; };

  mpm_Fprintf(mda__DbgFile, "db_ptr %<PTR> (%<PTR2>)\n", entity, entity);
  mpm_Fprintf(mda__DbgFile, "orig db_ptr %<PTR> (%<PTR2>)\n", header.orig, header.orig);
  mpm_Fprintf(mda__DbgFile, "TF %<TF> (%s \"%s\")\n", header.tf, textIn(ddf.ent_names),
              textIn(ddf.ent_descs));
}

int residentImageIsUnreadable(db_ptr entity) {
  const MdaDirEntry *entry = findLiveEntry(entity);
  if (!entry || !entry->Mloc || imageCanBeRead(entry->Mloc)) return 0;
  // In integers, since the address may be anything.
  const auto block = reinterpret_cast<uintptr_t>(entry->Mloc) - kHeaderSize;
  return showMessage(MDA_BAD_MBLOCK, MPM_ERROR, reinterpret_cast<void *>(block));
}

int showParents(db_ptr entity) {
  ParentList parents(entity);
  if (!parents.all().empty()) {
    show("\nEntity is referenced %ld time(s) by:\n", static_cast<int32_t>(parents.all().size()));
  }
  for (const db_ptr parent : parents.all()) {
    mpm_Fprintf(mda__DbgFile, "   %<PTR> (%<PTR2>)\n", parent, parent);
  }
  return parents.error();
}

}  // namespace vyx::mda
