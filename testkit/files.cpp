/*
 * Reads and writes whole files as bytes and gives a test its own directory. Paths travel as UTF-8
 * strings and become filesystem paths only at the point of use, through toPath and back through
 * toUtf8.
 */
#include "testkit/files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace vyx::testkit {
namespace {

std::string toUtf8(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

std::filesystem::path toPath(std::string_view utf8) {
  // The char8_t string tells the path that its bytes are UTF-8; plain chars would be taken in the
  // system's own encoding.
  return std::u8string(utf8.begin(), utf8.end());
}

std::string readFile(std::string_view path) {
  std::ifstream file(toPath(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::string readText(std::string_view path) {
  std::string text;
  for (const char c : readFile(path)) {
    // Only the CR directly before an LF goes: "a\r\r\n" becomes "a\r\n".
    if (c == '\n' && text.ends_with('\r')) text.pop_back();
    text += c;
  }
  return text;
}

void writeFile(std::string_view path, std::string_view bytes) {
  std::ofstream file(toPath(path), std::ios::binary);
  // The flush brings a write error out here, as the stream's destructor would hide it.
  if (!(file << bytes << std::flush)) throw std::runtime_error("cannot write " + std::string(path));
}

TempDir::TempDir() {
  std::random_device random;
  std::filesystem::path path;
  do {
    path = std::filesystem::temp_directory_path() / ("vyx-" + std::to_string(random()));
  } while (!std::filesystem::create_directory(path));
  path_ = toUtf8(path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(toPath(path_), ignored);
}

std::string TempDir::path(std::string_view name) const {
  return toUtf8(toPath(path_) / toPath(name));
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  writeFile(path(name), bytes);
  return path(name);
}

}  // namespace vyx::testkit
