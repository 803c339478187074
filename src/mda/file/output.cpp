// Spelling values and laying out lines.

#include "mda/file/output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <vyx/ugn.h>

#include "mda/file/state.h"
#include "mda/store/model.h"
#include "mpm/report.h"
#include "support/format.h"

namespace vyx::mda {
namespace {

constexpr int kWrapColumn = 79;
constexpr std::string_view kNewLine = "\n   ";
constexpr int kIndentedColumn = 4;

constexpr int kDigits = 16;
constexpr int kLowestFixedExponent = -4;

void check(bool written) {
  if (!written && !mda__SMError) mda__SMError = fail(UGN_FILE_WRITE_ERROR, mda__SMName, errno);
}

void send(std::string_view text) {
  check(text.empty() || std::fwrite(text.data(), 1, text.size(), mda__SMFile) == text.size());
}

// A call of the stream costs more than spelling a value, so between header and trailer the text is
// sent in batches. A client's own call of mda__FormatField() reaches the stream at once.

char batch[32768];
size_t batched;
bool batching;

void sendBatch() { send({batch, std::exchange(batched, 0)}); }

void put(std::string_view text) {
  if (text.size() > sizeof batch - batched) sendBatch();
  if (!batching || text.size() > sizeof batch) return send(text);
  batched += text.copy(batch + batched, text.size());
}

// Short texts are put together in mda__SMBuf.

char *bufferEnd() { return mda__SMBuf + MDA_SM_WRITE_BUF_SIZE; }
std::string_view assembled() { return {mda__SMBuf, mda__SMBufPtr}; }

void add(std::string_view text) { mda__SMBufPtr += text.copy(mda__SMBufPtr, text.size()); }

void addInteger(int64_t value) {
  mda__SMBufPtr = std::to_chars(mda__SMBufPtr, bufferEnd(), value).ptr;
}

/// Whether a number written in scientific form reads back as the value that it was written for.
/// The largest double rounds to just beyond the range, and the reader takes that for it.
bool readsBack(std::string_view text, double magnitude, bool single) {
  double read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error == std::errc::result_out_of_range) {
    return magnitude == std::numeric_limits<double>::max();
  }
  return single ? static_cast<float>(read) == static_cast<float>(magnitude) : read == magnitude;
}

/// As "%#.16g" does, less the zeros that end a fraction without an exponent, but for its first.
/// A value that 16 digits do not bring back gets 17, which always do; a float's value needs only
/// to come back as that float.
void addReal(double value, bool single) {
  if (std::signbit(value)) add("-");
  if (!std::isfinite(value)) return add(std::isnan(value) ? "nan" : "inf");

  char text[32];  // "d.dddddddddddddddde+xxx"
  int digits = kDigits;
  char *end = std::to_chars(text, std::end(text), std::fabs(value), std::chars_format::scientific,
                            digits - 1)
                  .ptr;
  if (!readsBack({text, end}, std::fabs(value), single)) {
    digits = kDigits + 1;
    end = std::to_chars(text, std::end(text), std::fabs(value), std::chars_format::scientific,
                        digits - 1)
              .ptr;
  }
  const char *const sign = text + digits + 2;
  int exponent = 0;
  std::from_chars(*sign == '+' ? sign + 1 : sign, end, exponent);
  if (exponent < kLowestFixedExponent || exponent >= digits) return add({text, end});

  text[1] = text[0];
  const std::string_view fraction_digits(text + 1, digits);
  const size_t whole = std::max(exponent + 1, 0);
  const size_t significant = std::max(fraction_digits.find_last_not_of('0') + 1, whole + 1);
  if (exponent < 0) {
    add(std::string_view("0.000").substr(0, 1 - exponent));
  } else {
    add(fraction_digits.substr(0, whole));
    add(".");
  }
  add(fraction_digits.substr(whole, significant - whole));
}

void beginValue() {
  mda__SMBufPtr = mda__SMBuf;
  if (mda__SMNumFields > 0) add(",");
  if (mda__SMNumFields < INT32_MAX) ++mda__SMNumFields;
}

void endValue() {
  std::string_view text = assembled();
  const auto length = static_cast<int>(text.size());
  if (mda__SMCurCol < kWrapColumn - length) {
    mda__SMCurCol += length;
  } else {
    if (text.starts_with(',')) {
      put(",");
      text.remove_prefix(1);
    }
    put(kNewLine);
    mda__SMCurCol = kIndentedColumn + length;
  }
  put(text);
}

void setColumn(size_t column) {
  mda__SMCurCol = static_cast<int32_t>(std::min<size_t>(column, INT32_MAX));
}

}  // namespace

void writeHeader(int model, const char *ddf_name, int version, int release) {
  check(print(mda__SMFile, "BEGIN_MODEL %d %s %d %d\n", model, ddf_name, version, release));
  batching = true;
}

void writeTrailer(int model) {
  sendBatch();
  batching = false;
  check(print(mda__SMFile, "END_MODEL %d\n", model) && std::fflush(mda__SMFile) == 0);
}

void beginRecord(int64_t number, std::string_view type_name) {
  mda__SMBufPtr = mda__SMBuf;
  add("#");
  addInteger(number);
  add(" = ");
  put(assembled());
  put(type_name);
  put("(");
  setColumn(assembled().size() + type_name.size() + 2);
  mda__SMNumFields = 0;
}

void endRecord() { put(");\n"); }

void writeInteger(int32_t value) {
  beginValue();
  addInteger(value);
  endValue();
}

void writeReal(double value) {
  beginValue();
  addReal(value, false);
  endValue();
}

void writeFloat(float value) {
  beginValue();
  addReal(value, true);
  endValue();
}

void writeString(std::string_view text) {
  beginValue();
  add(kNewLine);
  add("\"");
  put(assembled());

  size_t written = 0;
  size_t escapes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\') continue;
    put(text.substr(written, i - written));
    put("\\");
    written = i;
    ++escapes;
  }
  put(text.substr(written));
  put("\"");
  setColumn(kIndentedColumn + text.size() + escapes + 1);
}

void writePointer(db_ptr entity) {
  beginValue();
  if (entity == MDA_NULL_PTR) {
    add("NULL");
  } else {
    addInteger(modelOf(entity));
    add(":");
    addInteger(numberOf(entity));
  }
  endValue();
}

void writeEmptyArray() {
  beginValue();
  add(" ");
  endValue();
}

void writeNullMark() {
  beginValue();
  add(kNullArray);
  endValue();
}

}  // namespace vyx::mda
