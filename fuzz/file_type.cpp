// File-type detection. Any bytes give a type, and the record that goes with it.

#include <cstring>

#include "fuzz/harness.h"

namespace vyx::fuzz {
namespace {

template <size_t N>
bool isTerminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N);
}

void checkIges(const VyxIgesFileInfo &info, std::string_view input) {
  REQUIRE(info.record_length == 80 + info.delimiter_length);
  REQUIRE((info.delimiter != nullptr) == (info.delimiter_length > 0));
  // With no delimiter the view is empty and find() gives 0, so this holds. Two delimiter bytes
  // make record_length 82.
  REQUIRE(input.find(std::string_view(info.delimiter, info.delimiter_length)) != input.npos);
  // The delimiter is a separate allocation, so it goes before exercise() frees the info that
  // points to it.
  vyx_Free(0, info.delimiter);
}

void checkStep(const VyxStepFileInfo &info) {
  REQUIRE(info.schema_count >= 0 && info.schema_count <= VYX_MAX_SCHEMAS);
  // Slots past schema_count are checked too, so the unused ones must also hold a terminator.
  for (const auto &name : info.schemas) REQUIRE(isTerminated(name));
}

}  // namespace

void exercise(std::string_view input) {
  int32_t type = -1;
  void *info = nullptr;
  REQUIRE(vyx_GetFileType(0, inputFile(input).c_str(), &type, &info) == 0);
  // Unrecognised bytes count as success: the call returns 0 while mpm__LastError holds
  // VYX_UNKNOWN_FILETYPE.
  REQUIRE(mpm__LastError == (type == VYX_FT_UNKNOWN ? VYX_UNKNOWN_FILETYPE : 0));
  switch (type) {
    case VYX_FT_IGES: checkIges(*static_cast<VyxIgesFileInfo *>(info), input); break;
    case VYX_FT_STEP: checkStep(*static_cast<VyxStepFileInfo *>(info)); break;
    case VYX_FT_MODEL:
      REQUIRE(isTerminated(static_cast<VyxModelFileInfo *>(info)->ddf_name));
      break;
    case VYX_FT_ACIS_TEXT:
    case VYX_FT_DXF_ASCII:
    case VYX_FT_DXF_BINARY:
    case VYX_FT_DWG:
    case VYX_FT_VDAFS: REQUIRE(info); break;
    default: REQUIRE(!info);
  }
  vyx_Free(0, info);
}

}  // namespace vyx::fuzz
