// Reads a binary DDF.

#include <tuple>

#include <vyx/ddf.h>

#include "ddf/check.h"
#include "dof/file.h"
#include "mpm/report.h"
#include "support/text.h"

namespace vyx::ddf {
namespace {

constexpr int kPageSize = 32768;

/// Reads a file from front to back, and never beyond its end.
class Reader {
 public:
  explicit Reader(DofFile &file) : file_(file) {}

  bool has(int count) const { return dof::contains(file_, offset_, count); }

  bool read(void *bytes, int count) {
    if (!has(count) || dof_ReadWrite(DOF_READ, &file_, count, offset_, bytes) != 0) return false;
    offset_ += count;
    return true;
  }

 private:
  DofFile &file_;
  int64_t offset_ = 0;
};

int readSection(Reader &reader, LoadedDdf &ddf) {
  DdfSectionHeader header;
  if (!reader.read(&header, sizeof header) || !reader.has(header.size)) return DDF_READ_ERR;
  const auto *definition = std::ranges::find(
      ddf__Sections, boundedText(header.name, sizeof header.name), &DdfSectionDef::name);
  if (definition == std::end(ddf__Sections)) return DDF_READ_ERR;

  LoadedDdf::Section &section = ddf.sections[definition - ddf__Sections];
  section = {allocateArray<char>(header.size), static_cast<size_t>(header.size)};
  if (!section.data) return DDF_MALLOC_ERR;
  return reader.read(section.data.get(), header.size) ? 0 : DDF_READ_ERR;
}

int readFile(DofFile &file, LoadedDdf &ddf) {
  Reader reader(file);
  DdfFileHeader header;
  if (!reader.read(&header, sizeof header)) return DDF_READ_ERR;
  if (boundedText(header.signature, sizeof header.signature) != DDF_SIGNATURE) return DDF_ID_ERR;
  if (header.version != DDF_FORMAT_VERSION) return DDF_VERSION_ERR;

  ddf.record = allocate<DdfRecord>();
  if (!ddf.record) return DDF_MALLOC_ERR;
  if (!reader.read(ddf.record.get(), sizeof(DdfRecord))) return DDF_READ_ERR;
  for (int i = 0; i < header.n_sections; ++i) {
    if (const int error = readSection(reader, ddf)) return error;
  }
  for (size_t row = 0; row < DDF_SECTIONS; ++row) {
    store(byteAt(ddf.record.get(), ddf__Sections[row].slot), ddf.sections[row].data.get());
  }
  return 0;
}

/// Returns the code to report, having closed the file.
int loadAndCheck(const char *file_name, LoadedDdf &ddf) {
  dof::OwnedFile file;
  if (dof::open(DOF_READONLY, file_name, 1, kPageSize, file) != 0) return DDF_OPEN_ERR;
  if (const int error = readFile(*file, ddf)) return error;
  if (const int error = relocateTexts(ddf)) return error;
  if (const int error = checkReferences(ddf)) return error;
  return checkLayouts(ddf);
}

}  // namespace
}  // namespace vyx::ddf

using namespace vyx;
using namespace vyx::ddf;

int ddf_LoadDDF(int /*options*/, const char *file_name, DdfRecord **ddf) {
  *ddf = nullptr;
  LoadedDdf loaded;
  if (const int error = loadAndCheck(file_name, loaded)) return fail(error, file_name);
  // From here on the record's pointers own the sections.
  for (LoadedDdf::Section &section : loaded.sections) std::ignore = section.data.release();
  *ddf = loaded.record.release();
  return 0;
}
