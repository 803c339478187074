// Where an entity came from, and what its source format calls that.

#include "mda/entity/origin.h"

#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mda/memory/block.h"
#include "support/format.h"

// Finds the origin recorded in an entity's header and turns it into the identifier its source
// format uses. The origin's model names the DDF, and that name selects the first field read as a
// number, the first field read as text, or the entity's own number. Each image is read under an
// EntityLock. The two globals hold the image and lock status of the latest readSourceNumber()
// call.
void *mda__TmpEnt = nullptr;
int32_t mda__TmpRC = 0;

namespace vyx::mda {
namespace {

const char *fieldsOf(const void *image) {
  return static_cast<const char *>(image) + sizeof(MdaEntityHdr);
}

size_t fieldBytes(const void *image) {
  return blockOf(image)->size - kHeaderSize - sizeof(MdaEntityHdr);
}

bool appendIdentifier(Text &out, db_ptr origin, std::string_view ddf_name) {
  if (ddf_name == "iges" || ddf_name.starts_with("automotive_design") ||
      ddf_name.starts_with("ap203_configuration_controlled_3d_design")) {
    const auto number = readSourceNumber(origin);
    if (number) appendFormat(out, "%d", *number);
    return number.has_value();
  }
  if (ddf_name == "dxfi" || ddf_name == "vdaf") {
    EntityLock lock(origin);
    if (!lock) return false;
    appendSourceText(out, lock.image());
    return lock.release() == 0;
  }
  appendFormat(out, "%lld", numberOf(origin));
  return true;
}

}  // namespace

std::optional<int32_t> readSourceNumber(db_ptr origin) {
  EntityLock lock(origin);
  mda__TmpEnt = lock.image();
  mda__TmpRC = lock.error();
  if (!lock || fieldBytes(lock.image()) < sizeof(int32_t)) return std::nullopt;
  // Copied out before the unlock, after which the image may be evicted. If the unlock fails, the
  // number is discarded.
  const auto number = load<int32_t>(fieldsOf(lock.image()));
  return lock.release() ? std::nullopt : std::optional(number);
}

void appendSourceText(Text &out, const void *image) {
  const MdaEntityHdr &header = headerOf(image);
  const DdfField &field = *ddf::firstField(*modelRecordOf(header.own).ddf, header.tfi);
  size_t capacity = fieldBytes(image);
  if (field.type == DDF_TYPE_VSTRING && !ddf::hasDimensions(field)) {
    // The field holds a pointer, so the text lies outside the image and the image's capacity does
    // not bound it. A null pointer adds nothing.
    if (const char *text = load<const char *>(fieldsOf(image))) out.append(text);
    return;
  }
  // The text ends with its field, whatever the field is, so that what follows it in the image is
  // never taken for part of it.
  if (field.type == DDF_TYPE_FSTRING) {
    capacity = std::min<size_t>(capacity, ddf::elementSize(field));
  } else if (ddf::isPointerArray(field)) {
    capacity = std::min(capacity, sizeof(void *));
  } else {
    const int64_t count = ddf::hasDimensions(field) ? ddf::declaredCount(field) : 1;
    // A negative count must become 0 first: -1 times the element size would turn into a huge
    // size_t, and the minimum would then let the text run to the end of the image.
    capacity = std::min<size_t>(capacity, std::max<int64_t>(count, 0) * ddf::elementSize(field));
  }
  out.append(boundedText(fieldsOf(image), capacity));
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_ReadOrigDbptr(int /*options*/, db_ptr entity, db_ptr *orig) {
  EntityLock lock(entity);
  if (!lock) return lock.error();
  *orig = lock.header().orig;
  return lock.release();  // The final unlock may evict, and eviction can fail.
}

int mda_SetOrigDbptr(int options, void *image, db_ptr orig) {
  MdaEntityHdr &header = headerOf(image);
  // An origin equal to the entity itself counts as not yet set. With own 7 and orig 7, setting 3
  // stores 3; setting 5 afterwards changes nothing without MDA_FORCE_ORIG.
  if (options & MDA_FORCE_ORIG || header.orig == header.own) header.orig = orig;
  return 0;
}

int mda_WriteOrigDbptr(int options, db_ptr entity, db_ptr orig) {
  EntityLock lock(entity);
  if (!lock) return lock.error();
  mda_SetOrigDbptr(options, lock.image(), orig);
  return lock.release(MDA_MODIFIED);
}

// Returns 0 even on failure, and then leaves the text untouched.
int mda_OrigEntityID(int options, db_ptr entity, char *text) {
  db_ptr origin = MDA_NULL_PTR;
  if (mda_ReadOrigDbptr(options, entity, &origin)) return 0;

  Text identifier;
  if (origin != MDA_NULL_PTR) {
    MdaModelParams source;
    if (mda_GetModelInfo(modelOf(origin), &source)) return 0;
    if (!appendIdentifier(identifier, origin, source.ddf_name)) return 0;
  }
  if (identifier.ok()) std::memcpy(text, identifier.c_str(), identifier.size() + 1);
  return 0;
}
