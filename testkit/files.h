// Files for tests, named in UTF-8 on both systems.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vyx::testkit {

constexpr char kSeparator = std::filesystem::path::preferred_separator;

std::filesystem::path toPath(std::string_view utf8);

/// The bytes of a file; empty if there is none.
std::string readFile(std::string_view path);

/// The text of a file, with CR LF turned into LF.
std::string readText(std::string_view path);

void writeFile(std::string_view path, std::string_view bytes);

/// A new directory that is removed, with all that it holds, at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string path(std::string_view name) const;

  /// Writes a file in the directory and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace vyx::testkit
