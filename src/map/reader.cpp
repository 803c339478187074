// Reading a mapping file: cutting it into statements, and carrying each out.

#include "map/internal.h"
#include "support/ascii.h"
#include "support/text.h"
#include "ugn/files.h"

namespace vyx::map {
namespace {

/// Cuts a stream into statements without comments.
///
/// With directories allowed, `RAVIRA_TMP = "..." ;` holds a quoted directory: every character
/// between the quotes is its own, but for `""`, which stands for one quote. That form is taken
/// only where the directory needs it; anything else, a directory that merely begins with a quote
/// among them, is read again as plain text, as it always was.
class StatementReader {
 public:
  StatementReader(FILE *stream, bool directories) : stream_(stream), directories_(directories) {
    skipByteOrderMark();
  }

  /// Reads the text before the next ";". False if the stream ends first.
  bool read(Text &statement) {
    statement.clear();
    directory_.clear();
    quoted_ = false;
    for (int c = nextOutsideComments(); c != EOF; c = nextOutsideComments()) {
      if (c == ';') return true;
      if (c == '"' && directories_ && opensDirectory(statement.view()) && readQuoted()) {
        return quoted_ = true;
      }
      statement.append(static_cast<char>(c));
    }
    return false;
  }

  /// The quoted directory of the statement just read, if it had one.
  const Text *quotedDirectory() const { return quoted_ ? &directory_ : nullptr; }

  int line() const { return line_; }

  /// False once memory has run out for what it holds.
  bool ok() const { return ahead_.ok() && directory_.ok(); }

 private:
  static bool opensDirectory(std::string_view text) {
    text = skip(text, kBlanks);
    if (!text.starts_with(kTempVariable)) return false;
    text = skip(text.substr(std::strlen(kTempVariable)), kBlanks);
    return text.starts_with('=') && skip(text.substr(1), kBlanks).empty();
  }

  /// The next character as the stream has it, after any that were put back.
  int get() {
    if (ahead_.empty()) return std::getc(stream_);
    const char c = ahead_.view().back();
    ahead_.truncate(ahead_.size() - 1);
    return static_cast<unsigned char>(c);
  }

  void putBack(std::string_view characters) {
    for (size_t i = characters.size(); i-- > 0;) ahead_.append(characters[i]);
  }

  /// Reads a quoted directory after its opening quote, up to the ";" after it. If it is none, or
  /// needs no quotes, puts back all that it read and gives false.
  bool readQuoted() {
    const int line = line_;
    Text seen;
    for (int c = get(); c != EOF; c = get()) {
      seen.append(static_cast<char>(c));
      if (c == '\n' && line_ < INT32_MAX) ++line_;
      if (c != '"') {
        directory_.append(static_cast<char>(c));
        continue;
      }
      c = get();
      if (c == '"') {
        seen.append('"');
        directory_.append('"');
        continue;
      }
      while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        seen.append(static_cast<char>(c));
        if (c == '\n' && line_ < INT32_MAX) ++line_;
        c = get();
      }
      if (c != EOF) seen.append(static_cast<char>(c));
      // One that holds a NUL is still taken here, for the loader to refuse: read again as plain
      // text, its "#" or "/*" could hide the NUL and what follows in a comment.
      if (c == ';' && needsQuotes(directory_.view())) return true;
      break;
    }
    if (!seen.ok() || !directory_.ok()) ahead_.fail();
    line_ = line;
    directory_.clear();
    putBack(seen.view());
    return false;
  }

  /// Steps over the byte order mark that editors put at the start of a UTF-8 file. Anything else is
  /// put back.
  void skipByteOrderMark() {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    Text seen;
    for (const char expected : kMark) {
      const int c = get();
      if (c == EOF) break;
      seen.append(static_cast<char>(c));
      if (c != static_cast<unsigned char>(expected)) break;
    }
    if (seen.view() != kMark) putBack(seen.view());
  }

  /// Takes the next character if it is the one expected.
  bool take(char expected) {
    const int c = get();
    if (c != expected && c != EOF) ahead_.append(static_cast<char>(c));
    return c == expected;
  }

  int next() {
    int c = get();
    if (c == '\r' && take('\n')) c = '\n';
    if (c == '\n' && line_ < INT32_MAX) ++line_;
    return c;
  }

  int nextOutsideComments() {
    int c = next();
    while (c == '/' && take('*')) {
      do c = next();
      while (c != EOF && !(c == '*' && take('/')));
      if (c != EOF) c = next();
    }
    if (c == '#') {
      while (c != '\n' && c != EOF) c = next();
    }
    return c;
  }

  FILE *stream_;
  bool directories_;
  int line_ = 1;
  Text ahead_;      ///< Characters put back, the next one last.
  Text directory_;  ///< The quoted directory.
  bool quoted_ = false;
};

/// Carries out the statements of one file. Every `rest` below ends at the statement's NUL.
class Loader {
 public:
  Loader(int options, const char *file_name, FILE *stream, MapTableRec *table)
      : options_(options),
        file_name_(file_name),
        stream_(stream),
        table_(table),
        reader_(stream, options & MAP_LOAD_ENV) {}

  int run() {
    Text statement;
    while (true) {
      const bool complete = reader_.read(statement);
      if (!statement.ok() || !reader_.ok()) return fail(MAP_MALLOC_ERR);
      const std::string_view text = skip(statement.view(), kBlanks);
      if (!complete) return text.starts_with('"') || std::ferror(stream_) ? failHere() : 0;
      const Text *directory = reader_.quotedDirectory();
      const int status = directory ? setQuotedDirectory(*directory) : execute(text);
      if (status) return status;
    }
  }

 private:
  int failHere() const { return fail(MAP_FILE_ERR, reader_.line(), file_name_); }

  int setQuotedDirectory(const Text &directory) const {
    // A NUL would silently cut it short.
    if (directory.view().find('\0') != std::string_view::npos) return failHere();
    return ugn_SetEnv(0, kTempVariable, directory.c_str());
  }

  int execute(std::string_view text) const {
    // A NUL would silently cut a name or value short.
    if (text.empty() || text.find('\0') != text.npos) return failHere();

    const bool quoted = text.front() == '"';
    // A parameter whose name does not lead back to it is written by its code.
    const bool named = ascii::isAlpha(text.front()) || ascii::isDigit(text.front());
    if (!quoted && !named) return failHere();
    if (quoted) text.remove_prefix(1);
    const size_t name_end = text.find_first_of(quoted ? "\"" : " \t\n=");
    if (name_end == text.npos) return failHere();

    Text name;
    if (!name.append(text.substr(0, name_end)).ok()) return fail(MAP_MALLOC_ERR);
    const std::string_view rest = text.substr(name_end);
    if (quoted) return defineOrEnable(name.c_str(), rest);
    if (options_ & MAP_LOAD_ENV && name.view() == kTempVariable) return setTempDirectory(rest);
    return setDefault(name.c_str(), rest);
  }

  int defineOrEnable(const char *name, std::string_view rest) const {
    const char *mark = std::strpbrk(rest.data(), "=,");
    const int status = mark && *mark == '='
                           ? map_DefineMappingList(MAP_STRARGS, table_, name, mark + 1)
                           : map_EnableMapping(MAP_STRARGS, table_, name, mark ? mark + 1 : "");
    return status ? failHere() : 0;
  }

  int setDefault(const char *name, std::string_view rest) const {
    int32_t id = 0;
    const char *equals = std::strchr(rest.data(), '=');
    const int naming = ascii::isDigit(*name) ? map__GetStringParameter(MAP_MSGNAME, name, &id)
                                             : vyx_GetMsgDefine(name, &id);
    if (naming != 0 || !equals) return failHere();
    const MapParamDef *parameter = findParameter(id);
    if (!parameter) return fail(MAP_UNDEFINED_PARAM, name);
    if (!isParameterType(parameter->type)) return VYX_MAP_INTERNAL_ERROR(map_LoadMapFile);
    return map__GetStringParameter(parameter->type, equals + 1, parameter->default_addr);
  }

  static int setTempDirectory(std::string_view rest) {
    rest = ascii::trimFront(rest);
    if (rest.starts_with('=')) rest.remove_prefix(1);
    Text directory;
    if (!directory.append(ascii::trim(rest)).ok()) return fail(MAP_MALLOC_ERR);
    return ugn_SetEnv(0, kTempVariable, directory.c_str());
  }

  int options_;
  const char *file_name_;
  FILE *stream_;
  MapTableRec *table_;
  StatementReader reader_;
};

}  // namespace
}  // namespace vyx::map

using namespace vyx;
using namespace vyx::map;

int map_LoadMapFile(int options, const char *file_name, MapTableRec *table) {
  if (!ugn_FileExist(0, file_name)) return fail(MAP_FILE_DOES_NOT_EXIST, file_name);
  const ugn::Stream stream(file_name, "r");
  if (!stream) return fail(MAP_OPEN_ERR, file_name);
  return Loader(options, file_name, stream.get(), table).run();
}

int map_DbgLoadEnv(int /*options*/, const char *file_name, MapTableRec *table) {
  return table ? map_LoadMapFile(MAP_LOAD_ENV, file_name, table) : 0;
}
