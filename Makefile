# Caldrane Video: install, build, test, run.
SHELL := /bin/bash
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?= 0
TSAN ?= 0
JOBS ?= $(shell nproc)

# The Debian packages the project builds, tests and runs with.
DEB_PACKAGES := cmake ninja-build g++ pkg-config ccache \
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg \
  qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins \
  libpugixml-dev libplist-dev libhidapi-dev libexif-dev googletest libgtest-dev libbenchmark-dev \
  xvfb xauth dbus zip unzip shared-mime-info fonts-liberation fonts-dejavu-core xdotool x11-utils inotify-tools \
  python3-pyatem nodejs
# The switcher's peer clients: nodesource's nodejs ships its own npm, Debian's does not.
DEB_PACKAGES += $(shell command -v npm >/dev/null 2>&1 || echo npm)

CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
ifeq ($(SANITIZE),1)
  CMAKE_FLAGS += -DCALDRANE_SANITIZE=ON
endif
ifeq ($(TSAN),1)
  CMAKE_FLAGS += -DCALDRANE_TSAN=ON
endif

# Tests that exercise threads, run again under ThreadSanitizer. Tests whose threads meet only inside
# Qt's own signal machinery (the playlist table's model) stay out: Qt is not instrumented, so its
# reference counts look like races; they run under AddressSanitizer with the rest.
CONCURRENCY_TESTS := Dispatch|NotificationCenter|DeviceControllerTest.Notifications|UserDefaults|LogController|CircularBuffer|RowBands|TransportStress|OutputDelegateCall|PlaylistConcurrency|LiveSourceThreads|LiveInputSessionThreads|TestSignalInputThreads|PlaylistXMLTest.LongAndShortPlaylists|SoftwareMonitorWidget|OlderFormatsTest.ResumeCache|PlaylistValidationTest.EachFileIsLookedAtOnce|FreeRunningWait|ObservableObjectTest|PlaylistItemUniqueID|OlderFormatsTest.ALongTextPlaylist|TimelinePaneThreads|ClipPreviewThread|ClipPreviewLifecycle|ClipPreviewSoundTest|AssetPlayerLayerViewRepaint|WatchedFoldersTest.AResultForAnEarlierFolderIsDropped|WatchedFoldersTest.GoingAwayDuringAScan|SourcesPaneThreads|MainThreadPerformerThreads|LoopbackSwitcherThreads|LoopbackSwitcherImpairments|SwitcherThreads|GpiReaderThreads|HidapiGpiBus|SharefeedOutputThreads|SharefeedOutputTest|SharefeedClientOutputTest|LatestVersionCheckFeedTest

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps check-includes build test run bench tsan-test clean peers

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# No two source folders include each other.
check-includes:
	tools/check-include-cycles

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@$(MAKE) --no-print-directory peers || echo "warning: atem-connection is not installed; its peer tests will fail"

# atem-connection, pinned by tests/peers/package-lock.json, for the switcher's peer tests.
peers: $(BUILD_DIR)/build.ninja
	@$(MAKE) --no-print-directory $(BUILD_DIR)/peers/node_modules/.package-lock.json

$(BUILD_DIR)/peers/node_modules/.package-lock.json: tests/peers/package.json tests/peers/package-lock.json
	cmake -E copy tests/peers/package.json tests/peers/package-lock.json $(BUILD_DIR)/peers/
	cd $(BUILD_DIR)/peers && npm ci --no-audit --no-fund

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer.
tsan-test:
	$(MAKE) build BUILD_DIR=build-tsan TSAN=1 BUILD_TYPE=RelWithDebInfo
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R '$(CONCURRENCY_TESTS)'

# The program on the software output with a demo playlist; under Xvfb when there is no display.
run: build
	tools/make-demo.sh $(BUILD_DIR)/demo $(BUILD_DIR)/bin/caldrane-probe
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/bin/caldrane-video $(BUILD_DIR)/demo/Demo.xpls; \
	else \
	  echo "No display: running under Xvfb." >&2; \
	  xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD_DIR)/bin/caldrane-video $(BUILD_DIR)/demo/Demo.xpls; \
	fi

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD_DIR); else echo "No benchmarks yet."; fi

clean:
	rm -rf build build-san build-tsan build-release
