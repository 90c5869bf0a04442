// A command line's "--name[=value]" options as a table: each with its value
// name (none for a flag), what it sets and its help line. Shared by karov
// and karov-board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

template <typename Options>
struct OptionSpec {
  const char* name;
  const char* value_name;  // nullptr for a flag
  bool (*apply)(Options&, std::string_view value, std::string* error);
  const char* help;
};

// Applies one "--name[=value]" argument from `table`; false with `*error`
// set for an unknown option or a value where none belongs (or none given).
template <typename Options, size_t N>
bool apply_table_option(const OptionSpec<Options> (&table)[N], Options& o, std::string_view arg,
                        std::string* error) {
  std::string_view body = arg.substr(2);
  const size_t eq = body.find('=');
  std::string_view name = body.substr(0, eq);
  for (const OptionSpec<Options>& spec : table) {
    if (name != spec.name) continue;
    if (spec.value_name == nullptr && eq != std::string_view::npos) {
      *error = "--" + std::string(name) + " takes no value";
      return false;
    }
    if (spec.value_name != nullptr && eq == std::string_view::npos) {
      *error = "--" + std::string(name) + " needs =" + spec.value_name;
      return false;
    }
    return spec.apply(o, eq == std::string_view::npos ? std::string_view() : body.substr(eq + 1),
                      error);
  }
  *error = "unknown option --" + std::string(name);
  return false;
}

// One line of a usage text: `left` padded so that the help texts line up.
inline std::string help_line(std::string left, const char* help) {
  constexpr size_t kHelpColumn = 32;
  left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
  return left + help + "\n";
}

// The usage lines of every option of `table`.
template <typename Options, size_t N>
std::string table_help(const OptionSpec<Options> (&table)[N]) {
  std::string text;
  for (const OptionSpec<Options>& spec : table) {
    std::string left = std::string("  --") + spec.name;
    if (spec.value_name != nullptr) left += std::string("=") + spec.value_name;
    text += help_line(left, spec.help);
  }
  return text;
}

}  // namespace host
