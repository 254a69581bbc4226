#include "layers/include_scan.h"

#include <cctype>

namespace kx::layers {
namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::vector<IncludeDirective> Run() {
    // A directive's '#' must be the first token on its line; comments before
    // it do not count as tokens.
    bool lineStart = true;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
        lineStart = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '\\' && Peek(1) == '\n') {
        // A spliced line continues the one before: still no token seen.
        i_ += 2;
        ++line_;
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else if (c == '/' && Peek(1) == '/') {
        SkipLineComment();
      } else if (c == '#' && lineStart) {
        lineStart = false;
        Directive();
      } else {
        lineStart = false;
        Token();
      }
    }
    return std::move(found_);
  }

 private:
  char Peek(std::size_t ahead) const { return i_ + ahead < t_.size() ? t_[i_ + ahead] : '\0'; }

  void SkipBlockComment() {
    i_ += 2;
    while (i_ < t_.size() && !(t_[i_] == '*' && Peek(1) == '/')) {
      if (t_[i_] == '\n') ++line_;
      ++i_;
    }
    if (i_ < t_.size()) i_ += 2;
  }

  // Stops at the newline that ends the comment; a backslash before the
  // newline carries the comment on to the next line, as in the language.
  void SkipLineComment() {
    while (i_ < t_.size() && t_[i_] != '\n') {
      if (t_[i_] == '\\' && Peek(1) == '\n') {
        ++line_;
        ++i_;
      }
      ++i_;
    }
  }

  // An ordinary literal ends at its closing quote or, unterminated, at the
  // end of the line.
  void SkipQuoted(char quote) {
    ++i_;
    while (i_ < t_.size() && t_[i_] != quote && t_[i_] != '\n') {
      if (t_[i_] == '\\' && i_ + 1 < t_.size()) {
        if (t_[i_ + 1] == '\n') ++line_;
        ++i_;
      }
      ++i_;
    }
    if (i_ < t_.size() && t_[i_] == quote) ++i_;
  }

  // R"delim( ... )delim": anything in between, newlines and quotes included.
  void SkipRawString() {
    ++i_;  // the opening quote
    std::size_t open = t_.find('(', i_);
    if (open == std::string_view::npos || open - i_ > 16) {
      SkipQuoted('"');  // not a raw string after all; treat it as ordinary
      return;
    }
    std::string close = ")" + std::string(t_.substr(i_, open - i_)) + "\"";
    std::size_t end = t_.find(close, open + 1);
    std::size_t stop = end == std::string_view::npos ? t_.size() : end + close.size();
    for (; i_ < stop; ++i_)
      if (t_[i_] == '\n') ++line_;
  }

  void SkipSpaceInDirective() {
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '\\' && Peek(1) == '\n') {
        i_ += 2;
        ++line_;
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else {
        break;
      }
    }
  }

  void Directive() {
    int line = line_;
    ++i_;  // '#'
    SkipSpaceInDirective();
    std::size_t start = i_;
    while (i_ < t_.size() && IsIdentChar(t_[i_])) ++i_;
    if (t_.substr(start, i_ - start) != "include") return;  // the rest lexes as tokens
    SkipSpaceInDirective();
    if (i_ >= t_.size() || (t_[i_] != '"' && t_[i_] != '<')) return;  // #include MACRO
    char close = t_[i_] == '"' ? '"' : '>';
    std::size_t nameStart = i_ + 1;
    std::size_t nameEnd = nameStart;
    while (nameEnd < t_.size() && t_[nameEnd] != close && t_[nameEnd] != '\n') ++nameEnd;
    if (nameEnd >= t_.size() || t_[nameEnd] != close) {
      i_ = nameEnd;  // unterminated: the compiler will say so
      return;
    }
    found_.push_back({line, close == '>', std::string(t_.substr(nameStart, nameEnd - nameStart))});
    i_ = nameEnd + 1;
  }

  void Token() {
    char c = t_[i_];
    if (IsIdentStart(c)) {
      std::size_t start = i_;
      while (i_ < t_.size() && IsIdentChar(t_[i_])) ++i_;
      std::string_view word = t_.substr(start, i_ - start);
      char next = i_ < t_.size() ? t_[i_] : '\0';
      if (next == '"') {
        if (word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R")
          SkipRawString();
        else if (word == "L" || word == "u" || word == "U" || word == "u8")
          SkipQuoted('"');
      } else if (next == '\'' && (word == "L" || word == "u" || word == "U" || word == "u8")) {
        SkipQuoted('\'');
      }
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
      // A number, with its digit separators (1'000) that must not open a
      // character literal.
      ++i_;
      while (i_ < t_.size()) {
        char d = t_[i_];
        if ((d == '+' || d == '-') && std::string_view("eEpP").find(t_[i_ - 1]) != std::string_view::npos) {
          ++i_;
        } else if (IsIdentChar(d) || d == '.') {
          ++i_;
        } else if (d == '\'' && IsIdentChar(Peek(1))) {
          i_ += 2;
        } else {
          break;
        }
      }
      return;
    }
    if (c == '"' || c == '\'') {
      SkipQuoted(c);
      return;
    }
    ++i_;
  }

  std::string_view t_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::vector<IncludeDirective> found_;
};

}  // namespace

std::vector<IncludeDirective> FindIncludes(std::string_view text) { return Scanner(text).Run(); }

}  // namespace kx::layers
