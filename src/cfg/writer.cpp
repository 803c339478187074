// Writes a model as configuration text.

#include <cerrno>

#include <vyx/mda.h>

#include "cfg/report.h"
#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mpm/report.h"
#include "support/format.h"
#include "ugn/files.h"

FILE *cfg__FILE = nullptr;
const char *cfg__Name = nullptr;
const char *cfg__Struct = nullptr;
int32_t cfg__Comma = 0;

namespace vyx::cfg {
namespace {

/// The errno of the first write that failed, or 0.
int write_error = 0;

/// The end record of the empty array of structures that is being left out, or null.
const DdfField *omitted_end = nullptr;

void noteWriteError() {
  if (write_error == 0) write_error = errno ? errno : EIO;
}

template <typename... Args>
void write(const char *format, Args... args) {
  if (!print(cfg__FILE, format, args...)) noteWriteError();
}

void writePendingComma() {
  if (std::exchange(cfg__Comma, 0)) write(",");
}

bool isMemberOfLastStructure(std::string_view name) {
  return cfg__Struct && name.starts_with(cfg__Struct) &&
         name.substr(std::strlen(cfg__Struct)).starts_with('.');
}

void beginStatement(const char *name) {
  if (cfg__Name) write(";\n");
  cfg__Name = name;
  cfg__Comma = 0;
  write("   %s=", name);
}

void writeElement(int type, const void *element) {
  writePendingComma();
  switch (type) {
    case DDF_TYPE_INT:
    case DDF_TYPE_COUNT: write("%d", load<int32_t>(element)); break;
    case DDF_TYPE_DOUBLE: write("%#.16g", load<double>(element)); break;
    case DDF_TYPE_VSTRING:
      if (const auto *text = load<const char *>(element)) write("\"%s\"", text);
      break;
    default: return;
  }
  cfg__Comma = 1;
}

void writeField(int count, int event, const void *data, const DdfField &field) {
  const char *name = ddf::nameOf(*ddf__Current, field);
  if (name != cfg__Name && !isMemberOfLastStructure(name)) beginStatement(name);
  if (event == DDF_TYPE_STRUCT) {
    writePendingComma();
    write("{");
    cfg__Struct = name;
  }
  const ptrdiff_t size = ddf::elementSize(field);
  for (int i = 0; i < count; ++i) writeElement(event, byteAt(data, i * size));
}

void endStructure(const DdfField *end) {
  if (end && end == std::exchange(omitted_end, nullptr)) return;
  write("}");
  cfg__Comma = 1;
}

int writeEntity(db_ptr entity) {
  mda::EntityLock lock(entity);
  if (!lock) return lock.error();
  write("%s:\n", mda::modelRecordOf(entity).ddf->ent_names[lock.header().tfi]);
  cfg__Name = cfg__Struct = nullptr;
  cfg__Comma = 0;
  if (const int status = mda_TraverseEntity(0, lock.image(), cfg__FormatField)) return status;
  if (cfg__Name) write(";\n\n");
  return write_error ? UGN_FILE_WRITE_ERROR : lock.release();
}

int writeModel(int model, FILE *file, const char *file_name) {
  const ScopedValue stream(cfg__FILE, file);
  write_error = 0;
  const int status = mda_TraverseModel(0, model, writeEntity);
  if (std::fflush(file) != 0) noteWriteError();
  return write_error ? fail(UGN_FILE_WRITE_ERROR, file_name, write_error) : status;
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx;
using namespace vyx::cfg;

int cfg__FormatField(void * /*image*/, int count, int event, void *data, DdfField *field) {
  if (event == DDF_TYPE_ENDSTRUCT) {
    endStructure(field);
  } else if (field && count == 0 && ddf::isUnsized(*field)) {
    // A statement would read back as one empty element.
    if (event == DDF_TYPE_STRUCT) omitted_end = ddf::endOf(field);
  } else if (field && event != DDF_TYPE_ENDUNION) {
    writeField(count, event, data, *field);
  }
  return 0;
}

int cfg_FormatFile(int /*options*/, int model, const char *file_name) {
  cfg__FILE = nullptr;
  // Number 0 could be made current, but is no model.
  if (!mda::findModel(model)) return fail(MDA_INVALID_MODEL);
  const mda::ScopedModel current(model);

  ugn::Stream file(file_name, "w");
  if (!file) return report(CFG_OPEN_ERROR, file_name);
  if (const int status = writeModel(model, file.get(), file_name)) return status;
  return file.close() ? 0 : report(CFG_CLOSE_ERROR, file_name);
}
