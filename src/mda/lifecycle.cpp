// Start-up and shut-down of the entity database. Its layers, each standing on those before it:
//
//   memory/  the blocks that make up an entity
//   store/   models: directory, cache, swap file, side tables, events
//   entity/  traversing, locking, creating, referencing, copying and deleting entities
//   file/    saved-model files
//   debug/   checks, dumps and the editor

#include <vyx/mda.h>

#include "mda/messages.h"
#include "mda/store/directory.h"
#include "mda/store/model.h"
#include "mda/store/side_tables.h"

MdaDirEntry *mda__DirEntry = nullptr;
int32_t mda__Options = 0;
int64_t mda__FldVal = 0;
int64_t mda__LastFldLvl = 0;
int64_t mda__FldLvl[4];

using namespace vyx::mda;

int mda_Initialize(int /*options*/) {
  installMessages();
  forgetRecentLock();
  for (MdaModelRec &model : mda__Model) model.in_use = 0;
  for (MdaModelRec *&model : quick_models) model = nullptr;
  mda__CurModel = nullptr;
  mda__CurModelNum = 0;
  mda__SMTree = nullptr;
  mda__EntityTrackingData = nullptr;
  mda__DbgFile = stdout;
  openRegistry();
  return 0;
}

int mda_Terminate(int /*options*/) {
  for (int model = 1; model <= MDA_MAX_MODELS; ++model) {
    if (findModel(model)) mda_FreeModel(0, model);
  }
  closeRegistry();
  return 0;
}
