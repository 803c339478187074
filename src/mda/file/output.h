// The text of a saved model on its way out: the spelling of values and the layout of lines.
//
// The first write that fails is recorded and left in mda__SMError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vyx/mda.h>

namespace vyx::mda {

void writeHeader(int model, const char *ddf_name, int version, int release);

/// Also sends all that the stream has held back to the file.
void writeTrailer(int model);

void beginRecord(int64_t number, std::string_view type_name);
void endRecord();

/// Each of these writes one value of a record.
void writeInteger(int32_t value);
void writeReal(double value);
/// Writes `count` doubles that lie one after another from `values`, which need not be aligned.
void writeReals(const void *values, ptrdiff_t count);
void writeFloat(float value);
void writeString(std::string_view text);
void writePointer(db_ptr entity);
void writeEmptyArray();
void writeNullMark();

}  // namespace vyx::mda
