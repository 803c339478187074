// The grammar:
//
//   statement = ";" | name ":" | name "=" element { "," element } ";"
//   element   = [ value | "{" [ value ] { "," [ value ] } "}" ]
//
// A function here fails only if the parse must be given up. After any other error it has skipped
// the rest of the statement, whose values up to the error stay.

#include "cfg/lexer.h"
#include "cfg/report.h"

int32_t cfg__IDLine = 0;

namespace vyx::cfg {
namespace {

int skipFaultyStatement(int code) {
  reportSyntax(code);
  return cfg__RecoverError();
}

/// Reads what follows a parameter's "=".
class ValueList {
 public:
  explicit ValueList(const char *name) : name_(name) {}

  int parse() {
    while (!done_) {
      int32_t kind = 0;
      if (const int status = cfg__MatchToken(0, &kind)) return status;
      if (const int status = take(kind)) return status;
    }
    return 0;
  }

 private:
  int take(int kind) {
    switch (kind) {
      case CFG_TK_EOF: return reportUnexpectedEnd();
      case CFG_TK_SEMI: return takeSemicolon();
      case CFG_TK_LBRACE: return takeOpenBrace();
      case CFG_TK_RBRACE: return takeCloseBrace();
      case CFG_TK_COMMA: return takeComma();
      default: return takeValue(kind);
    }
  }

  int takeSemicolon() {
    if (has_elements_ && in_braces_) return reject(CFG_CB_EXP);
    done_ = true;
    return expects_value_ || !has_elements_ ? append(CFG_VAL_EMPTY) : 0;
  }

  int takeOpenBrace() {
    if (!has_braces_ && has_elements_ && !first_is_empty_) return reject(CFG_OB_INVAL);
    if (!expects_value_) return reject(CFG_COP_EXP);
    if (in_braces_) return reject(CFG_CB_EXP);
    in_braces_ = has_braces_ = true;
    return append(CFG_TK_LBRACE);
  }

  int takeCloseBrace() {
    if (!in_braces_) return reject(CFG_CB_INVAL);
    if (const int status = expects_value_ ? append(CFG_VAL_EMPTY) : 0) return status;
    in_braces_ = expects_value_ = false;
    return append(CFG_TK_RBRACE);
  }

  int takeComma() {
    if (!expects_value_) {
      expects_value_ = true;
      return 0;
    }
    if (!has_elements_) first_is_empty_ = true;
    has_elements_ = true;
    return append(CFG_VAL_EMPTY);
  }

  int takeValue(int kind) {
    if (!expects_value_) return reject(CFG_COP_EXP);
    if (has_braces_ && !in_braces_) return reject(CFG_OB_EXP);
    if (!(kind & (CFG_TK_INT | CFG_TK_DOUBLE | CFG_TK_STRING))) return reject(CFG_PVAL_EXP);

    union {
      int32_t integer;
      double real;
      char string[CFG_STRING_SIZE];
    } value;
    if (const int status = cfg__ExtractToken(kind, &value)) {
      done_ = true;
      return status == CFG_MALLOC_ERROR ? status : cfg__RecoverError();
    }
    has_elements_ = true;
    expects_value_ = false;
    return append(kind, &value);
  }

  int append(int kind, const void *value = nullptr) { return cfg__AddNode(0, name_, value, kind); }

  int reject(int code) {
    done_ = true;
    return skipFaultyStatement(code);
  }

  const char *name_;
  bool expects_value_ = true;
  bool has_elements_ = false;  ///< A value, or a comma in place of one. Braces do not count.
  bool first_is_empty_ = false;
  bool has_braces_ = false;
  bool in_braces_ = false;
  bool done_ = false;
};

/// Reads the header or parameter whose name is the current token.
int parseNamedStatement() {
  char name[CFG_NAME_SIZE];
  if (cfg__ExtractToken(CFG_TK_IDENT, name) != 0) return cfg__RecoverError();
  cfg__IDLine = cfg__LineCount;

  int32_t kind = 0;
  if (const int status = cfg__MatchToken(0, &kind)) return status;
  if (kind == CFG_TK_COLON) return cfg__InitSection(0, name);
  return kind == CFG_TK_EQUAL ? ValueList(name).parse() : skipFaultyStatement(CFG_CEQ_EXP);
}

int parseStatement(int first_token) {
  if (first_token == CFG_TK_SEMI) return 0;
  return first_token == CFG_TK_IDENT ? parseNamedStatement() : skipFaultyStatement(CFG_IDEN_EXP);
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx::cfg;

int cfg__ParseBuffer(int /*options*/) {
  if (const int status = inFilePass() ? cfg__InitSection(0, nullptr) : 0) return status;
  for (;;) {
    cfg__LastProcessed = nullptr;
    int32_t kind = 0;
    if (const int status = cfg__MatchToken(0, &kind)) return status;
    if (kind == CFG_TK_EOF) return 0;
    if (const int status = parseStatement(kind)) return status;
  }
}
