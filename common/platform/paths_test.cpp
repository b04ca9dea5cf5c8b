/*
 * Runs tables of cases through the path functions; each row holds the inputs and the expected
 * result, and a failure prints the row's inputs so that it can be told from the others.
 */
#include "common/platform/paths.h"

#include <gtest/gtest.h>

namespace gophertab {
namespace {

TEST(PathsTest, FullPath) {
  struct Case {
    const char* directory;
    const char* name;
    const char* full;
  };
  // The empty name makes FullPath add a '/' after "/a/b", which rebuilding from steps drops again.
  const Case cases[] = {
      {"/a/b", "c", "/a/b/c"},
      {"/a/b", "./c", "/a/b/c"},
      {"/a/b", "../c", "/a/c"},
      {"/a/b", "../../../c", "/c"},  // The root's ".." is the root.
      {"/", "..", "/"},
      {"/a/b", "c//d/", "/a/b/c/d"},
      {"/a/b/", "c", "/a/b/c"},
      {"/a/b", "/x/./y/../z", "/x/z"},  // An absolute name ignores the base.
      {"/a/b", "", "/a/b"},
      {"/a/b", ".", "/a/b"},
      {"/", "", "/"},
      {"//a//b", "c", "/a/b/c"},
      {"/Pub", "ReadMe.TXT", "/Pub/ReadMe.TXT"},  // Letters kept.
      {"/a", "..b/.c", "/a/..b/.c"},              // Only whole steps count.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.full, FullPath(c.directory, c.name))
        << c.directory << " + " << c.name;
  }
}

TEST(PathsTest, DirectoryAndNamePart) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  // Each pair of parts, put together, gives the path again: "a/b/" splits into all of itself and
  // an empty name.
  const Case cases[] = {
      {"/usr/bin/Seekwell", "/usr/bin/", "Seekwell"},
      {"/Seekwell", "/", "Seekwell"},
      {"Seekwell", "", "Seekwell"},
      {"a/b/", "a/b/", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.directory, DirectoryPart(c.path)) << c.path;
    EXPECT_EQ(c.name, NamePart(c.path)) << c.path;
  }
}

TEST(PathsTest, MatchesPattern) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // "*.TXT" matches ".TXT" since '*' may take nothing, but not "TXT", which lacks the dot. On
  // "aXbYcZ" the second '*' of "a*b*c" first stops at 'c', then has to take "YcZ" as 'Z' is left
  // over, and no 'c' remains. The bytes 0xe4 and 0xc4 differ by 32, as an ASCII letter and its
  // capital do, yet must not match.
  const Case cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},  // With or without a dot.
      {"*.*", ".profile", true},
      {"*.*", "", true},
      {"*.TXT", "readme.txt", true},  // Case ignored.
      {"*.txt", "README.TXT", true},
      {"*.TXT", "README.TXT.BAK", false},
      {"*.TXT", "TXT", false},
      {"*.TXT", ".TXT", true},
      {"READ??.TXT", "README.TXT", true},
      {"READ??.TXT", "READ.TXT", false},
      {"?", "", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"**x", "abcx", true},
      {"*x*", "x", true},
      {"abc", "ABC", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"", "", true},
      {"", "a", false},
      {"\xe4*", "\xc4x", false},  // Only ASCII letters fold.
      {"[ab]", "a", false},       // No character classes.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, MatchesPattern(c.pattern, c.name))
        << c.pattern << " on " << c.name;
  }
}

}  // namespace
}  // namespace gophertab
