# Front door. `make run` and `make test` install what they need first (scripts/bootstrap).
SHELL := /bin/bash
JOBS ?= 2
FUZZ_SECONDS ?= 20

.PHONY: all bootstrap linux asan windows test test-linux test-asan test-windows test-package fuzz fuzz-build bench run package clean
.PHONY: tsan test-tsan

all: linux

bootstrap:
	@scripts/bootstrap

linux: bootstrap
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)

asan: bootstrap
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# Only the threaded cores' test programs (the build preset names them).
tsan: bootstrap
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)

windows: bootstrap
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

fuzz-build: bootstrap
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers

# Every test runs inside a private network namespace (scripts/in-netns): nothing the tests
# start can reach a real interface.
test-linux: linux
	scripts/in-netns ctest --preset linux

test-asan: asan
	scripts/in-netns ctest --preset asan

# ThreadSanitizer over the server, the input queue and worker pool, and the laser's queue.
test-tsan: tsan
	scripts/in-netns ctest --preset tsan

# Each fuzz target runs for a bounded time over its seed corpus.
fuzz: fuzz-build
	@set -e; shopt -s nullglob; for f in build/fuzz/bin/fuzz_*; do \
	  name=$${f##*/fuzz_}; corpus=fuzz/corpus/$$name; work=$$(mktemp -d); \
	  echo "fuzz: $$name for $(FUZZ_SECONDS)s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $$work $$corpus 2>&1 | tail -n 3; \
	  status=$${PIPESTATUS[0]}; rm -rf $$work; [ $$status = 0 ] || exit $$status; \
	done

test-windows: windows
	scripts/in-netns scripts/with-wine ctest --preset windows

# Installers, into build/package/: the Windows MSI (wixl) and the Debian package, both of the
# version set in CMakeLists.txt.
package: bootstrap
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS) --target orvane-tray
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS) --target orvane-tray
	rm -rf build/package
	packaging/build-msi build/package
	packaging/build-deb build/package

# The MSI installed, started, upgraded and removed under Wine; the .deb's contents, lintian,
# and its program answering a phone.
test-package: package
	cmake --build --preset linux -j $(JOBS) --target orvane-phone
	@version=$$(cat build/linux/version.txt); \
	bash tests/package/readme_version.sh README.md $$version && \
	scripts/in-netns scripts/with-wine bash tests/package/msi_test.sh \
	  build/package/orvane-server-$$version-x64.msi $$version build/linux/bin/orvane-phone && \
	bash tests/package/sign_test.sh $$version && \
	scripts/in-netns scripts/with-xvfb bash tests/package/deb_test.sh \
	  build/package/orvane-server_$${version}_amd64.deb $$version build/linux/bin/orvane-phone

# The parts of `make test`, in turn; it prints how long each took and stops at the first
# that fails, with its status.
TEST_PARTS := test-linux test-asan test-tsan fuzz test-windows test-package
test: bootstrap
	@status=0; times=(); total=$$(date +%s); \
	for part in $(TEST_PARTS); do \
	  start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$part; status=$$?; \
	  times+=("$$(printf '%-13s %5ss' $$part $$(($$(date +%s) - start)))$$([ $$status = 0 ] || echo '  FAILED')"); \
	  [ $$status = 0 ] || break; \
	done; \
	echo "make test: time per part"; printf '  %s\n' "$${times[@]}"; \
	printf '  %-13s %5ss\n' total $$(($$(date +%s) - total)); \
	exit $$status

bench: bootstrap
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@shopt -s nullglob; for b in build/bench/bin/bench_*; do echo "== $$b"; scripts/in-netns $$b; done

# Runs the program inside a private network namespace: on Linux the native build on the
# current display (or a virtual one); ORVANE_RUN=wine runs the Windows build under Wine.
run: $(if $(filter wine,$(ORVANE_RUN)),windows,linux)
	scripts/run

clean:
	rm -rf build
