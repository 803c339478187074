// Recognising an exchange format from the head of a file and its leading tokens.

#include <cerrno>

#include <vyx/core.h>
#include <vyx/filetype.h>
#include <vyx/ugn.h>

#include "mpm/report.h"
#include "platform/platform.h"
#include "support/ascii.h"
#include "support/scan.h"
#include "support/text.h"
#include "vyx/token_reader.h"

namespace vyx {
namespace {

constexpr size_t kHeadSize = 160;

/// How far a file without a size is read beyond its head: far past the leading tokens of every
/// format, and soon read.
constexpr int64_t kUnsizedReach = int64_t{1} << 20;

constexpr int kIgesColumns = 80;
constexpr size_t kIgesSectionColumn = 73;

// A pass examines one token, or two that may belong together. They are counted from 1.
constexpr int kAcisBinaryPass = 1;
constexpr int kLastHeaderPass = 4;
constexpr int kAcisTextPass = 5;
constexpr int kLastIgesPass = 20;
constexpr int kLastVdafsPass = 100;

/// Two consecutive tokens that identify a format.
struct TokenPair {
  std::string_view first;
  std::string_view second;
  int type;
};

constexpr TokenPair kTokenPairs[] = {
    {"0", "SECTION", VYX_FT_DXF_ASCII},
    {"AutoCAD", "Binary", VYX_FT_DXF_BINARY},
};

const TokenPair *findPair(std::string_view first) {
  const auto *pair = std::ranges::find(kTokenPairs, first, &TokenPair::first);
  return pair == std::end(kTokenPairs) ? nullptr : pair;
}

/// What the caller gets. The default is a file of no known format.
struct Detection {
  int status = 0;
  int type = VYX_FT_UNKNOWN;
  void *info = nullptr;
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool isIges(int type) {
  return type == VYX_FT_IGES || type == VYX_FT_IGES_COMPRESSED || type == VYX_FT_IGES_BINARY;
}

/// The form of IGES that the section letter and sequence number of the first line suggest, if any.
int typeByColumns(std::string_view head) {
  const auto at = [&](size_t column) { return column <= head.size() ? head[column - 1] : '\0'; };
  switch (ascii::toUpper(at(kIgesSectionColumn))) {
    case 'S':
    case 'G': {
      const bool padded = at(74) == '0' || at(74) == ' ';
      const bool numbered = at(80) == '1' || at(80) == '2' || at(79) == '1';
      return (padded && numbered) || at(74) == '\n' ? VYX_FT_IGES : VYX_FT_UNKNOWN;
    }
    case 'C': {
      const bool in_acis = at(72) == 'A' && at(74) == 'I' && at(75) == 'S';
      return in_acis ? VYX_FT_UNKNOWN : VYX_FT_IGES_COMPRESSED;
    }
    case 'B': return contains(head, "ACIS") ? VYX_FT_UNKNOWN : VYX_FT_IGES_BINARY;
    default: return VYX_FT_UNKNOWN;
  }
}

/// The first of the four integers with which an ACIS text begins; nothing if there are fewer.
std::optional<int32_t> acisVersion(std::string_view head) {
  const auto version = scanInt32(head);
  return scanInt32(head) && scanInt32(head) && scanInt32(head) ? version : std::nullopt;
}

/// The columns and a leading "HEADER" give only a guess, which a signature found soon overrules.
int findType(std::string_view head, TokenReader &reader) {
  int guess = typeByColumns(head);
  for (int64_t pass = 1;; ++pass) {
    auto token = reader.nextToken();
    if (!token) return guess;
    if (*token == "ISO-10303-21;") return VYX_FT_STEP;
    if (guess == VYX_FT_UNKNOWN && contains(*token, "VDAFS")) return VYX_FT_VDAFS;
    if (pass <= kLastHeaderPass && guess != VYX_FT_IGES &&
        (*token == "HEADER" || *token == "header")) {
      guess = VYX_FT_VDAFS;
    }
    if (pass > kLastVdafsPass && guess == VYX_FT_VDAFS) return guess;
    if (*token == "BEGIN_MODEL") return VYX_FT_MODEL;

    // A token that fails to complete a pair may begin one itself, as the group code "0" does after
    // a comment whose text ends in "0" tokens.
    bool first_token = pass == 1;
    for (const TokenPair *pair = findPair(*token); pair; pair = findPair(*token)) {
      token = reader.nextToken();
      if (!token) return VYX_FT_UNKNOWN;
      if (*token == pair->second) return pair->type;
      first_token = false;
    }
    // A DWG file begins with its version text; a DXF file holds the same text as a header value.
    if (first_token && token->starts_with("AC10")) return VYX_FT_DWG;
    if (pass == kAcisTextPass && guess == VYX_FT_UNKNOWN && acisVersion(head)) {
      return VYX_FT_ACIS_TEXT;
    }
    if (pass == kAcisBinaryPass && token->starts_with("ACIS") && reader.comesNext("BinaryFile")) {
      return VYX_FT_ACIS_BINARY;
    }
    if (pass == kLastIgesPass && isIges(guess)) return guess;
  }
}

/// The first unprintable byte from offset `start` on, with the control characters that follow it.
/// It may begin at the last byte of a full head, but never runs on into it.
std::string_view findDelimiter(std::string_view head, size_t start) {
  size_t begin = std::min(start, head.size());
  while (begin < head.size() && ascii::isPrint(head[begin])) ++begin;
  if (begin == head.size()) return {};

  const auto isControl = [](unsigned char c) { return c < 0x80 && !ascii::isPrint(c); };
  const size_t limit = std::min(head.size(), kHeadSize - 1);
  size_t end = begin + 1;
  while (end < limit && isControl(head[end])) ++end;
  return head.substr(begin, end - begin);
}

Detection outOfMemory() {
  mpm__SetError(0, VYX_EXC_MEMORY, MPM_FATAL);
  return {.status = VYX_EXC_MEMORY};
}

/// A type with a copy of its record.
template <typename Info>
Detection withInfo(int type, const Info &info) {
  auto copy = allocate<Info>();
  if (!copy) return outOfMemory();
  *copy = info;
  return {.type = type, .info = copy.release()};
}

Detection describeIges(std::string_view head) {
  const std::string_view found = findDelimiter(head, kIgesSectionColumn);
  auto delimiter = found.empty() ? nullptr : duplicate(found);
  auto info = allocate<VyxIgesFileInfo>();
  if (!info || (!delimiter && !found.empty())) return outOfMemory();

  const auto length = static_cast<int32_t>(found.size());
  *info = {delimiter.release(), kIgesColumns + length, length};
  return {.type = VYX_FT_IGES, .info = info.release()};
}

Detection describeVdafs(std::string_view head) {
  const std::string_view delimiter = findDelimiter(head, 0);
  VyxVdafsFileInfo info = {};
  delimiter.copy(info.delimiter, sizeof info.delimiter);
  info.delimiter_length = static_cast<int32_t>(delimiter.size());
  return withInfo(VYX_FT_VDAFS, info);
}

Detection describeStep(TokenReader &reader) {
  VyxStepFileInfo info = {};
  bool in_list = false;
  while (info.schema_count < VYX_MAX_SCHEMAS) {
    const auto token = reader.nextToken();
    if (!token) return {};
    if (contains(*token, "ENDSEC") || (*token == ";" && info.schema_count > 0)) break;
    if (in_list) {
      copyText(info.schemas[info.schema_count++], *token);
    } else {
      in_list = *token == "FILE_SCHEMA";
    }
  }
  return withInfo(VYX_FT_STEP, info);
}

/// Reads a token as a number, 0 if it is none. False at the end of the input.
bool readNumber(TokenReader &reader, int32_t &number) {
  auto token = reader.nextToken();
  if (token) number = scanInt32(*token).value_or(0);
  return token.has_value();
}

Detection describeModel(TokenReader &reader) {
  VyxModelFileInfo info = {};
  if (!readNumber(reader, info.model)) return {};
  const auto name = reader.nextToken();
  if (!name) return {};
  copyText(info.ddf_name, *name);
  if (!readNumber(reader, info.version) || !readNumber(reader, info.release)) return {};
  return withInfo(VYX_FT_MODEL, info);
}

Detection examine(int descriptor, const char *path) {
  // A file is read no further than the size that it had when it was opened, so that one that grows
  // as fast as it is read ends the detection too. A device or a pipe has no size and may never end,
  // as an endless source of zeros does; it is read as far as the head and kUnsizedReach beyond it.
  const int64_t opened_size = platform::fileSize(descriptor);
  char bytes[kHeadSize];
  const int64_t size = platform::read(descriptor, bytes, sizeof bytes);
  if (size < 0) return {.status = fail(VYX_READ_ERROR, path)};

  const std::string_view head(bytes, size);
  TokenReader reader(head, descriptor, path,
                     opened_size > 0 ? std::max<int64_t>(opened_size - size, 0) : kUnsizedReach);
  switch (const int type = findType(head, reader)) {
    case VYX_FT_ACIS_TEXT: return withInfo(type, VyxVersionFileInfo{acisVersion(head).value_or(0)});
    case VYX_FT_DXF_ASCII:
    case VYX_FT_DXF_BINARY:
    case VYX_FT_DWG: return withInfo(type, VyxVersionFileInfo{});
    case VYX_FT_IGES: return describeIges(head);
    case VYX_FT_MODEL: return describeModel(reader);
    case VYX_FT_STEP: return describeStep(reader);
    case VYX_FT_VDAFS: return describeVdafs(head);
    default: return {.type = type};
  }
}

Detection detect(const char *path) {
  if (!path || !*path) return {.status = fail(VYX_BAD_FILENAME)};
  errno = 0;
  const int descriptor = ugn_Open(path, platform::kOpenReadOnly | platform::kOpenBinary);
  if (descriptor < 0) {
    return {.status = fail(errno == ENOENT ? VYX_NOT_FOUND : VYX_OPEN_ERROR, path)};
  }

  Detection detection = examine(descriptor, path);
  if (!platform::closeFile(descriptor)) detection.status = fail(VYX_CLOSE_ERROR, path);
  return detection;
}

}  // namespace
}  // namespace vyx

using namespace vyx;

int vyx_GetFileType(int /*options*/, const char *path, int32_t *type, void **info) {
  const Detection detection = detect(path);
  *type = detection.type;
  *info = detection.info;
  if (detection.type == VYX_FT_UNKNOWN) warn(VYX_UNKNOWN_FILETYPE, path);
  return detection.status;
}
