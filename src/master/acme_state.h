#pragma once

#include <mutex>

namespace quarn::master {

// Certificate automation state shared by the whole process. The staging flag
// is fixed at start.
struct AcmeState {
  explicit AcmeState(bool stagingFlag) : staging(stagingFlag) {}

  std::mutex mu;
  const bool staging;
};

}  // namespace quarn::master
