#include "sim/terminal_link.h"

#include <unistd.h>

#include <climits>
#include <string_view>

namespace sim {

bool make_link(const std::string& target, const std::string& link) {
    const std::string temp = link + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void remove_link(const std::string& target, const std::string& link) {
    char buf[PATH_MAX];
    const auto n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target) {
        ::unlink(link.c_str());
    }
}

}  // namespace sim
