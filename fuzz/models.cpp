// Making, reading, checking and saving the models of the targets.

#include "fuzz/models.h"

#include <cstring>
#include <numeric>

#include "fuzz/harness.h"
#include "testkit/files.h"

namespace vyx::fuzz {
namespace {

// Reading is a chain of callbacks: readEntities() zeroes this total, the model traversal calls
// readEntity() for each entity, and readField() adds up the elements. The total is shared state,
// so only one such traversal may run at a time.
int64_t elements = 0;
volatile size_t checksum = 0;  // Keeps the reads from being optimised away.

int readField(void * /*image*/, int count, int event, void *data, DdfField *field) {
  if (count <= 0 || event > DDF_TYPE_COUNT) return 0;
  elements += count;
  const size_t size = elementSize(*field);
  const auto *bytes = static_cast<const unsigned char *>(data);
  checksum = std::accumulate(bytes, bytes + count * size, size_t{0});
  // A vstring element is a pointer, so its text lies outside the bytes summed above and is read
  // separately, up to its NUL; null elements are skipped. The memcpy() avoids assuming that the
  // data is aligned.
  for (int i = 0; event == DDF_TYPE_VSTRING && i < count; ++i) {
    const char *text = nullptr;
    std::memcpy(&text, bytes + i * size, size);
    if (text) checksum = std::strlen(text);
  }
  return 0;
}

int readEntity(db_ptr entity) {
  void *image = nullptr;
  if (const int status = mda_LockEntity(0, entity, &image)) return status;
  const int status = mda_TraverseEntity(0, image, readField);
  // The unlock comes first in the expression so that it also runs after a failed traversal. The ||
  // reduces any error code to 1.
  return mda_UnlockEntity(0, entity) || status;
}

}  // namespace

int32_t newModel(int options, DdfRecord *ddf, std::string_view name) {
  MdaModelParams params;
  mda_GetModelDefaults(0, &params);
  name.copy(params.name, sizeof params.name - 1);
  params.ddf = ddf;
  params.want_backptrs = true;
  params.swap_pages = 2;  // Small enough for a few entities to reach the file.
  params.swap_page_size = 512;
  int32_t model = 0;
  REQUIRE_GIVEN_MEMORY(mda_AllocateModel(options, &params, &model) == 0);
  return model;
}

size_t elementSize(const DdfField &field) {
  // The last dimension is the string's length: dimensions 4 and 16 make elements of 16 bytes.
  if (field.type == DDF_TYPE_FSTRING) return field.dims[field.n_dims - 1].a;
  return field.type == DDF_TYPE_STRUCT ? field.default_key : ddf__FldData[field.type].size;
}

std::optional<int64_t> readEntities(int32_t model) {
  elements = 0;
  if (mda_TraverseModel(0, model, readEntity) != 0) return {};
  return elements;
}

bool hasSoundBlocks(int32_t model) {
  // The check only prints what it finds.
  static bool sound;
  // A lambda without captures is needed for a plain function pointer, hence the static flag, which
  // must be set again on each call.
  sound = true;
  mpm_SetException(MPM_ERROR, [](uint32_t, uint32_t) -> int { return sound = false; });
  mda_DbgCheckModel(0, model);
  mpm_SetException(MPM_ERROR, nullptr);
  return sound;
}

std::optional<std::string> saved(int32_t model) {
  const std::string path = scratchPath("saved");
  if (mda_SaveModel(MDA_OVERWRITE, path.c_str(), 1, &model) != 0) return {};
  return testkit::readFile(path);
}

}  // namespace vyx::fuzz
