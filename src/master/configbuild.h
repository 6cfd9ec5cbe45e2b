#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "edgeconf/config.h"
#include "store/store.h"

namespace quarn::master {

// Builds one node's configuration document from the current store: every
// enabled site assigned to the node, by ascending id, certificates inlined.
// The version is the configuration version read just before.
Result<edgeconf::Config> buildConfig(store::Store& store, const store::Node& node, int64_t version);

// Whether the site is assigned to the node.
bool assignedTo(const store::Site& site, int64_t nodeID);

// The global list's entries followed by the site's, as a new list.
std::vector<std::string> mergeWAF(const std::optional<std::vector<std::string>>& global,
                                  const std::vector<std::string>& site);

// Splits a multi-entry setting at commas and line ends; pieces are trimmed
// and empty ones dropped. Never absent: an empty list when nothing remains.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace quarn::master
