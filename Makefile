# Firmware loader: build, run and test from two commands (see README.md).
#   make run    builds only what it runs (fwload-cli, fwsim-serial, fwload.exe,
#               the simulated WNASPI32.DLL) and starts it; one line per step
#   make test   builds everything and runs every test suite
# Other targets: build, dist, deb, screenshots, fuzz, bench, install, clean.
#   make dist   the Windows release archives and their SHA256SUMS in build/dist
#               (signed with FW_SIGN_CERT=cert.pem FW_SIGN_KEY=key.pem)
#   make deb    the Debian packages fwload-cli and fwload-sim in build/deb

JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
WERROR ?= ON
NATIVE := build/native
WIN64 := build/win64
WIN32 := build/win32
FUZZ := build/fuzz
BENCH := build/bench
RELEASE := build/release
DIST := build/dist
DEB := build/deb
# OFF builds the Windows programs without their tests (the reproducibility test's own builds).
WIN_TESTS ?= ON
PREFIX ?= /usr/local

.PHONY: stress run test build dist deb deps native win64 win32 release fuzz-build fuzz bench screenshots install clean

deps:
	@tools/install-deps.sh

NATIVE_CONFIGURE = cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON -DFW_WERROR=$(WERROR)
WIN64_CONFIGURE = cmake -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DFW_WERROR=$(WERROR) -DFW_TESTS=$(WIN_TESTS)

native: deps
	@$(NATIVE_CONFIGURE) >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS)

win64: deps
	@$(WIN64_CONFIGURE) >/dev/null
	@cmake --build $(WIN64) -j$(JOBS)

# The 32-bit release build: compiled here, run on 32-bit Windows.
win32: deps
	@cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DFW_WERROR=$(WERROR) -DFW_TESTS=OFF >/dev/null
	@cmake --build $(WIN32) -j$(JOBS)

# The release fwload-cli (static, no sanitizers): what make install installs and
# what the kernel suite boots in its Linux guest.
# Hardened as Debian builds its packages (dpkg-buildflags with every hardening
# feature): fortified functions, stack protector, read-only relocations bound now;
# no debugging information (the kernel suite boots this fwload-cli in its guest).
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get
release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_WERROR=$(WERROR) \
	  -DCMAKE_CXX_FLAGS="$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(HARDENING) LDFLAGS)" >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS) --target fwload-cli

fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j$(JOBS) --target fuzz_targets

build: native win64 win32 release fuzz-build

# The Windows release: build/dist/fwload-<version>-win64.zip and -win32.zip and
# their SHA256SUMS, the same bytes from the same commit on any day. Both
# programs are signed when FW_SIGN_CERT and FW_SIGN_KEY (PEM files, and
# FW_SIGN_PASS_FILE for a key with a passphrase) are given, as make or
# environment variables.
dist: deps win64 win32
	@FW_SIGN_CERT='$(FW_SIGN_CERT)' FW_SIGN_KEY='$(FW_SIGN_KEY)' FW_SIGN_PASS_FILE='$(FW_SIGN_PASS_FILE)' \
	  tools/make_dist.py $(DIST) win64=$(WIN64) win32=$(WIN32)

# The Debian packages: build/deb/fwload-cli_<version>_amd64.deb (the program
# from the release build, its manual page, completion and documents, a udev
# rule giving the scanner group its SCSI scanners) and fwload-sim_<version>_amd64.deb
# (the simulated scanner's programs, manual page and samples).
deb: release
	@cmake --build $(RELEASE) -j$(JOBS) --target fwsim-serial fwsim-iscsi
	@tools/deb/make_deb.sh $(RELEASE) $(DEB)

test: build dist deb
	@tools/run-tests.sh

# Only the programs the demonstration runs, in the same build folders as make
# test (which later builds the rest there); compiler output goes to build/logs.
run: deps
	@tools/build-step.sh "Building the command line and the serial simulator (build/native)" build/logs/run-native.log \
	  sh -c '$(NATIVE_CONFIGURE) && cmake --build $(NATIVE) -j$(JOBS) --target fwload-cli fwsim-serial'
	@tools/build-step.sh "Building fwload.exe and the simulated WNASPI32.DLL (build/win64)" build/logs/run-win64.log \
	  sh -c '$(WIN64_CONFIGURE) && cmake --build $(WIN64) -j$(JOBS) --target fwload wnaspi32'
	@tools/run-program.sh

screenshots: deps win64
	@mkdir -p build/screenshots
	@FW_SCREENSHOT_DIR=$(CURDIR)/build/screenshots tools/gui-env.sh run -- \
	  /usr/lib/wine/wine64 $(WIN64)/tests/gui/gui_tests.exe --gtest_filter='*Screenshot*'
	@echo "Screenshots in build/screenshots"

# Every fuzz target for FUZZ_SECONDS each (default 600), with executions and crashes per target.
fuzz: fuzz-build
	@tools/run-fuzz.sh $${FUZZ_SECONDS:-600}

bench: deps
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DFW_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j$(JOBS) --target image_bench scsi_bench serial_paced_bench fwload-cli process_timer fwsim-serial
	@tools/bench_peers.sh $(BENCH)/tests/bench/image_bench $(BENCH)/fwload-cli $(BENCH)/tests/bench/process_timer
	@$(BENCH)/tests/bench/scsi_bench
	@echo "Serial download paced at 19200 baud against the wire time (about 82 s):"
	@$(BENCH)/tests/bench/serial_paced_bench
	@tools/bench_many.sh $(BENCH)/fwload-cli $(BENCH)/fwsim-serial

# The several-device runs of the Windows build under Wine, 200 rounds with two
# busy processes beside them and Wine's heap checking (STRESS_ROUNDS to change).
stress: deps win64
	@tools/gui-env.sh run -- tests/stress/wine_workers_stress.sh $${STRESS_ROUNDS:-200} $(WIN64)

# fwload-cli, its manual page and its bash completion under $(PREFIX) (and $(DESTDIR)).
install: release
	@DESTDIR=$(DESTDIR) cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf build
