#pragma once

#include <string>
#include <string_view>

// `s` as a regular expression that matches exactly `s`: the separators the
// oracles are built with include "." and bytes above ASCII.
inline std::string RegexLiteral(std::string_view s) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  std::string out;
  for (const char c : s) {
    if (kSpecial.find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}
