// --link: a symbolic link to the terminal under the name the panel is configured with.
#pragma once

#include <string>

namespace sim {

// Points `link` at `target` in one step, so a restarted simulator reappears under the same
// name the way a re-plugged adapter does.
bool make_link(const std::string& target, const std::string& link);

// Removes the link unless another simulator has taken the name over since.
void remove_link(const std::string& target, const std::string& link);

}  // namespace sim
