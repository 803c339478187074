// Parses texts against a schema and collects what the module prints.
#pragma once

#include <utility>

#include "testkit/library_test.h"
#include "testkit/schema_builder.h"

namespace vyx::testkit {

constexpr int32_t kMainTf = DDF_MAKE_TF(1, 0);

class ConfigTest : public LibraryTest {
 protected:
  ConfigTest() {
    cfg__LineTerm = 0;
    cfg__DelimSize = 0;
    mpm__LineWidth = 1000;
    mpm__Output = [](const char *line, FILE *) { return printed_ += line, 0; };
    mpm_SetException(MPM_ERROR, [](uint32_t, uint32_t code) {
      const bool is_syntax_record = code == CFG__ERROR_RECORD || code == CFG__ERROR_PTR;
      if (code >> 16 == CFG_REPORTED >> 16 && !is_syntax_record) reports_.push_back(int(code));
      return 0;
    });
    forgetReports();
  }

  /// Chooses a schema whose only type is "main".
  void declare(std::vector<FieldDecl> fields) {
    ddf = SchemaBuilder().entity("main", kMainTf, std::move(fields)).load();
  }

  /// These two replace the model and the reports of the parse before.
  int parseText(const std::string &text, const char *command_line = nullptr) {
    return parse(CFG_FROM_TEXT, text, command_line);
  }

  int parseFile(std::string_view bytes, const char *command_line = nullptr) {
    return parse(0, dir.write("in.cfg", bytes), command_line);
  }

  int parseNamedFile(const std::string &path) { return parse(0, path, nullptr); }

  template <typename Entity>
  const Entity &entity(int32_t tf = kMainTf) const {
    db_ptr found = MDA_NULL_PTR;
    void *image = nullptr;
    if (cfg_GetConfigEntity(model, tf, &found) || mda_LockEntity(0, found, &image)) {
      throw std::runtime_error("no such entity");
    }
    mda_UnlockEntity(0, found);
    return *static_cast<const Entity *>(image);
  }

  std::string written() const {
    EXPECT_EQ(cfg_FormatFile(0, model, dir.path("out.cfg").c_str()), 0);
    return readText(dir.path("out.cfg"));
  }

  /// The writer's reason for refusing the model, which leaves no file behind; empty if it wrote.
  std::string refusal() const {
    const std::string path = dir.path("refused.cfg");
    const int status = cfg_FormatFile(0, model, path.c_str());
    if (status == 0) {
      std::remove(path.c_str());
      return "";
    }
    EXPECT_EQ(status, CFG_NOT_WRITABLE);
    EXPECT_FALSE(ugn_FileExist(0, path.c_str()));
    return takeErrorText();
  }

  /// The statements of written(), without the header "main:" and white space.
  std::string values() const {
    std::string text = written();
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text.starts_with("main:") ? text.substr(5) : text;
  }

  /// The module's messages, without the lines and carets of syntax errors.
  static const std::vector<int> &reports() { return reports_; }
  static const std::string &printed() { return printed_; }

  static void forgetReports() {
    reports_.clear();
    printed_.clear();
  }

  DdfRecord *ddf = nullptr;
  int32_t model = 0;

 private:
  int parse(int options, const std::string &source, const char *command_line) {
    cfg_FreeModel(0, std::exchange(model, 0));
    forgetReports();
    return cfg_ParseFile(options, ddf, source.c_str(), command_line, &model);
  }

  static inline std::vector<int> reports_;
  static inline std::string printed_;
};

}  // namespace vyx::testkit
