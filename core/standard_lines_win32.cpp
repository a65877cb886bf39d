// SPDX-License-Identifier: MIT
#include <io.h>

#include <climits>

#include "core/standard_lines.h"

namespace core {

namespace {

// The C runtime's descriptor: in text mode it ends each line with CR LF, as the stream it stood
// for did. A stalled pipe holds the writer's thread in WriteFile; the end lets it go.
class Descriptor final : public LineSink {
public:
    explicit Descriptor(int fd) : fd_(fd), terminal_(_isatty(fd) != 0) {}

    std::ptrdiff_t Put(std::string_view text) override {
        const unsigned int size =
            text.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned int>(text.size());
        const int written = _write(fd_, text.data(), size);
        return written < 0 ? -1 : written;
    }

    std::optional<std::uint64_t> Terminal() const override {
        return terminal_ ? std::optional<std::uint64_t>(0) : std::nullopt;  // the one console
    }

private:
    int fd_;
    bool terminal_;
};

}  // namespace

void OpenMissingStandardStreams() {}

std::unique_ptr<LineSink> DescriptorSink(int fd) { return std::make_unique<Descriptor>(fd); }

}  // namespace core
