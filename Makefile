# SPDX-License-Identifier: MIT
# Front door of the project. Every target installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test clean

all: build

deps:
	@bash scripts/install-deps

# Each build is a preset of CMakePresets.json (cmake --list-presets). ctest runs a test preset in
# the preset's own folder whenever that exists, whatever --test-dir says, so a build tested with
# one stays in the preset's folder.
preset_dir = $(if $(filter $(abspath $(1)),$(CURDIR)/$(2)),$(1),\
	$(error $(1): the $(3) test preset runs the tests in $(2)/))

configure: deps
	@cmake --preset default -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The code format, then the whole suite, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the device, panel and program tests under ThreadSanitizer
# (SANITIZE=0 skips both while working). The sanitizers' options are in the test presets.
SANITIZE ?= 1
SANITIZE_DIR ?= $(BUILD_DIR)-asan
# Most tests wait (on a device's pauses, the simulator, a child program) rather than compute, so
# the suite and its AddressSanitizer pass run twice as many tests at once as there are cores; the
# package check, which builds, still runs alone.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

test: build
	@bash scripts/format --check
	ctest --preset default --test-dir $(call preset_dir,$(BUILD_DIR),build,default) -j $(TEST_JOBS)
ifneq ($(SANITIZE),0)
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-tsan
endif
	@$(MAKE) --no-print-directory test-windows

.PHONY: test-sanitize
test-sanitize: deps
	@cmake --preset asan -B $(SANITIZE_DIR) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --preset asan --test-dir $(call preset_dir,$(SANITIZE_DIR),build-asan,asan) -j $(TEST_JOBS)

# The panel talks to the device from a thread of its own: the tests that drive it run once more
# under ThreadSanitizer (-O1, as it advises). Qt itself is not instrumented; nothing is suppressed.
# Left out, as they run in the other two passes: the trend drawn at 200 %, the pointer swept over
# a kept frame, and the saved image (encoded, and through the file dialog). In those Qt hands work
# to threads of its own (its image pool, the dialog's file-info thread), which synchronise through
# futexes TSan cannot see: each report is a race between Qt's own frames. Our drawing and saving
# are on one thread. For the same reason this pass draws in Qt's plain "windows" style (the test
# preset sets QT_STYLE_OVERRIDE): the default style paints a scroll bar, as under the trend's
# plots, through that thread pool.
TSAN_DIR ?= $(BUILD_DIR)-tsan
TSAN_TARGETS = device_tests device_pty_tests core_tests core_sim_tests panel_tests panel_sim_tests app_tests launch_tests run_tests run_system_tests run_sim_tests ledpanel-run publish_tests publish_probe
.PHONY: test-tsan
test-tsan: deps
	@cmake --preset tsan -B $(TSAN_DIR) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --preset tsan --test-dir $(call preset_dir,$(TSAN_DIR),build-tsan,tsan) -j $(JOBS) -L 'device|core|panel|app|launch|run|publish' \
	  -E '^(TrendAt200Percent|TrendTest\.DrawsThePointerLineOverTheFrameItKeepsWithoutComposingAgain|TrendTest\.SaveImage(WritesWholeImagesToRegularFilesOnly|AsksBeforeOverwritingTheNameWithPngAdded))$$'

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR)

.PHONY: demo run screenshot
# The panel driving the simulator on a pseudo-terminal (needs a display: xvfb-run make demo).
demo:
	@BUILD_DIR=$(BUILD_DIR) bash scripts/demo

# The panel on the real serial port 2 (LEDPANEL_COM2 names its device; default /dev/ttyS1).
run: build
	$(BUILD_DIR)/bin/ledpanel

# docs/panel.png, docs/trend.png, docs/warning.png and docs/panel-alarm.png, taken from the real
# program on a virtual display, and docs/windows.png, docs/windows-trend.png,
# docs/windows-warning.png and docs/windows-alarm.png from the Windows build under Wine.
screenshot: build windows
	@BUILD_DIR=$(BUILD_DIR) bash scripts/screenshot
	@BUILD_DIR=$(BUILD_DIR) WINDOWS_DIR=$(WINDOWS_DIR) bash scripts/screenshot-windows

# The Debian packages, built by dpkg-buildpackage from a scratch copy of the tree:
# $(BUILD_DIR)/ledpanel_<version>_<arch>.deb and its ledpanel-dbgsym_<version>_<arch>.deb.
.PHONY: package
package: deps
	@bash scripts/build-package $(BUILD_DIR)

# Reformats every tracked C++ file; check-format is the check make test runs (scripts/format).
.PHONY: format check-format
format: deps
	@bash scripts/format

check-format: deps
	@bash scripts/format --check

.PHONY: fuzz
fuzz: deps
	@bash scripts/fuzz

# Speed and memory figures in one table (BENCH_QUICK=1: a short smoke run).
BENCH_DIR ?= build-bench
.PHONY: bench
bench: deps
	@cmake --preset bench -B $(BENCH_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@bash bench/run.sh $(BENCH_DIR)

# A lab of rigs on one machine: 10, 25 and 50 ledpanel-run publishing to one local mosquitto
# (bench/fleet.cpp; a few minutes). BENCH_QUICK=1: 2 and 5 rigs, a smoke run.
BENCH_FLEET_TARGETS = ledpanel-bench-fleet ledpanel-sim ledpanel-run ledpanel-bench-exchange-clock
.PHONY: bench-fleet
bench-fleet: deps
	@cmake --preset bench -B $(BENCH_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target $(BENCH_FLEET_TARGETS)
	@bash bench/fleet.sh $(BENCH_DIR)

# The Windows build's figures under Wine beside a bare Win32 window, and beside the Linux build's
# Qt window and exchanges, which come from the benchmarks' build (BENCH_QUICK=1: a smoke run).
BENCH_WINDOWS_LINUX = ledpanel-sim ledpanel-bench-panel ledpanel-bench-driver-client
.PHONY: bench-windows
bench-windows: deps windows
	@cmake --preset bench -B $(BENCH_DIR) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target $(BENCH_WINDOWS_LINUX)
	@bash bench/win/run.sh $(BENCH_DIR) $(WINDOWS_DIR)

# The Windows build, cross-compiled with MinGW-w64 into $(WINDOWS_DIR): the Win32 program
# bin/ledpanel.exe, its installer and zip, and the tests, which run under Wine in a prefix of the
# build's own.
WINDOWS_DIR ?= build-windows
.PHONY: deps-windows windows windows-package test-windows clean-windows
deps-windows:
	@bash scripts/install-deps-windows

windows: deps-windows
	@cmake --preset windows -B $(WINDOWS_DIR) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DLEDPANEL_HOST_BIN=$(abspath $(BUILD_DIR))/bin >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The installer and the portable zip, which the Windows build makes beside the program:
# $(WINDOWS_DIR)/ledpanel-<version>-x64.msi and ledpanel-<version>-x64.zip.
windows-package: windows
	@cmake --build $(WINDOWS_DIR) --target package-windows
	@ls -1 $(WINDOWS_DIR)/ledpanel-*-x64.msi $(WINDOWS_DIR)/ledpanel-*-x64.zip

# The Windows tests under Wine, and the COM port tests, whose Linux side and simulator come from
# the Linux build.
test-windows: build windows
	ctest --preset windows --test-dir $(call preset_dir,$(WINDOWS_DIR),build-windows,windows) -j $(JOBS)

clean-windows:
	rm -rf $(WINDOWS_DIR)
