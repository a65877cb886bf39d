// SPDX-License-Identifier: MIT
// The serial library layer, the same on every platform: which ports this program holds, each
// port's state, the reconnect, and the lines that tell the operator about them. The device calls
// themselves are the platform's (serial_device_*.cpp).
#include "device/serial_port.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "device/serial_device.h"

namespace serial {
namespace {

class SystemLibrary;

// One port as its holder has it. States, and what moves between them:
//   kOpen    --an operation finds the line gone-->            kHungUp  (told once)
//   kWanted  --reconnect() opens it-->                        kOpen    (told: opened)
//   kHungUp  --reconnect() opens it on the same path-->       kOpen    (told: reopened)
//   kWanted  --reconnect() fails for another reason-->        kWanted  (told: the new cause)
// Operations on a port that is not open fail with its cause and touch nothing.
class LinePort final : public Port {
public:
    LinePort(SystemLibrary& library, std::uint16_t number, std::string path)
        : library_(library), number_(number), path_(std::move(path)) {}
    ~LinePort() override;
    LinePort(const LinePort&) = delete;
    LinePort& operator=(const LinePort&) = delete;

    // The open that creates the port: tells why when it fails.
    int first_open() {
        const int result = attempt();
        if (result != kOk) {
            state_ = State::kWanted;
            cause_ = result;
            tell(report_cannot_open(path_, result));
        }
        return result;
    }

    int reconnect() override {
        if (state_ == State::kOpen) {
            return kOk;
        }
        const int result = attempt();
        if (result == kOk) {
            tell(state_ == State::kHungUp ? report_reopened(path_) : report_opened(path_));
            state_ = State::kOpen;
            cause_ = kOk;
            return kOk;
        }
        if (state_ == State::kWanted && result != cause_) {
            cause_ = result;
            tell(report_cannot_open(path_, result));
        }
        return result;
    }

    int set_line(int baud_code, int mode) override {
        line_ = {baud_code, mode};
        if (state_ != State::kOpen) {
            return cause_;  // applied once the port opens
        }
        return checked(device_->set_line(baud_code, mode));
    }

    int flush(int direction) override {
        return state_ == State::kOpen ? checked(device_->flush(direction)) : cause_;
    }

    int write(const std::uint8_t* data, int count) override {
        return state_ == State::kOpen ? checked(device_->write(data, count)) : cause_;
    }

    int input_count() override {
        return state_ == State::kOpen ? checked(device_->input_count()) : cause_;
    }

    int read(std::uint8_t* buffer, int count) override {
        return state_ == State::kOpen ? checked(device_->read(buffer, count)) : cause_;
    }

    Status status() const override { return {state_, cause_, path_}; }

private:
    // Claims the port number for this holder (unless another holder of this program has it),
    // then opens the device with the last line settings given.
    int attempt();
    // A result that says the line went away moves the port to kHungUp, once.
    int checked(int result) {
        if (result == kHangup && state_ == State::kOpen) {
            device_.reset();  // let go at once: its lock would refuse the reopen
            state_ = State::kHungUp;
            cause_ = kHangup;
            tell(report_hung_up(path_));
        }
        return result;
    }
    void tell(const std::string& line) const;

    SystemLibrary& library_;
    const std::uint16_t number_;
    const std::string path_;
    State state_ = State::kOpen;
    int cause_ = kOk;
    bool claimed_ = false;                     // this holder owns the number in its library
    std::optional<std::pair<int, int>> line_;  // baud code and mode last given
    std::unique_ptr<platform::Device> device_;
};

class SystemLibrary final : public Library {
public:
    SystemLibrary(std::map<std::uint16_t, std::string> names, Reporter reporter)
        : names_(std::move(names)), reporter_(std::move(reporter)) {}

    std::unique_ptr<Port> open(std::uint16_t number, int* result) override {
        if (number == 0) {
            number = 1;
        }
        const auto named = names_.find(number);
        std::string path =
            named != names_.end() ? platform::normalise_path(named->second) : device_path(number);
        auto port = std::make_unique<LinePort>(*this, number, std::move(path));
        *result = port->first_open();
        return port;
    }

    void pause(std::chrono::milliseconds duration) override { platform::sleep(duration); }

    bool claim(std::uint16_t number) {
        const std::lock_guard lock(mutex_);
        return held_.insert(number).second;
    }

    void unclaim(std::uint16_t number) {
        const std::lock_guard lock(mutex_);
        held_.erase(number);
    }

    void tell(const std::string& line) const {
        if (reporter_) {
            reporter_(line);
        }
    }

private:
    const std::map<std::uint16_t, std::string> names_;  // ports whose device was chosen for them
    const Reporter reporter_;
    std::mutex mutex_;  // held_ is shared by every thread that opens or closes a port
    std::set<std::uint16_t> held_;
};

LinePort::~LinePort() {
    device_.reset();
    if (claimed_) {
        library_.unclaim(number_);
    }
}

int LinePort::attempt() {
    if (!claimed_) {
        if (!library_.claim(number_)) {
            return kBusy;  // another holder in this program: it keeps the port, untouched
        }
        claimed_ = true;
    }
    std::unique_ptr<platform::Device> device;
    int result = platform::Device::open(path_, &device);
    if (result == kOk && line_) {
        result = device->set_line(line_->first, line_->second);
    }
    if (result != kOk) {
        return result;  // the device, if any, is let go here
    }
    device_ = std::move(device);
    return kOk;
}

void LinePort::tell(const std::string& line) const { library_.tell(line); }

class BorrowedPort final : public Port {
public:
    explicit BorrowedPort(Port& port) : port_(port) {}
    int reconnect() override { return port_.reconnect(); }
    int set_line(int baud_code, int mode) override { return port_.set_line(baud_code, mode); }
    int flush(int direction) override { return port_.flush(direction); }
    int write(const std::uint8_t* data, int count) override { return port_.write(data, count); }
    int input_count() override { return port_.input_count(); }
    int read(std::uint8_t* buffer, int count) override { return port_.read(buffer, count); }
    Status status() const override { return port_.status(); }

private:
    Port& port_;
};

}  // namespace

std::unique_ptr<Port> borrowed(Port& port) { return std::make_unique<BorrowedPort>(port); }

std::string describe(int result) {
    std::string phrase;
    switch (result) {
        case kOk:
            return "no error";
        case kNotOpen:
            phrase = "not open";
            break;
        case kBadArgument:
            phrase = "invalid argument";
            break;
        case kNoDevice:
            phrase = "no such device";
            break;
        case kNotTerminal:
            phrase = "not a serial port";
            break;
        case kNoAccess:
            phrase = "permission denied";
            break;
        case kBusy:
            phrase = "held by another program";
            break;
        case kHangup:
            phrase = "the line hung up";
            break;
        case kTimeout:
            phrase = "the device does not take our bytes";
            break;
        default:
            phrase = "input/output error";
            break;
    }
    return phrase + platform::hint(result);
}

std::string report_cannot_open(const std::string& path, int cause) {
    return "cannot open " + path + ": " + describe(cause);
}

std::string report_hung_up(const std::string& path) {
    return path + " hung up; trying again at each exchange";
}

std::string report_opened(const std::string& path) { return path + " opened"; }

std::string report_reopened(const std::string& path) { return path + " reopened"; }

Library& system_library() {
    static SystemLibrary instance({}, {});
    return instance;
}

std::unique_ptr<Library> make_system_library(std::map<std::uint16_t, std::string> names,
                                             Reporter reporter) {
    return std::make_unique<SystemLibrary>(std::move(names), std::move(reporter));
}

std::string device_path(std::uint16_t port) {
    const std::string name = "LEDPANEL_COM" + std::to_string(port);
    if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') {
        return platform::normalise_path(path);
    }
    return platform::default_path(port);
}

}  // namespace serial
