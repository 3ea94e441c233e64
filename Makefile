# make run: install what is missing, build, start the program.
# make test: install what is missing, build with sanitizers, run every test.
# make bench: build optimised and run the benchmarks.
# make tsan: build with ThreadSanitizer and run the engine's tests.

JOBS ?= $(shell nproc)
# How long `make bench` measures the engine's process cost in each situation.
COST_SECONDS ?= 20
# How many times each call is set up afresh and measured; the ratios' median is printed.
COST_ROUNDS ?= 5
RUN_DIR := build/run
TEST_DIR := build/test
TSAN_DIR := build/tsan

.PHONY: run test bench tsan deps build build-test clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	cmake --build $(RUN_DIR) -j $(JOBS)

run: build
	./$(RUN_DIR)/gui/kavrinquorvel

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKQ_SANITIZE=ON -DKQ_FUZZ=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900 $(CTEST_ARGS)

# The engine's tests (the GUI's toolkit libraries are not instrumented); the
# two ThreadSanitizer sub-builds of `make test` are left out, they build their own.
tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKQ_TSAN=ON -DKQ_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/data/tsan_suppressions.txt" \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -R '^source/' -E 'UnderTsan' $(CTEST_ARGS)

bench: build
	@for b in $$(find $(RUN_DIR)/tests -name '*_benchmark' -type f -executable | sort); do \
	  echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done
	@echo "== engine cost"; $(RUN_DIR)/tests/engine_cost_meter --seconds $(COST_SECONDS) --rounds $(COST_ROUNDS)

clean:
	rm -rf build
