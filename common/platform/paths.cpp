/*
 * Joins, splits and matches path text without asking the file system, so a ".." drops the step
 * written before it even where that step is a symbolic link.
 */
#include "common/platform/paths.h"

#include <cstddef>
#include <vector>

#include "common/ascii.h"

namespace gophertab {

std::string FullPath(std::string_view directory, std::string_view name) {
  std::string joined;
  if (name.empty() || name.front() != '/') {
    joined.append(directory);
    joined.push_back('/');
  }
  joined.append(name);

  // The steps are views into joined, which must stay unchanged until path is built.
  std::vector<std::string_view> steps;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      // With no step left, ".." is dropped, so "/../a" gives "/a".
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }

  std::string path;
  for (std::string_view step : steps) {
    path.push_back('/');
    path.append(step);
  }
  return path.empty() ? "/" : path;
}

std::string DirectoryPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // The slash is kept, so this and NamePart put together give path again.
  return std::string(path.substr(0, slash + 1));
}

std::string NamePart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy matching with one backtrack point: the last '*' seen takes one
  // more character each time the rest fails to match.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // For "a*c" and "abcc" the star first takes "b"; the pattern then ends with one "c" left, so
      // the star takes "bc" and the last "c" matches.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Anything but stars left over still needs a character: "a?" does not match "a".
  return p == pattern.size();
}

}  // namespace gophertab
