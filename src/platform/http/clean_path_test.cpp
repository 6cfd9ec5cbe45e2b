/*
 * Checks cleanPath against a table, then the request-path, dirName and baseName helpers on a few
 * cases each.
 */
#include "platform/http/clean_path.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

TEST(CleanPathTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b", "a/b"},
      {"a//b", "a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/a/b/", "/a/b"},
      {"abc/def/../..", "."},
  };
  // The input is attached to each failure so the wrong row can be identified.
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(CleanPathTest, RequestPathKeepsTrailingSlash) {
  EXPECT_EQ(canonicalRequestPath("/a/b/"), "/a/b/");
  EXPECT_EQ(canonicalRequestPath("a"), "/a");
  // ".." cancels "a", leaving the root, which gets no second slash.
  EXPECT_EQ(canonicalRequestPath("/a/../"), "/");
  EXPECT_EQ(canonicalRequestPath(""), "/");
}

// "/x.db" shows that the root stays "/" rather than becoming ".".
TEST(CleanPathTest, DirAndBase) {
  EXPECT_EQ(dirName("quarn-master-data/quarn.db"), "quarn-master-data");
  EXPECT_EQ(dirName("x.db"), ".");
  EXPECT_EQ(dirName("/var/lib/x/master.db"), "/var/lib/x");
  EXPECT_EQ(dirName("/x.db"), "/");
  EXPECT_EQ(baseName("/a/b/"), "b");
  EXPECT_EQ(baseName("/"), "/");
}

}  // namespace
}  // namespace quarn::http
