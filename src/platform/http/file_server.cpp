/*
 * Serves an in-memory FileTree over HTTP. fileServer maps a request path to a tree name, handling
 * directory indexes and the trailing-slash and /index.html redirects. It then hands the bytes to
 * serveContent. serveContent picks a content type, by extension first and then by sniffing, and
 * answers with the whole body, one range, or a multipart body of several ranges. parseRanges turns
 * the Range header into ByteRange values, which also render the Content-Range lines.
 */
#include "platform/http/file_server.h"

#include <charconv>
#include <optional>
#include <vector>

#include "common/random.h"
#include "common/strings.h"
#include "platform/http/clean_path.h"

namespace quarn::http {

namespace {

// A slice given as start and length. contentRange prints the inclusive last byte: start 7, length
// 3 of 10 gives "bytes 7-9/10".
struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;
  std::string contentRange(int64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

// Allows one leading '+', then requires the rest to be an int64 with nothing after it. Empty text
// or trailing characters give nullopt. A minus sign parses, so callers check the sign.
std::optional<int64_t> parseInt(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

enum class RangeError { kNone, kInvalid, kNoOverlap };

// Splits the text after "bytes=" on commas and skips empty pieces. "first-last" is clamped to the
// content, and "-n" takes the last n bytes (all of them when n exceeds size). A start at or past
// the end is dropped, and counts as no overlap only when no other range survives. Any malformed
// piece fails the whole header.
RangeError parseRanges(std::string_view header, int64_t size, std::vector<ByteRange>* out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeError::kInvalid;
  header.remove_prefix(kPrefix.size());
  bool noOverlap = false;
  while (true) {
    size_t comma = header.find(',');
    std::string_view spec = trimSpace(header.substr(0, comma));
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return RangeError::kInvalid;
      std::string_view startText = trimSpace(spec.substr(0, dash));
      std::string_view endText = trimSpace(spec.substr(dash + 1));
      ByteRange r;
      if (startText.empty()) {
        // Rejects a suffix written with a sign, such as "--5".
        if (endText.empty() || endText[0] == '-') return RangeError::kInvalid;
        auto n = parseInt(endText);
        if (!n || *n < 0) return RangeError::kInvalid;
        int64_t suffix = std::min(*n, size);
        r.start = size - suffix;
        r.length = size - r.start;
        out->push_back(r);
      } else {
        auto start = parseInt(startText);
        if (!start || *start < 0) return RangeError::kInvalid;
        // For example, "bytes=20-30" on 10 bytes.
        if (*start >= size) {
          noOverlap = true;
        } else {
          r.start = *start;
          if (endText.empty()) {
            r.length = size - r.start;
          } else {
            auto end = parseInt(endText);
            if (!end || r.start > *end) return RangeError::kInvalid;
            // An end past the file is clamped: "5-100" on 10 bytes gives last 9 and length 5.
            int64_t last = std::min(*end, size - 1);
            r.length = last - r.start + 1;
          }
          out->push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (noOverlap && out->empty()) return RangeError::kNoOverlap;
  return RangeError::kNone;
}

// Sends a relative Location with 301 and carries the original query string along.
void localRedirect(const Request& r, Response& w, std::string location) {
  if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
  w.headers.set("Location", location);
  w.status = 301;
}

}  // namespace

// Returns a pointer into the map's value, which stays valid until the map changes.
const std::string_view* FileTree::find(const std::string& name) const {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}

// A name is a directory when some key starts with it plus a slash. Keys sharing that prefix sort
// together from lower_bound, so checking one key is enough. The root "" always counts.
bool FileTree::isDirectory(const std::string& name) const {
  if (name.empty()) return true;
  std::string prefix = name + "/";
  auto it = files.lower_bound(prefix);
  return it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Only the first 512 bytes are examined. HTML means one of five tags, matched case-insensitively
// after leading whitespace and followed by a space or '>'. Otherwise, any control byte other than
// whitespace or escape marks the data as binary.
std::string detectContentType(std::string_view data) {
  data = data.substr(0, 512);
  std::string_view rest = data;
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\n' ||
                           rest[0] == '\r' || rest[0] == '\f')) {
    rest.remove_prefix(1);
  }
  for (std::string_view tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<BODY", "<SCRIPT"}) {
    // Requiring more bytes than the tag guarantees the following character exists.
    if (rest.size() > tag.size() && equalFoldASCII(rest.substr(0, tag.size()), tag) &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return "text/html; charset=utf-8";
    }
  }
  for (unsigned char c : data) {
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

// The extension after the last dot must match exactly, so ".HTML" is unknown and falls back to
// sniffing.
std::string contentTypeByExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string_view ext = name.substr(dot);
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/vnd.microsoft.icon";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".sh") return "application/x-sh";
  return "";
}

void serveContent(const Request& r, Response& w, const std::string& name,
                  std::string_view content) {
  std::string ctype = contentTypeByExtension(name);
  if (ctype.empty()) ctype = detectContentType(content);
  if (!w.headers.has("Content-Type")) w.headers.set("Content-Type", ctype);

  const int64_t size = static_cast<int64_t>(content.size());
  std::vector<ByteRange> ranges;
  std::string rangeHeader = r.headers.get("Range");
  // A request with If-Range, like one without Range, gets the whole content.
  if (!rangeHeader.empty() && !r.headers.has("If-Range")) {
    switch (parseRanges(rangeHeader, size, &ranges)) {
      case RangeError::kNone:
        break;
      case RangeError::kNoOverlap:
        // An empty file cannot overlap any range, so it is served whole with 200 instead of 416.
        if (size == 0) {
          ranges.clear();
          break;
        }
        w.headers.set("Content-Range", "bytes */" + std::to_string(size));
        writeTextError(w, 416, "invalid range: failed to overlap");
        return;
      case RangeError::kInvalid:
        writeTextError(w, 416, "invalid range");
        return;
    }
  }
  int64_t total = 0;
  for (const ByteRange& br : ranges) total += br.length;
  // Ranges whose lengths add up to more than the content give way to the full body: "0-9,0-9" on
  // 10 bytes totals 20.
  if (total > size) ranges.clear();

  w.headers.set("Accept-Ranges", "bytes");
  if (ranges.empty()) {
    w.status = 200;
    w.body.assign(content);
  } else if (ranges.size() == 1) {
    w.status = 206;
    w.headers.set("Content-Range", ranges[0].contentRange(size));
    w.body.assign(content.substr(static_cast<size_t>(ranges[0].start),
                                 static_cast<size_t>(ranges[0].length)));
  } else {
    // A fixed run of zeros is used as the boundary when random generation fails. Parts after the
    // first start with CRLF, and the closing delimiter ends in "--".
    auto boundary = randomHex(30);
    std::string b = boundary.ok() ? boundary.value() : std::string(60, '0');
    w.status = 206;
    std::string body;
    for (size_t i = 0; i < ranges.size(); ++i) {
      body += (i == 0 ? "--" : "\r\n--") + b + "\r\n";
      body += "Content-Range: " + ranges[i].contentRange(size) + "\r\n";
      body += "Content-Type: " + ctype + "\r\n\r\n";
      body.append(content.substr(static_cast<size_t>(ranges[i].start),
                                 static_cast<size_t>(ranges[i].length)));
    }
    body += "\r\n--" + b + "--\r\n";
    // Headers::set removes any earlier Content-Type, including one set by the caller, before
    // adding the multipart one.
    w.headers.set("Content-Type", "multipart/byteranges; boundary=" + b);
    w.body = std::move(body);
  }
}

Handler fileServer(const FileTree* tree) {
  return [tree](Request& r, Response& w) {
    // A path without a leading slash is treated as rooted.
    std::string url = r.path.empty() || r.path[0] != '/' ? "/" + r.path : r.path;
    constexpr std::string_view kIndex = "/index.html";
    if (url.size() >= kIndex.size() &&
        url.compare(url.size() - kIndex.size(), kIndex.size(), kIndex) == 0) {
      // Checked before cleaning, so "/x/index.html" redirects to "./", its directory.
      localRedirect(r, w, "./");
      return;
    }
    // Cleaning a rooted path always yields a leading "/", so "/" becomes "", the root.
    std::string name = cleanPath(url).substr(1);  // tree names carry no leading slash
    bool isDir = tree->isDirectory(name);
    const std::string_view* content = isDir ? nullptr : tree->find(name);
    if (!isDir && !content) {
      writeTextError(w, 404, "404 page not found");
      return;
    }
    if (isDir) {
      // A directory reached without a trailing slash is redirected to its own name plus "/",
      // relative to its parent.
      if (url.back() != '/') {
        localRedirect(r, w, baseName(url) + "/");
        return;
      }
      // A directory without an index.html is a 404; no listing is ever produced.
      name = name.empty() ? "index.html" : name + "/index.html";
      content = tree->find(name);
      if (!content) {
        writeTextError(w, 404, "404 page not found");
        return;
      }
    } else if (url.back() == '/') {
      // A file requested with a trailing slash redirects up a level: "/app.js/" goes to
      // "../app.js".
      localRedirect(r, w, "../" + baseName(url));
      return;
    }
    serveContent(r, w, name, *content);
  };
}

}  // namespace quarn::http
