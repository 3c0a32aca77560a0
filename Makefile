# The two commands of the README: `make run ARGS="..."` and `make test`; `make sanitize` runs the
# tests again under ASan+UBSan and under TSan (the window suite under ASan+UBSan only), each in
# its own build folder.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

# The inner build is not a sub-make of this one: no directory lines, no jobserver hand-over.
CMAKE_BUILD = env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build

.PHONY: all setup configure build run test bench sanitize sanitize-asan sanitize-tsan clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@$(CMAKE_BUILD) $(BUILD) -j $(JOBS)

# Only the program, and only the compiler's own messages (on stderr, so stdout is the program's).
run: configure
	@set -o pipefail; $(CMAKE_BUILD) $(BUILD) --target ostrel -j $(JOBS) -- --no-print-directory 2>&1 \
	  | sed -u -E '/^\[ *[0-9]+%\] /d; /^Consolidate compiler generated dependencies/d; /^Scanning dependencies/d' >&2
	@$(BUILD)/ostrel $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The reading benchmarks in one run, on the same bytes: store replies and pages, then the import;
# the command line's cold start against a do-nothing program with the same libraries; and the
# placing of many styled runs in a translated slide text; and a multi-file export through the
# window's bridge, for its memory and how long it keeps the main loop busy (on exFAT through FUSE
# too, with the room a set needs and the clean-up after a killed one, where it can mount as root);
# and the builder's image export in the real window (on a virtual display), step by step. Then the
# front end's: reading pasted markup, and typing and pasting in the screenshot builder's text box
# (the built front end with its fake back end, in Chromium), for the page's memory and each key's
# time.
BENCHES = json_readers gp_page_data store_replies db_export_import cli_cold_start translated_runs download_sets window_export
WINDOW_RUN = xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
bench: build
	@for b in $(BENCHES); do \
	  case $$b in window_*) $(WINDOW_RUN) $(BUILD)/bench_$$b;; *) $(BUILD)/bench_$$b;; esac || exit 1; done
	@cd ui && node scripts/html-text-bench.mjs && node scripts/typing-bench.mjs $(abspath $(BUILD))/ui/dist

# A report fails the test that made it. Chrome and the D-Bus tools run uninstrumented in their own
# processes; only this program's binaries are built with the sanitizers.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/ubsan.supp \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

sanitize: sanitize-asan sanitize-tsan

sanitize-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DOSTREL_SANITIZE=address,undefined >/dev/null
	@$(CMAKE_BUILD) build-asan -j $(JOBS)
	@cd build-asan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

# Every entry but the window suite. WebKitGTK is not built for ThreadSanitizer, and
# JavaScriptCore's collector stops and resumes the page's threads with signals, which the
# sanitizer's run-time takes over: it reports "signal handler spoils errno" inside
# JavaScriptCore and, with that suppressed, the main thread and the "Collector Thread" deadlock
# inside JavaScriptCore itself. The window suite runs under ASan+UBSan above instead.
TSAN_SKIP = ^desktop$$

sanitize-tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DOSTREL_SANITIZE=thread >/dev/null
	@$(CMAKE_BUILD) build-tsan -j $(JOBS)
	@cd build-tsan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -E '$(TSAN_SKIP)'

clean:
	rm -rf $(BUILD) build-asan build-tsan
