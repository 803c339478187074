// Writes a model as configuration text.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/lexer.h"
#include "cfg/literals.h"
#include "cfg/report.h"
#include "ddf/field.h"
#include "mda/entity/lock.h"
#include "mpm/report.h"
#include "support/format.h"
#include "support/vector.h"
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

/// The number of structure elements begun and not yet ended in the entity.
int structure_depth = 0;

/// The entity being written, and the first of its fields whose value the text cannot carry.
db_ptr current_entity = MDA_NULL_PTR;
const char *refused_field = nullptr;

/// Counts the entities of the walk, from 1.
int32_t entity_serial = 0;

/// The type of the entity being written; -1 when cfg__FormatField() is called on its own.
int current_tfi = -1;

/// By the index of a name of the DDF, the serial of the last entity that began a statement of that
/// name. Empty when cfg__FormatField() is called on its own.
std::span<int32_t> statement_entities;

/// The count fields of the entity's own type that the walk over the entity has met outside
/// structures, where the reader notes each count before the arrays that it sizes. A type has fewer
/// than ddf::kCounters of them.
std::array<const DdfField *, ddf::kCounters> counts_met{};
size_t counts_met_size = 0;

void noteWriteError(int error = errno) {
  if (write_error == 0) write_error = error ? error : EIO;
}

/// Writes nothing while no stream is open, when the values are only checked.
template <typename... Args>
void write(const char *format, Args... args) {
  if (cfg__FILE && !print(cfg__FILE, format, args...)) noteWriteError();
}

void writePendingComma() {
  if (std::exchange(cfg__Comma, 0)) write(",");
}

void beginStatement(const char *name) {
  if (cfg__Name) write(";\n");
  cfg__Name = name;
  cfg__Comma = 0;
  write("   %s=", name);
}

/// Whether a double's digits, as the reader converts them, give back the value.
bool readsBackAs(const Text &digits, double value) {
  double read = 0;
  return doubleValue(digits.view(), read) == 0 && read == value &&
         std::signbit(read) == std::signbit(value);
}

/// Sixteen digits where they read back, which is nearly always, and otherwise the 17 that do.
void writeDouble(double value) {
  Text digits;
  appendFormat(digits, "%#.16g", value);
  if (!readsBackAs(digits, value)) {
    digits.clear();
    appendFormat(digits, "%#.17g", value);
  }
  if (!digits.ok()) return noteWriteError(ENOMEM);
  write("%s", digits.c_str());
}

void writeElement(int type, const void *element) {
  writePendingComma();
  switch (type) {
    case DDF_TYPE_INT:
    case DDF_TYPE_COUNT: write("%d", load<int32_t>(element)); break;
    case DDF_TYPE_DOUBLE: writeDouble(load<double>(element)); break;
    case DDF_TYPE_VSTRING:
      if (const auto *text = load<const char *>(element)) write("\"%s\"", text);
      break;
    default: return;
  }
  cfg__Comma = 1;
}

bool isCarried(int type, const void *element) {
  switch (type) {
    case DDF_TYPE_COUNT: return load<int32_t>(element) >= 0;
    case DDF_TYPE_DOUBLE: return std::isfinite(load<double>(element));
    case DDF_TYPE_VSTRING: {
      const auto *text = load<const char *>(element);
      return !text || readsBackQuoted(text);
    }
    default: return true;
  }
}

/// Whether the reader gives a field the values that it has. Those of the types that take none are
/// not written, and so are carried.
bool isCarried(int count, int event, const void *data, const DdfField &field) {
  if (event == DDF_TYPE_UNION) return false;
  if (event == DDF_TYPE_STRUCT) return structure_depth == 0 && ddf::rankOf(field) <= 1;
  if (!takesValues(event) && event != DDF_TYPE_COUNT) return true;
  if (ddf::hasDimensions(field) && ddf::rankOf(field) > 1) return false;
  // The reader gives a member one value at most, and an unsized one none, since it has no block.
  if (structure_depth > 0 && (count > 1 || (count > 0 && ddf::isUnsized(field)))) return false;
  const ptrdiff_t size = ddf::elementSize(field);
  for (int i = 0; i < count; ++i) {
    if (!isCarried(event, byteAt(data, i * size))) return false;
  }
  return true;
}

bool takesAnyValue(int event) {
  return takesValues(event) || event == DDF_TYPE_COUNT || event == DDF_TYPE_STRUCT;
}

/// Whether the reader finds the field of a statement that the writer begins for it. A member is
/// found through its structure. The statement of a field that takes no value must name one of the
/// entity's own fields, or it reads back as an undefined name: a field of a sub-entity is none.
bool isNamedInText(int event, const DdfField &field) {
  if (structure_depth > 0) return true;
  const char *name = ddf::nameOf(*ddf__Current, field);
  if (!readsBackAsName(name)) return false;
  if (takesAnyValue(event) || current_tfi < 0) return true;
  DdfField *found = nullptr;
  return ddf_FindTFIField(current_tfi, name, &found) == 0;
}

/// Whether a field that is no member would begin a second statement of its name in the entity,
/// as the fields of two sub-entities of one type do. The reader would take it for a redeclaration,
/// and give the values of the last to both.
bool repeatsStatement(const DdfField &field) {
  if (structure_depth > 0 || ddf::nameOf(*ddf__Current, field) == cfg__Name) return false;
  const auto index = static_cast<size_t>(field.name_index);
  return index < statement_entities.size() && statement_entities[index] == entity_serial;
}

void noteCount(const DdfField &field) {
  if (current_tfi < 0 || structure_depth > 0 || counts_met_size == counts_met.size()) return;
  const std::span<DdfField> own = ddf::countedFields(*ddf__Current, current_tfi);
  if (&field >= own.data() && &field < own.data() + own.size()) {
    counts_met[counts_met_size++] = &field;
  }
}

/// Whether the reader finds the count of an array that lies in a plain block: it takes the first
/// count field of the entity's own type whose counter the array's first dimension names, which
/// must have come before. A let field, a constant or a count of a sub-entity is none, and the
/// reader would stop filling the entity at the array.
bool findsItsCount(const DdfField &field) {
  if (current_tfi < 0 || structure_depth > 0 || !takesValues(field.type)) return true;
  if (ddf::storageOf(field) != ddf::Storage::kPlainBlock || ddf::isUnsized(field)) return true;
  for (const DdfField *each = ddf::firstField(*ddf__Current, current_tfi);
       each->type != DDF_TYPE_ENDENT; ++each) {
    if (each->type == DDF_TYPE_COUNT && each->dims[0].a == field.dims[0].a) {
      return std::ranges::find(counts_met.begin(), counts_met.begin() + counts_met_size, each) !=
             counts_met.begin() + counts_met_size;
    }
  }
  return false;
}

void noteStatement(const DdfField &field) {
  const auto index = static_cast<size_t>(field.name_index);
  if (structure_depth == 0 && index < statement_entities.size()) {
    statement_entities[index] = entity_serial;
  }
}

void writeField(int count, int event, const void *data, const DdfField &field) {
  const char *name = ddf::nameOf(*ddf__Current, field);
  // Whatever lies within a structure's braces is one of its members, also the fields of a
  // sub-entity there, whose names do not begin with the structure's.
  if (structure_depth == 0 && name != cfg__Name) beginStatement(name);
  if (event == DDF_TYPE_STRUCT) {
    writePendingComma();
    write("{");
    cfg__Struct = name;
    ++structure_depth;
  }
  const ptrdiff_t size = ddf::elementSize(field);
  for (int i = 0; i < count; ++i) writeElement(event, byteAt(data, i * size));
}

void endStructure(const DdfField *end) {
  if (end && end == std::exchange(omitted_end, nullptr)) return;
  write("}");
  cfg__Comma = 1;
  --structure_depth;
}

int writeEntity(db_ptr entity) {
  mda::EntityLock lock(entity);
  if (!lock) return lock.error();
  current_entity = entity;
  ++entity_serial;
  current_tfi = lock.header().tfi;
  const ScopeExit forget_type([] { current_tfi = -1; });
  const char *type_name = mda::modelRecordOf(entity).ddf->ent_names[current_tfi];
  if (!readsBackAsName(type_name)) {
    refused_field = type_name;  // No header could bring the entity back.
    return MDA_STOP;
  }
  write("%s:\n", type_name);
  cfg__Name = cfg__Struct = nullptr;
  cfg__Comma = 0;
  omitted_end = nullptr;
  structure_depth = 0;
  counts_met_size = 0;
  if (const int status = mda_TraverseEntity(0, lock.image(), cfg__FormatField)) return status;
  if (cfg__Name) write(";\n\n");
  return write_error ? UGN_FILE_WRITE_ERROR : lock.release();
}

/// Walks the model as the writing will, without writing, so that a value that the text cannot
/// carry leaves no file behind.
int checkValues(int model) {
  cfg__FILE = nullptr;
  write_error = 0;
  refused_field = nullptr;
  // Any other failure is the writing's to report, once it reaches that entity.
  mda_TraverseModel(0, model, writeEntity);
  if (!refused_field) return 0;
  return fail(CFG_NOT_WRITABLE, static_cast<int32_t>(mda::numberOf(current_entity)), refused_field);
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
    return 0;
  }
  if (!field || event == DDF_TYPE_ENDUNION) return 0;
  if (event == DDF_TYPE_COUNT) noteCount(*field);
  // A statement would read back as one empty element, or as a fault of an array whose count the
  // reader does not find; the reader gives either nothing.
  const bool is_left_out = count == 0 && (ddf::isUnsized(*field) || !findsItsCount(*field));
  // A value would be lost, or a statement that takes none would read back as a fault.
  const bool is_written = !is_left_out && isNamedInText(event, *field) && !repeatsStatement(*field);
  if (!isCarried(count, event, data, *field) || (count > 0 && !findsItsCount(*field)) ||
      (!is_written && !is_left_out && takesAnyValue(event))) {
    refused_field = ddf::nameOf(*ddf__Current, *field);
    return MDA_STOP;
  }
  if (is_left_out && event == DDF_TYPE_STRUCT) omitted_end = ddf::endOf(field);
  if (is_written) {
    noteStatement(*field);
    writeField(count, event, data, *field);
  }
  return 0;
}

int cfg_FormatFile(int /*options*/, int model, const char *file_name) {
  cfg__FILE = nullptr;
  // Number 0 could be made current, but is no model.
  if (!mda::findModel(model)) return fail(MDA_INVALID_MODEL);
  const mda::ScopedModel current(model);
  Vector<int32_t> entities_of_names;
  if (!entities_of_names.resize(static_cast<size_t>(std::max(ddf__Current->n_fld_names, 0)))) {
    return fail(UGN_FILE_WRITE_ERROR, file_name, ENOMEM);
  }
  const ScopedValue begun(statement_entities,
                          std::span(entities_of_names.data(), entities_of_names.size()));
  entity_serial = 0;
  if (const int status = checkValues(model)) return status;

  if (!file_name || !*file_name) return report(CFG_OPEN_ERROR, "");
  ugn::ReplacingStream file(file_name, "w");
  if (!file) return report(CFG_OPEN_ERROR, file_name);
  if (const int status = writeModel(model, file.get(), file_name)) return status;
  return file.close() ? 0 : report(CFG_CLOSE_ERROR, file_name);
}
