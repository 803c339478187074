// The charmaps of the C library's locale sources: mappings that another program wrote.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vyx::testkit {

/// One mapping of a charmap: the code points `first` to `last` and the bytes of `first`. In a
/// range of several, the bytes of the others count up in the last byte.
struct CharmapLine {
  char32_t first = 0, last = 0;
  std::string bytes;
};

/// The mappings of a charmap in /usr/share/i18n/charmaps; empty without the file.
inline std::vector<CharmapLine> readCharmap(const std::string &name) {
  std::vector<CharmapLine> lines;
  std::string command = "gzip -dc /usr/share/i18n/charmaps/";
  command += name;
  command += " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char text[512];
  while (std::fgets(text, sizeof text, pipe)) {
    if (std::strncmp(text, "END CHARMAP", 11) == 0) break;  // The widths follow.
    unsigned first = 0, last = 0, byte = 0;
    int used = 0;
    if (std::sscanf(text, "<U%x>%n", &first, &used) != 1 || used == 0) continue;
    const char *at = text + used;
    last = first;
    if (std::sscanf(at, "..<U%x>%n", &last, &used) == 1) at += used;
    CharmapLine line{first, last, ""};
    while (*at == ' ' || *at == '\t') ++at;
    while (std::sscanf(at, "/x%2x%n", &byte, &used) == 1) {
      line.bytes += static_cast<char>(byte);
      at += used;
    }
    if (!line.bytes.empty()) lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

}  // namespace vyx::testkit
