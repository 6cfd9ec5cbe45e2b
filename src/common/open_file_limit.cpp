/*
 * Lifts the soft descriptor limit to the hard one, only when it is lower; any failure is ignored.
 */
#include "common/open_file_limit.h"

#include <sys/resource.h>

namespace quarn {

void raiseOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace quarn
