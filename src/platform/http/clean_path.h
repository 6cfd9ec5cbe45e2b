#pragma once

#include <string>
#include <string_view>

namespace quarn::http {

// Lexical clean-up of a slash-separated path: repeated slashes become one,
// "." segments go, ".." removes the segment before it (never above the root).
// An empty result is ".".
std::string cleanPath(std::string_view path);

// The canonical form of a request path: rooted, cleaned, and keeping a
// trailing slash when the original had one.
std::string canonicalRequestPath(std::string_view path);

// Everything before the final slash, cleaned; "." when there is no slash.
std::string dirName(std::string_view path);

// The last segment after trailing slashes are removed; "/" for the root.
std::string baseName(std::string_view path);

}  // namespace quarn::http
