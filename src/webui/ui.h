#pragma once

#include "platform/http/file_server.h"

namespace quarn::webui {

// The panel's file tree: index.html, app.js and style.css at its root.
const http::FileTree& UI();

}  // namespace quarn::webui
