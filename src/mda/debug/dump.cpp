// Dumps of a model's directory, cache and tolerances, and of its entities.

#include "ddf/field.h"
#include "mda/debug/elements.h"
#include "mda/debug/examine.h"
#include "mda/debug/output.h"
#include "mda/entity/lock.h"
#include "mda/entity/traverse.h"
#include "mda/store/swap.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

constexpr struct {
  uint32_t bit;
  const char *name;
} kStatusNames[] = {
    {MDA_STATUS_RWLOCK, "RWLOCK"},     {MDA_STATUS_MODIFIED, "MODIFIED"},
    {MDA_STATUS_RESERVED, "RESERVED"}, {MDA_STATUS_INVALID, "INVALID"},
    {MDA_STATUS_NEW, "NEW"},           {MDA_STATUS_NEEDFLUSH, "NEEDFLUSH"},
};

void showLocation(const MdaModelRec &model, const MdaDirEntry &entry) {
  if (isMemoryOnly(model)) return show("Memory:0x%p", parkedImage(entry));
  if (entry.Dloc == MDA_NOT_WRITTEN) return show("Not written");
  show("%#llx", entry.Dloc);
}

void showStatus(uint32_t status) {
  if (status & MDA_STATUS_DELETED) return show("DELETED");
  for (const auto &[bit, name] : kStatusNames) {
    if (status & bit) show("%s  ", name);
  }
}

/// Lets a walk follow only the pointers that name sound blocks of a chain.
auto guardOf(const ChainExamination &chain) {
  return
      [&chain](const DdfField &field, const void *slot) { return chain.holdsArray(field, slot); };
}

/// Calls `visit` with each object of a tree in ascending order, leaving alone the tree's own cycle,
/// which may be a caller's half-way through.
template <typename Visit>
void forEachInOrder(const OtmTreeHdr *tree, Visit visit) {
  // The tree is balanced: 2^31 objects make it less than 46 levels deep.
  const OtmTreeNode *path[64];
  int depth = 0;
  const OtmTreeNode *node = tree ? tree->root : nullptr;
  while (node || depth > 0) {
    for (; node && depth < std::ssize(path); node = node->left) path[depth++] = node;
    node = path[--depth];
    visit(node->object);
    node = node->right;
  }
}

void showValue(const Element &element) {
  switch (element.type) {
    case DDF_TYPE_FLOAT: return show("%#.6g", element.real());
    case DDF_TYPE_DOUBLE: return show("%#.15g", element.real());
    case DDF_TYPE_FSTRING:
    case DDF_TYPE_VSTRING: return showText(element.text());
    case DDF_TYPE_PTR: return showPointer(load<db_ptr>(element.data));
    default: return show("%d", element.integer());
  }
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_DbgDumpDirEntry(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR) return 0;
  // A dump puts nothing on the error stack: the caller is looking at a model, and may be about
  // to look at its errors too.
  const MdaDirEntry *entry = findEntry(entity);
  if (!entry) return MDA_INVALID_PTR;

  show("#%d:%lld\n", modelOf(entity), numberOf(entity));
  show("   TF:          %d:%d\n", DDF_TF_TYPE(entry->tf), DDF_TF_FORM(entry->tf));
  show("   Mloc:        0x%p\n", entry->Mloc);
  show("   Dloc:        ");
  showLocation(modelRecordOf(entity), *entry);
  show("\n   Status:      ");
  showStatus(entry->status);
  show("\n   Cache Entry: %ld\n", entry->status & MDA_STATUS_CACHE_INDEX);
  show("   Lock Count:  %ld\n\n", lockCount(*entry));
  return 0;
}

int mda_DbgDumpCache(int options, int model) {
  if (model == 0) return 0;
  const MdaModelRec *record = findModel(model);
  if (!record) return MDA_INVALID_MODEL;

  int in_use = 0;
  for (int index = 0; index < record->cache_size; ++index) {
    const db_ptr entity = record->cache[index].entity;
    if (entity == MDA_NULL_PTR) continue;
    show("Cache Entry %d, db_ptr #%d:%lld\n", index, modelOf(entity), numberOf(entity));
    mda_DbgDumpDirEntry(options, entity);
    ++in_use;
  }
  show("\n\nCache size = %d entries, %d in use\n", record->cache_size, in_use);
  return 0;
}

int mda_DbgDumpLocks(int options, int model) {
  if (model == 0) return 0;
  return forEachEntity(model, [options](db_ptr entity) {
    return entryOf(entity).status & MDA_STATUS_RWLOCK ? mda_DbgDumpDirEntry(options, entity) : 0;
  });
}

int mda_DbgDumpTols(int /*options*/, int model) {
  if (model == 0) return 0;
  const MdaModelRec *record = findModel(model);
  if (!record) return MDA_INVALID_MODEL;

  forEachInOrder(record->tol_tree, [](const void *object) {
    const auto &tolerance = *static_cast<const MdaTolerance *>(object);
    show("%s = %g\n", tolerance.name, tolerance.value);
  });
  show("\n\n");
  return 0;
}

int mda__DbgPrintField(void * /*image*/, int count, int event, void *data, DdfField *field) {
  return forEachElement(count, event, data, field, [](const Element &element) {
    show("%s%s = ", element.name, element.subscripts);
    showValue(element);
    show("\n");
    return 0;
  });
}

int mda_DbgDumpEntity(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR || showIfDeleted(entity)) return 0;
  if (const int status = residentImageIsUnreadable(entity)) return status;
  EntityLock lock(entity);
  if (!lock) return lock.error();
  showHeading(entity, lock.image());

  // The entity may be damaged: follow only pointers that name sound blocks of its chain.
  void *const image = lock.image();
  const ChainExamination chain(image);
  if (const int status = chain.error()) return status;
  const ScopedValue texts(text_blocks, &chain);
  const auto print = [image](int count, int event, void *data, DdfField *field) {
    return mda__DbgPrintField(image, count, event, data, field);
  };
  if (const int status = forEachField(image, print, guardOf(chain))) return status;
  if (const int status = lock.release()) return status;
  return showParents(entity);
}

int mda_DbgDumpModel(int options, int model) {
  if (model == 0) return 0;
  return forEachEntity(model, [options](db_ptr entity) {
    mda_DbgDumpEntity(options, entity);
    show("\n\n");
    return 0;
  });
}

int mda_DbgTraverseEntity(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR || showIfDeleted(entity) || residentImageIsUnreadable(entity)) {
    return 0;
  }
  const EntityLock lock(entity);
  if (!lock) return 0;

  int line = 0;
  const ChainExamination chain(lock.image());
  if (chain.error()) return 0;
  forEachField(
      lock.image(),
      [&line](int count, int event, void *data, DdfField *field) {
        const bool named = field && ddf::isNamed(*field);
        show("%d: cnt=%d, %s %s, fld=%p, data=%p, taddr=%p\n", ++line, count,
             ddf__FldData[event].name, named ? ddf::nameOf(*ddf__Current, *field) : "**No name**",
             field, data, mda__TraverseAddr);
        return 0;
      },
      guardOf(chain));
  return 0;
}
