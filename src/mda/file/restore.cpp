// Restoring a model: the header's checks, and an entity for each record.

#include <algorithm>
#include <bit>
#include <cstring>

#include "ddf/current.h"
#include "ddf/field.h"
#include "mda/entity/create.h"
#include "mda/entity/parents.h"
#include "mda/entity/traverse.h"
#include "mda/file/input.h"
#include "mda/file/parse.h"
#include "mda/file/state.h"
#include "mda/store/directory.h"
#include "mpm/report.h"
#include "support/scan.h"
#include "ugn/files.h"

namespace vyx::mda {
namespace {

/// The types of a DDF by name.
class TypeNames {
 public:
  /// A type's name, and its TF and TFI in the DDF.
  struct Type {
    std::string_view name;
    int32_t tf;
    int tfi;  ///< What ddf::tfiIn() finds for the TF.
    /// The first eight characters of the name, or all of it with zeros after it, as a word.
    uint64_t first_chars;
    /// How a save names the type in a head, where readSavedRecordHeadOf() can find it; a mask of 0
    /// where it cannot.
    SavedHead head;
  };

  /// False if memory ran out.
  [[nodiscard]] bool build(const DdfRecord &ddf) {
    ddf_ = &ddf;
    for (int tfi = 0; tfi < ddf.n_entities; ++tfi) {
      const int32_t tf = ddf.typeforms[tfi];
      const std::string_view name = ddf.ent_names[tfi];
      uint64_t first_chars = 0;
      std::memcpy(&first_chars, name.data(), std::min(name.size(), sizeof first_chars));
      if (!types_.push({name, tf, ddf::tfiIn(ddf, tf), first_chars, headOf(name, first_chars)})) {
        return false;
      }
    }
    std::sort(types_.begin(), types_.end(), [](const Type &a, const Type &b) {
      return std::pair(a.name, a.tf) < std::pair(b.name, b.tf);
    });
    return true;
  }

  const DdfRecord *ddf() const { return ddf_; }

  /// The type that find() found last, if any.
  const Type *last() const { return last_; }

  /// Records of one type mostly come together, so the last type found is tried first.
  const Type *find(std::string_view name) const {
    if (last_ && last_->name == name) return last_;
    const Type *type = std::ranges::lower_bound(types_, name, {}, &Type::name);
    if (type == types_.end() || type->name != name) return nullptr;
    return last_ = type;
  }

  /// find() of a name that lies in the text read ahead, with eight characters of it from its start
  /// on. A name of up to eight characters is compared with the last type's as one word.
  const Type *findAhead(std::string_view name) const {
    if (std::endian::native == std::endian::little && last_ && name.size() <= sizeof(uint64_t) &&
        name.size() == last_->name.size()) {
      const uint64_t mask =
          name.size() == sizeof(uint64_t) ? UINT64_MAX : (uint64_t{1} << (8 * name.size())) - 1;
      if ((eightCharacters(name.data()) & mask) == last_->first_chars) return last_;
    }
    return find(name);
  }

 private:
  /// A name whose characters all lie above the blank, but for a parenthesis, does not end before
  /// its parenthesis in a saved head.
  static SavedHead headOf(std::string_view name, uint64_t first_chars) {
    const auto ends = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '('; };
    if (name.empty() || name.size() >= sizeof(uint64_t) || std::ranges::any_of(name, ends)) {
      return {0, 0, 0};
    }
    const int bits = 8 * static_cast<int>(name.size());
    return {first_chars | uint64_t{'('} << bits, UINT64_MAX >> (56 - bits), name.size()};
  }

  const DdfRecord *ddf_ = nullptr;
  Vector<Type> types_;
  mutable const Type *last_ = nullptr;
};

int checkHeader(const FileHeader &header, const DdfRecord &ddf) {
  if (std::strcmp(header.ddf_name, ddf.name) != 0) {
    return fail(MDA_INCORRECT_DBNAME, mda__SMName, ddf.name, header.ddf_name);
  }
  if (header.version > ddf.version) {
    return fail(MDA_NEWER_DBVERSION, mda__SMName, ddf.version, header.version);
  }
  if (header.version < ddf.version) {
    warn(MDA_OLDER_DBVERSION, mda__SMName, ddf.version, header.version);
  } else if (header.release != ddf.release) {
    warn(header.release > ddf.release ? MDA_NEWER_DBRELEASE : MDA_OLDER_DBRELEASE, mda__SMName,
         ddf.release, header.release);
  }
  return 0;
}

int32_t versionOf(const FileHeader &header) {
  const int64_t version = int64_t{header.version} * kReleases + header.release;
  return static_cast<int32_t>(std::clamp<int64_t>(version, INT32_MIN, INT32_MAX));
}

/// Reserves the numbers not yet handed out, up to and including `number`.
int reserveThrough(int model, int64_t number) {
  MdaModelRec &record = mda__Model[model];
  while (record.next_number <= number) {
    // What mda_ReserveEntity2() does while no number is free and the pages have room.
    if (record.in_use && record.free_chain == 0 && record.next_number <= record.dir_last) {
      takeNewNumber(record);
      continue;
    }
    db_ptr reserved = MDA_NULL_PTR;
    if (const int status = mda_ReserveEntity2(0, model, &reserved)) return status;
  }
  return 0;
}

/// The references of the entities that a restore has created, recorded as their records are read
/// for as long as rebuildParentsFrom() can take them in place of the images: while the records come
/// in the order of their numbers, each entity has been created in a model that keeps its images
/// and settled at its unlock, with nothing announced or running that could change an image
/// afterwards, and every reference of every type lies where the plans map it. They are kept in
/// blocks that are never moved, each entity's in one block.
class ReadReferences : NonCopyable {
 public:
  ~ReadReferences() { abandon(); }

  /// Records the references of an entity whose record has been read and that settleCreated() has
  /// settled.
  void add(db_ptr entity, const void *image, const ReferenceMap &map) {
    if (!complete_) return;
    const MdaModelRec &model = modelRecordOf(entity);
    const auto tfi = static_cast<size_t>(headerOf(image).tfi);
    if (numberOf(entity) <= last_number_ || model.ddf != map.ddf || tfi >= map.types.size()) {
      return abandon();
    }
    last_number_ = numberOf(entity);
    const ReferenceMap::Runs runs = map.types[tfi];
    if (runs.first < 0) {
      if (ddf::hasPointers(*model.ddf, static_cast<int>(tfi))) abandon();
      return;
    }
    const auto type_runs = map.runs.subspan(static_cast<size_t>(runs.first),
                                            static_cast<size_t>(runs.end - runs.first));
    size_t count = 0;
    for (const PointerRun &run : type_runs) count += static_cast<size_t>(run.count);
    if (count > kBlock - used_ && !startBlock(count)) return abandon();
    const auto *const bytes = static_cast<const std::byte *>(image);
    for (const PointerRun &run : type_runs) {
      for (ptrdiff_t i = 0; i < run.count; ++i) {
        const auto child = load<db_ptr>(bytes + run.offset + i * ptrdiff_t{sizeof(db_ptr)});
        if (child != MDA_NULL_PTR) block_[used_++] = {entity, child};
      }
    }
    if (!blocks_.empty()) blocks_[blocks_.size() - 1] = {block_, used_};
  }

  /// Stops recording, where the references read so far cannot stand for the images; the rebuild
  /// then reads the images themselves.
  void abandon() {
    complete_ = false;
    for (const std::span<const Reference> block : blocks_) {
      std::free(const_cast<Reference *>(block.data()));
    }
    blocks_.clear();
    block_ = nullptr;
    used_ = kBlock;
  }

  /// The references of all the entities, block by block, if they were recorded.
  std::optional<std::span<const std::span<const Reference>>> all() const {
    if (!complete_) return std::nullopt;
    return std::span<const std::span<const Reference>>(blocks_.data(), blocks_.size());
  }

 private:
  static constexpr size_t kBlock = 4096;

  /// False if memory ran out, or if the references of one entity would not fit in a block.
  bool startBlock(size_t count) {
    if (count > kBlock || !blocks_.reserve(blocks_.size() + 1)) return false;
    block_ = static_cast<Reference *>(std::malloc(kBlock * sizeof(Reference)));
    if (!block_) return false;
    used_ = 0;
    return blocks_.push({block_, 0});
  }

  Vector<std::span<const Reference>> blocks_;
  Reference *block_ = nullptr;
  size_t used_ = kBlock;  ///< Of the last block.
  int64_t last_number_ = 0;
  bool complete_ = true;
};

/// What a file's records need that is the same for all of them.
struct Reading {
  int model;
  const TypeNames &types;
  const ReadingPlans &plans;
  ReadReferences &references;
};

int readFields(void *image, const ReadingPlans &plans) {
  const int tfi = static_cast<MdaEntityHdr *>(image)->tfi;
  DdfRecord *const ddf = mda__Model[mda__SMModels[0]].ddf;
  if (plans.covers(ddf, tfi)) {
    const ddf::ScopedCurrent current(ddf);
    if (const int status = plans.read(image, tfi)) return status;
    return finishRecordQuickly() || finishRecord() ? 0 : malformed();
  }
  const int status = mda_TraverseEntity(MDA_TRAV_ALLOCATE, image, mda__ParseField);
  if (status == MDA_STOP) return mda__SMError;
  // The traversal has refused a union's tag or an array's dimensions, which the file gave.
  if (status == MDA_INVALID_ARG) return malformed();
  if (status) return status;
  return finishRecord() ? 0 : malformed();
}

int readRecord(const Reading &reading) {
  const int model = reading.model;
  int64_t number = 0;
  // A head as a save writes it names its type in place, mostly the last record's type; any other
  // is read again the general way.
  char *const head = mda__SMBufPtr;
  const TypeNames::Type *type = reading.types.last();
  if (!type || type->head.mask == 0 || !readSavedRecordHeadOf(type->head, number)) {
    std::string_view saved_name;
    type = readSavedRecordHead(saved_name, number) ? reading.types.findAhead(saved_name) : nullptr;
  }
  if (!type) {
    mda__SMBufPtr = head;
    Text name;
    if (!readRecordHead(name, number)) return malformed();
    if (!name.ok()) return fail(MDA_MALLOC_ERR);
    type = reading.types.find(name.view());
    if (!type) return fail(MDA_UNKNOWN_NAME, name.c_str(), mda__SMName);
  }

  if (const int status = reserveThrough(model, number)) return status;
  db_ptr entity = makePtr(model, number);
  void *image = nullptr;
  // A callback may have replaced the model meanwhile, and then its DDF decides.
  const MdaModelRec *record = findModel(model);
  const int created = record && record->ddf == reading.types.ddf() && type->tfi >= 0
                          ? allocateReserved(model, type->tf, type->tfi, &image, &entity)
                          : mda_AllocateEntity2(MDA_USE_DBPTR, model, type->tf, &image, &entity);
  if (created) return created;
  // After a failure the entity stays locked, as unlocking would announce half an entity.
  if (const int status = readFields(image, reading.plans)) return status;
  if (!settleCreated(entity)) {
    reading.references.abandon();
    return mda_UnlockEntity(0, entity);
  }
  reading.references.add(entity, image, reading.plans.references());
  return 0;
}

int readModel(const Reading &reading) {
  const int model = reading.model;
  const auto header = readHeader();
  if (!header) return malformed();
  if (const int status = checkHeader(*header, *mda__Model[model].ddf)) return status;
  const int32_t version = versionOf(*header);
  mda__cur_dbver_rev = version;

  Next next = findRecord();
  for (; next == Next::kRecord; next = findRecord()) {
    // The callbacks that the last entity's creation announced may have saved a model, which sets
    // the version and the models of references for that save. Each record is read by the file's.
    mda__cur_dbver_rev = version;
    allowOnly(model);
    if (const int status = readRecord(reading)) return status;
  }
  return next == Next::kEnd ? checkAllClosed("mda_RestoreModel") : malformed();
}

int readFile(const char *file_name, int model, ReadingPlans &plans, ReadReferences &references) {
  TypeNames types;
  const auto buffer = allocateArray<char>(MDA_SM_READ_BUF_SIZE);
  if (!buffer || !types.build(*mda__Model[model].ddf)) return fail(MDA_MALLOC_ERR);
  const ugn::Stream stream(file_name, "rb");
  if (!stream) return fail(MDA_OPEN_ERR, file_name);
  const ScopedFile file(model, stream.get(), buffer.get());
  const ScopedInput input;
  plans.build(*mda__Model[model].ddf);
  return readModel({model, types, plans, references});
}

int notify(MdaModelCallback callback, int model) { return callback ? callback(0, model) : 0; }

int restore(const char *file_name, int model) {
  const MdaModelRec *record = findModel(model);
  if (!record) return fail(MDA_INVALID_MODEL);
  const ScopedModel current(model);
  const ScopedValue name(mda__SMName, file_name);

  if (const int status = notify(record->on_before_restore, model)) return status;
  if (record->live_count != 0) return fail(MDA_MODEL_NOT_EMPTY, model);
  restartNumbering(model);
  ReadingPlans plans;
  ReadReferences references;
  if (const int status = readFile(file_name, model, plans, references)) return status;
  // The images of the planned types have their references where their plans say, and the restore
  // may have recorded them all as it read them.
  const MdaModelRec *restored = findModel(model);
  const auto recorded = references.all();
  const int rebuilt = recorded && restored && isMemoryOnly(*restored) && !restored->cache
                          ? rebuildParentsFrom(model, *recorded)
                          : rebuildParents(model, plans.references());
  if (rebuilt) return rebuilt;
  return notify(record->on_after_restore, model);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx::mda;

int mda_RestoreModel(int options, const char *file_name, int /*model_count*/,
                     const int32_t *models) {
  if (options & MDA_SKIP_FILE) return 0;
  return mda__SMError = restore(file_name, models[0]);
}
