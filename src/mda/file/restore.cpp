// Restoring a model: the header's checks, and an entity for each record.

#include <algorithm>
#include <bit>
#include <cstring>

#include "ddf/current.h"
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

/// What a file's records need that is the same for all of them.
struct Reading {
  int model;
  const TypeNames &types;
  const ReadingPlans &plans;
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
  return unlockCreated(entity);
}

int readModel(const Reading &reading) {
  const int model = reading.model;
  const auto header = readHeader();
  if (!header) return malformed();
  if (const int status = checkHeader(*header, *mda__Model[model].ddf)) return status;
  mda__cur_dbver_rev = versionOf(*header);

  Next next = findRecord();
  for (; next == Next::kRecord; next = findRecord()) {
    if (const int status = readRecord(reading)) return status;
  }
  return next == Next::kEnd ? checkAllClosed("mda_RestoreModel") : malformed();
}

int readFile(const char *file_name, int model, ReadingPlans &plans) {
  TypeNames types;
  const auto buffer = allocateArray<char>(MDA_SM_READ_BUF_SIZE);
  if (!buffer || !types.build(*mda__Model[model].ddf)) return fail(MDA_MALLOC_ERR);
  const ugn::Stream stream(file_name, "rb");
  if (!stream) return fail(MDA_OPEN_ERR, file_name);
  const ScopedFile file(model, stream.get(), buffer.get());
  const ScopeExit forget_input([] { endInput(); });
  plans.build(*mda__Model[model].ddf);
  return readModel({model, types, plans});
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
  if (const int status = readFile(file_name, model, plans)) return status;
  // The images of the planned types have their references where their plans say.
  if (const int status = rebuildParents(model, plans.references())) return status;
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
