// SPDX-License-Identifier: MIT
#include "core/standard_lines.h"

namespace core {

// Each writer is a function-local static, built once on first call even if threads race.
LineWriter& StandardOutput() {
    static LineWriter writer(DescriptorSink(1), "standard output");
    return writer;
}

LineWriter& StandardError() {
    static LineWriter writer(DescriptorSink(2), "standard error");
    return writer;
}

// Makes either writer not yet used, so open missing descriptors first.
void NameStandardLines(const std::string& program) {
    StandardOutput().Name(program);
    StandardError().Name(program);
}

}  // namespace core
