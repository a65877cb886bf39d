# SPDX-License-Identifier: MIT
# Front door of the project. Every target installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The whole suite, then again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# device, panel and program tests under ThreadSanitizer (SANITIZE=0 skips both while working).
SANITIZE ?= 1
# Line tables are all a sanitizer report needs, and they build in half the time of full debug info.
SANITIZER_DEBUG_INFO = -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
SANITIZE_DIR ?= $(BUILD_DIR)-asan
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
ifneq ($(SANITIZE),0)
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-tsan
endif
	@$(MAKE) --no-print-directory test-windows

.PHONY: test-sanitize
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DLEDPANEL_SANITIZE=ON $(SANITIZER_DEBUG_INFO) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -LE package

# The panel talks to the device from a thread of its own: the tests that drive it run once more
# under ThreadSanitizer (-O1, as it advises). Qt itself is not instrumented; nothing is suppressed.
TSAN_DIR ?= $(BUILD_DIR)-tsan
TSAN_TARGETS = device_tests device_pty_tests core_tests panel_tests panel_sim_tests app_tests
.PHONY: test-tsan
test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DLEDPANEL_TSAN=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -L 'device|core|panel|app'

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR)

.PHONY: demo run screenshot
# The panel driving the simulator on a pseudo-terminal (needs a display: xvfb-run make demo).
demo:
	@BUILD_DIR=$(BUILD_DIR) bash scripts/demo

# The panel on the real serial port 2 (LEDPANEL_COM2 names its device; default /dev/ttyS1).
run: build
	$(BUILD_DIR)/bin/ledpanel

# docs/panel.png and docs/warning.png, taken from the real program on a virtual display, and
# docs/windows.png and docs/windows-warning.png from the Windows build under Wine.
screenshot: build windows
	@BUILD_DIR=$(BUILD_DIR) bash scripts/screenshot
	@BUILD_DIR=$(BUILD_DIR) WINDOWS_DIR=$(WINDOWS_DIR) bash scripts/screenshot-windows

# The Debian package: $(BUILD_DIR)/ledpanel_<version>_<arch>.deb
.PHONY: package
package: build
	cd $(BUILD_DIR) && cpack

.PHONY: fuzz
fuzz: deps
	@bash scripts/fuzz

# Speed and memory figures in one table (BENCH_QUICK=1: a short smoke run).
BENCH_DIR ?= build-bench
.PHONY: bench
bench: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DLEDPANEL_BUILD_BENCH=ON -DLEDPANEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@bash bench/run.sh $(BENCH_DIR)

# The Windows window's figures under Wine beside a bare Win32 window (BENCH_QUICK=1: a smoke run).
.PHONY: bench-windows
bench-windows: build windows
	@bash bench/win/run.sh $(BUILD_DIR) $(WINDOWS_DIR)

# The Windows build, cross-compiled with MinGW-w64 into $(WINDOWS_DIR): the Win32 program
# bin/ledpanel.exe, its installer and zip, and the tests, which run under Wine in a prefix of the
# build's own.
WINDOWS_DIR ?= build-windows
.PHONY: deps-windows windows windows-package test-windows clean-windows
deps-windows:
	@bash scripts/install-deps-windows

windows: deps-windows
	@cmake -S . -B $(WINDOWS_DIR) --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DLEDPANEL_HOST_BIN=$(abspath $(BUILD_DIR))/bin >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The installer and the portable zip, which the Windows build makes beside the program:
# $(WINDOWS_DIR)/ledpanel-<version>-x64.msi and ledpanel-<version>-x64.zip.
windows-package: windows
	@cmake --build $(WINDOWS_DIR) --target package-windows
	@ls -1 $(WINDOWS_DIR)/ledpanel-*-x64.msi $(WINDOWS_DIR)/ledpanel-*-x64.zip

# The Windows tests under Wine, and the COM port tests, whose Linux side and simulator come from
# the Linux build.
test-windows: build windows
	ctest --test-dir $(WINDOWS_DIR) --output-on-failure -j $(JOBS)

clean-windows:
	rm -rf $(WINDOWS_DIR)
