// SPDX-License-Identifier: MIT
// --link: a symbolic link to the terminal under the name the panel is configured with.
#pragma once

#include <optional>
#include <string>

namespace sim {

// Points `link` at `target`. It takes only a free name or one where a symbolic link stands (a
// stale one from an earlier run, or another simulator's): anything else there is somebody's
// file and is left as it is. A link is replaced in one step, so a restarted simulator
// reappears under the same name the way a re-plugged adapter does.
// Returns why the link was not made, or nothing when it was.
std::optional<std::string> make_link(const std::string& target, const std::string& link);

// Removes the link only while it still points at `target`: another simulator may have taken
// the name over since. An empty `link` is none.
void remove_link(const std::string& target, const std::string& link);

}  // namespace sim
