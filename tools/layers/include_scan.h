#pragma once
// Finds the #include directives of one C++ source text, as the preprocessor
// would see them: not inside comments, string or character literals.
#include <string>
#include <string_view>
#include <vector>

namespace kx::layers {

struct IncludeDirective {
  int line = 0;          // 1-based line of the '#'
  bool angled = false;   // <...> rather than "..."
  std::string name;      // between the delimiters, as written
};

// Conditional blocks (#if 0) are not evaluated: an include there is checked
// like any other, which errs on the strict side.
std::vector<IncludeDirective> FindIncludes(std::string_view text);

}  // namespace kx::layers
