// The text of a saved model on its way in, read ahead into mda__SMBuf.
//
// Between the values of a record, the cursor stands before the separator of the next one. What
// yields nothing, or false, has met malformed text or the end of the input, and recorded nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <vyx/mda.h>

#include "support/scope.h"
#include "support/text.h"

namespace vyx::mda {

/// Records MDA_FILE_READ_ERR and returns it.
int malformed();

struct FileHeader {
  char ddf_name[sizeof DdfRecord::name];
  int32_t version;
  int32_t release;
};

/// Starts reading a file into an empty buffer.
std::optional<FileHeader> readHeader();

/// Starts from knowing nothing about a file, and forgets what was learnt about it at the end of the
/// scope. What was known of a file before comes back then, since a callback that a restore calls
/// may restore another file meanwhile.
class [[nodiscard]] ScopedInput : NonCopyable {
 public:
  ScopedInput();
  ~ScopedInput();

 private:
  bool crlf_lines_;
  bool met_nul_;
};

enum class Next { kRecord, kEnd, kUnexpectedEnd };

/// Passes over lines up to a record. The input may only end after a trailer.
Next findRecord();

/// Reads from a record's "#" up to its "(", and gives its number. A flag and a variable of the
/// caller's return it sooner than an optional would, whose parts are stored apart and read as one.
[[nodiscard]] bool readRecordHead(Text &type_name, int64_t &number);

/// readRecordHead() of a head as a save writes it, such as "#12 = part(", which lies wholly in the
/// text read ahead: gives the type's name where it lies, which has at least eight characters of
/// that text from its start on and stays there until the cursor passes the record. Otherwise false,
/// with nothing read, and readRecordHead() must be called instead.
[[nodiscard]] bool readSavedRecordHead(std::string_view &type_name, int64_t &number);

/// A type's name followed by "(", as a head that a save writes names the type, of a name of fewer
/// than eight characters, none of them a blank, a control character or a parenthesis.
struct SavedHead {
  uint64_t chars;  ///< The name and the parenthesis, as a word with zeros after them.
  uint64_t mask;   ///< Of the bytes of the name and the parenthesis in a word.
  size_t length;   ///< Of the name.
};

/// readSavedRecordHead() of a head that names the type of a SavedHead: true, as
/// readSavedRecordHead() would give it with that name, or false, with nothing read, for any other
/// head.
[[nodiscard]] bool readSavedRecordHeadOf(const SavedHead &head, int64_t &number);

/// Passes over the values that remain in a record, and the rest of its last line.
[[nodiscard]] bool finishRecord();

/// Passes over a separator and the white space around it. Stays at the end of a record.
[[nodiscard]] bool nextValue();

/// Whether the next value is the blank of an empty array. It stays the next.
bool emptyArrayFollows();

/// Whether the next value is kNullArray. If so it is passed over.
bool readNullArray();

/// Passes over the next value, which must be that blank.
[[nodiscard]] bool readEmptyArray();

/// Each of these reads the value at the cursor.
std::optional<int64_t> readInteger(int64_t lowest, int64_t highest);
[[nodiscard]] bool readReal(double &value);
std::optional<db_ptr> readPointer(int model);
[[nodiscard]] bool readString(Text &text);

// The quick forms of nextValue() followed by a reader, for a value of the usual form that lies
// wholly in the text read ahead. Each either reads exactly what the pair would, or gives false with
// the cursor where it was and nothing recorded, and the pair must be called instead: wherever the
// pair would read more of the file, meet the end of what was read, or fail.

[[nodiscard]] bool readNextInteger(int64_t lowest, int64_t highest, int64_t &value);
[[nodiscard]] bool readNextReal(double &value);
[[nodiscard]] bool readNextPointer(int model, db_ptr &value);

/// readNextReal() of each of up to `count` doubles in a row, stored one after the other from
/// `values` on, for as long as each is a decimal without an exponent, such as 12.5, whose comma or
/// opening parenthesis the cursor stands at. Returns how many it read; the rest are left to
/// readNextReal().
int readNextPlainReals(std::byte *values, int count);

/// Of a string without escapes or CR, shorter than kQuickString, which readString() would collect
/// without allocating. Its characters begin at `first` and end at its closing quote, which lies
/// before the cursor now.
[[nodiscard]] bool readNextString(char *&first, size_t &length);
constexpr size_t kQuickString = 100;

/// finishRecord() of a record whose values have all been read.
[[nodiscard]] bool finishRecordQuickly();

}  // namespace vyx::mda
