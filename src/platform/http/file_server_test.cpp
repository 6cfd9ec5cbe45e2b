/*
 * Drives fileServer over a three-file tree. A helper builds a GET request from a target and an
 * optional Range header. The tests check types, redirects, misses and range forms, and test
 * detectContentType on its own.
 */
#include "platform/http/file_server.h"

#include <gtest/gtest.h>

namespace quarn::http {
namespace {

class FileServerTest : public ::testing::Test {
 protected:
  // The tree stores views of string literals, which live for the whole program.
  FileServerTest() {
    tree.files["index.html"] = "<!DOCTYPE html><title>t</title>";
    tree.files["app.js"] = "0123456789";
    tree.files["style.css"] = "body{}";
    server = fileServer(&tree);
  }

  Response get(const std::string& target, const std::string& range = "") {
    Request r;
    r.method = "GET";
    // splitTarget removes the query. path is the raw path unchanged, so these tests involve no
    // decoding.
    splitTarget(target, &r.rawPath, &r.rawQuery);
    r.path = r.rawPath;
    if (!range.empty()) r.headers.set("Range", range);
    Response w;
    server(r, w);
    return w;
  }

  FileTree tree;
  Handler server;
};

// "/" is served from index.html and typed by its extension. Every answer advertises ranges, and
// none carries a modification time.
TEST_F(FileServerTest, ServesFilesWithTypes) {
  struct Case {
    const char* path;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!DOCTYPE html><title>t</title>"},
      {"/app.js", "text/javascript; charset=utf-8", "0123456789"},
      {"/style.css", "text/css; charset=utf-8", "body{}"},
  };
  for (const auto& c : cases) {
    Response w = get(c.path);
    EXPECT_EQ(w.status, 200) << c.path;
    EXPECT_EQ(w.headers.get("Content-Type"), c.type) << c.path;
    EXPECT_EQ(w.body, c.body) << c.path;
    EXPECT_EQ(w.headers.get("Accept-Ranges"), "bytes");
    EXPECT_FALSE(w.headers.has("Last-Modified"));
  }
}

// Neither "/api/admin/login" nor "/a/b.js" is a file or a directory prefix, so both miss without
// an index lookup.
TEST_F(FileServerTest, RedirectsAndMisses) {
  Response index = get("/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.headers.get("Location"), "./");

  Response slash = get("/app.js/");
  EXPECT_EQ(slash.status, 301);
  EXPECT_EQ(slash.headers.get("Location"), "../app.js");

  for (const char* path : {"/missing", "/api/admin/login", "/a/b.js"}) {
    Response w = get(path);
    EXPECT_EQ(w.status, 404) << path;
    EXPECT_EQ(w.body, "404 page not found\n");
  }
}

TEST_F(FileServerTest, ByteRanges) {
  struct Case {
    const char* range;
    int status;
    const char* body;
    const char* contentRange;
  } cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=20-30", 416, "invalid range: failed to overlap\n", "bytes */10"},
      {"bytes=3-1", 416, "invalid range\n", ""},
      {"items=0-1", 416, "invalid range\n", ""},
      {"bytes=0-9,0-9", 200, "0123456789", ""},  // more than the whole file: ignored
  };
  for (const auto& c : cases) {
    Response w = get("/app.js", c.range);
    EXPECT_EQ(w.status, c.status) << c.range;
    EXPECT_EQ(w.body, c.body) << c.range;
    EXPECT_EQ(w.headers.get("Content-Range"), c.contentRange) << c.range;
  }
}

// The boundary is random, so the test reads it back from Content-Type and then compares the whole
// multipart body exactly.
TEST_F(FileServerTest, MultipleRangesComeAsMultipart) {
  Response w = get("/app.js", "bytes=0-1,5-6");
  EXPECT_EQ(w.status, 206);
  std::string type = w.headers.get("Content-Type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u);
  std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(w.body, "--" + boundary +
                        "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/javascript; "
                        "charset=utf-8\r\n\r\n01\r\n--" +
                        boundary +
                        "\r\nContent-Range: bytes 5-6/10\r\nContent-Type: text/javascript; "
                        "charset=utf-8\r\n\r\n56\r\n--" +
                        boundary + "--\r\n");
}

// Leading spaces do not stop HTML detection. The third input holds a control byte below 0x20 that
// is not whitespace, so it is classed as binary.
TEST(DetectContentTypeTest, Table) {
  EXPECT_EQ(detectContentType("ok"), "text/plain; charset=utf-8");
  EXPECT_EQ(detectContentType("  <html><body>"), "text/html; charset=utf-8");
  EXPECT_EQ(detectContentType(std::string("\x7f"
                                          "ELF\x02\x01",
                                          6)),
            "application/octet-stream");
}

}  // namespace
}  // namespace quarn::http
