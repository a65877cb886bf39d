// SPDX-License-Identifier: MIT
#include "bench/runner/programs.h"

#include <cstdlib>
#include <sstream>

namespace bench {

// Locates the benchmark programs in the folder of the running executable and prepares their
// launches. beside_this_one() fills the folder and the log path that the other methods read, so it
// has to come first. window_env() builds an environment that can be handed to launch(), and
// words() splits a line of output at whitespace.
Programs Programs::beside_this_one() {
    Programs p;
    p.bin_ = std::filesystem::canonical("/proc/self/exe").parent_path();
    const char* log = std::getenv("BENCH_LOG");
    p.log_ = log != nullptr && *log != '\0' ? log : "/dev/null";
    return p;
}

bool Programs::has(const std::string& name) const { return std::filesystem::exists(bin_ / name); }

std::string Programs::path(const std::string& name) const { return (bin_ / name).string(); }

test_support::Launch Programs::launch(const std::string& name, const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env) const {
    // The program's own path goes first, as argv[0]; the caller's arguments follow it.
    std::vector<std::string> argv{path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::Launch l(std::move(argv), env);
    l.stderr_file = log_;
    return l;
}

std::filesystem::path Programs::files() const {
    // For a bin folder /b/bin this is /b/bench-files.
    const std::filesystem::path dir = bin_.parent_path() / "bench-files";
    std::filesystem::create_directories(dir);
    return dir;
}

std::map<std::string, std::string> window_env(const std::string& port) {
    // The lambda runs on the first call only; later calls reuse the path without touching the file
    // system.
    static const std::string config = [] {
        const std::filesystem::path dir =
            Programs::beside_this_one().files() / "config-without-limits";
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"XDG_CONFIG_HOME", config}};
    if (!port.empty()) env["LEDPANEL_COM2"] = port;
    return env;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

}  // namespace bench
