#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace quarn::http {

// A read-only tree of files, addressed by slash-separated names without a
// leading slash ("index.html", "js/app.js"). The content must outlive the tree.
struct FileTree {
  std::map<std::string, std::string_view> files;

  const std::string_view* find(const std::string& name) const;
  bool isDirectory(const std::string& name) const;  // "" is the root
};

// Serves the tree: "/" and every directory serve their index.html, a path
// ending in /index.html is redirected to "./", unknown names get 404; the
// content type comes from the extension; byte ranges are honoured. No
// modification times are sent.
Handler fileServer(const FileTree* tree);

// Answers with one file's content (type from the name's extension), with
// Accept-Ranges and single or multiple byte ranges.
void serveContent(const Request& r, Response& w, const std::string& name, std::string_view content);

// A content type guessed from the first bytes: HTML, plain text (UTF-8) or
// "application/octet-stream".
std::string detectContentType(std::string_view data);

// The MIME type for a file name's extension, "" when unknown.
std::string contentTypeByExtension(std::string_view name);

}  // namespace quarn::http
