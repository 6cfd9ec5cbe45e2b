/*
 * Builds the panel's file tree once from the embedded files and returns that shared tree.
 */
#include "webui/ui.h"

#include "webui/embedded.h"

namespace quarn::webui {

const http::FileTree& UI() {
  static const http::FileTree tree = [] {
    http::FileTree t;
    for (const EmbeddedFile& f : embeddedFiles()) t.files[std::string(f.name)] = f.data;
    return t;
  }();
  return tree;
}

}  // namespace quarn::webui
