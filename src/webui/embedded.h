#pragma once

#include <string_view>
#include <vector>

namespace quarn::webui {

struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

// The files of src/webui/static, built into the program (generated source).
const std::vector<EmbeddedFile>& embeddedFiles();

}  // namespace quarn::webui
