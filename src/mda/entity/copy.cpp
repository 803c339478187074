// Duplicating one image, and copying an entity with all that it reaches.

#include <optional>

#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mda/entity/work_list.h"
#include "mda/memory/chain.h"
#include "mpm/report.h"
#include "otm/tree.h"

OtmTreeHdr *mda__CopyTree = nullptr;
MdaCopyPair *mda__TmpNode = nullptr;
MdaAppData *mda__EntityTrackingData = nullptr;

namespace vyx::mda {
namespace {

constexpr auto clearReference = [](void *element) {
  store<db_ptr>(element, MDA_NULL_PTR);
  return 0;
};

/// One mda_CopyEntity2(). A copy starts out with its source's references, which are replaced one by
/// one, depth first. Each copy is in the tree before its references are followed, so cycles end.
class DeepCopy : NonCopyable {
 public:
  DeepCopy(int model, MdaCopyFilter filter) : model_(model), filter_(filter) {}

  /// Abandons what a failure has left open.
  ~DeepCopy() {
    while (!work_.empty()) {
      while (const auto element = work_.next()) clearReference(*element);
      const Frame frame = work_.leave();
      if (frame.image && !frame.copy) mda_FreeEntity(0, frame.image);
      unlock(frame);
    }
  }

  int run(const void *image, bool registered, void **copy) {
    if (!tree_) return fail(MDA_TREE_ERR);
    int status = work_.enter({});
    if (!status) status = makeCopy(image, registered);

    while (!status) {
      if (const auto element = work_.next()) {
        status = visit(*element);
      } else if (work_.depth() > 1) {
        status = finish(work_.leave());
      } else {
        *copy = work_.leave().image;
        break;
      }
    }
    return status;
  }

 private:
  struct Frame {
    db_ptr source;  // Locked by this copy; null for the entity that the caller gave.
    void *element;  // The parent's reference that awaits the copy.
    void *image;    // The copy's image.
    db_ptr copy;    // The copy, locked; null if it is not registered.
  };

  static int unlock(const Frame &frame) {
    const int status = frame.copy ? mda_UnlockEntity(0, frame.copy) : 0;
    const int source_status = frame.source ? mda_UnlockEntity(0, frame.source) : 0;
    return status ? status : source_status;
  }

  /// Fills the top frame with a copy of an image, and queues the copy's references.
  int makeCopy(const void *source, bool registered) {
    Frame &frame = work_.top();
    if (const int status = mda_DuplicateEntity2(0, model_, source, &frame.image)) return status;

    int status = 0;
    if (registered) {
      MdaCopyPair pair = {headerOf(source).own, MDA_NULL_PTR};
      if (const int failure = mda_CreateEntity(MDA_KEEP_LOCKED, frame.image, &pair.copy)) {
        return failure;
      }
      if (!findLiveEntry(pair.copy)) {  // An event callback has deleted it.
        frame.image = nullptr;
        return fail(MDA_INVALID_PTR);
      }
      frame.copy = pair.copy;
      if (!otm_AddObject(0, tree_.get(), &pair)) status = fail(MDA_TREE_ERR);
    }
    if (!status && hasReferences(frame.image)) status = work_.addReferences(frame.image);
    if (status) forEachReference(frame.image, clearReference);
    return status;
  }

  int visit(void *element) {
    const auto reference = load<db_ptr>(element);
    db_ptr target = MDA_NULL_PTR;
    const bool wanted = !filter_ || filter_(reference, &target);
    clearReference(element);
    if (!wanted || reference == MDA_NULL_PTR) return refer(element, target);

    if (const int status = findCopy(reference, target)) return status;
    if (target != MDA_NULL_PTR) return refer(element, target);

    EntityLock lock(reference);
    if (!lock) return lock.error();
    if (const int status = work_.enter({reference, element, nullptr, MDA_NULL_PTR})) return status;
    return makeCopy(lock.dismiss(), true);
  }

  /// Whether the tracking table, if there is one, can hold a record of an entity. It is a table of
  /// one model, and a reference may lead into another, whose entities it cannot tell apart.
  static bool tracks(db_ptr source) {
    return mda__EntityTrackingData && modelOf(source) == mda__EntityTrackingData->model;
  }

  /// Looks for a copy made by this call, or by an earlier one that kept track.
  int findCopy(db_ptr source, db_ptr &copy) const {
    copy = MDA_NULL_PTR;
    if (auto *pair = otm::find<MdaCopyPair>(tree_.get(), &source)) {
      mda__TmpNode = pair;
      copy = pair->copy;
    } else if (tracks(source) && findEntry(source)) {
      if (const int status = mda_ReadAppData(mda__EntityTrackingData, source, &copy)) return status;
      if (!findLiveEntry(copy)) copy = MDA_NULL_PTR;
    }
    return 0;
  }

  int finish(const Frame &frame) {
    if (const int status = unlock(frame)) return status;
    if (tracks(frame.source)) {
      const int status = mda_WriteAppData(mda__EntityTrackingData, frame.source, &frame.copy);
      if (status) return status;
    }
    return refer(frame.element, frame.copy);
  }

  /// Stores a reference in the top frame's copy.
  int refer(void *element, db_ptr target) {
    const db_ptr parent = work_.top().copy;
    const int status = parent ? mda_AddPtr(parent, target, nullptr) : 0;
    if (!status) store(element, target);
    return status;
  }

  int model_;
  MdaCopyFilter filter_;
  WorkList<Frame, void *> work_;
  otm::OwnedTree tree_{otm_CreateTree(0, sizeof(MdaCopyPair), mda_CompPTRs, 0)};
  ScopedValue<OtmTreeHdr *> published_tree_{mda__CopyTree, tree_.get()};
  ScopedValue<MdaCopyPair *> published_pair_{mda__TmpNode, nullptr};
};

/// The number of elements of a field whose count needs no counters; nothing for any other field.
std::optional<int64_t> constantCount(const DdfField &field) {
  if (!ddf::hasDimensions(field)) return 1;
  const int rank = ddf::rankOf(field);
  if (rank == 0) return 1;
  if (rank == 1 && field.flags & DDF_FLAG_FIXED && field.dims[0].a >= 0) return field.dims[0].a;
  return std::nullopt;
}

/// Whether an image's references are all null, where its type makes that plain to see: each field
/// holds its values in the image, a fixed number of them. The fields are passed over as the general
/// walk passes over them. False for any other type, and for an image that the walk would refuse,
/// which are left to the walk, so that it reports what it finds.
bool plainlyRefersToNothing(const void *image) {
  const MdaEntityHdr &header = headerOf(image);
  const MdaModelRec *model = findModel(modelOf(header.own));
  if (!model) return false;
  const DdfRecord &ddf = *model->ddf;
  if (header.tfi < 0 || header.tfi >= ddf.n_entities) return false;
  if (!ddf::hasPointers(ddf, header.tfi)) return true;  // The walk is not even begun.
  if (blockOf(image)->size - kHeaderSize < ddf.ent_sizes[header.tfi]) return false;

  const std::byte *data = byteAt(const_cast<void *>(image), sizeof header);
  for (const DdfField *field = ddf::firstField(ddf, header.tfi); !ddf::endsFieldList(*field);
       ++field) {
    if (!ddf::isData(*field)) {
      // Counters, computed values, nested types and structures take the walk; the rest take no
      // room.
      switch (field->type) {
        case DDF_TYPE_COUNT:
        case DDF_TYPE_LET:
        case DDF_TYPE_SUBENT:
        case DDF_TYPE_STRUCT: return false;
        default: continue;
      }
    }
    if (ddf::isPointerArray(*field)) return false;
    const std::optional<int64_t> count = constantCount(*field);
    if (!count) return false;
    if (field->type == DDF_TYPE_PTR) {
      for (int64_t i = 0; i < *count; ++i) {
        if (load<db_ptr>(data + i * ptrdiff_t{sizeof(MDA_PTR)}) != MDA_NULL_PTR) return false;
      }
    }
    data += *count * ddf::elementSize(*field) + field->offset;
  }
  return true;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_DuplicateEntity2(int /*options*/, int model, const void *image, void **copy) {
  if (!image) return fail(MDA_NULL_MEMPTR);
  const MdaModelRec *target = findModel(model);
  const MdaModelRec *source = findModel(modelOf(headerOf(image).own));
  if (!target || (source && source->ddf != target->ddf)) return fail(MDA_INVALID_MODEL);

  if (const int status = cloneImage(image, copy)) return status;
  headerOf(*copy).own = makePtr(model, 0);
  return 0;
}

int mda_CopyEntity2(int options, int model, MdaCopyFilter filter, const void *image, void **copy) {
  if (image && !findModel(modelOf(headerOf(image).own))) return fail(MDA_INVALID_MODEL);
  // Where the walk would follow no reference, call nothing and only set null what is null
  // already, it is not set up.
  const bool registers = options & (MDA_COPY_NESTED | MDA_COPY_REGISTER);
  if (!filter && !registers && image && plainlyRefersToNothing(image)) {
    return mda_DuplicateEntity2(0, model, image, copy);
  }
  return DeepCopy(model, filter).run(image, options & (MDA_COPY_NESTED | MDA_COPY_REGISTER), copy);
}
