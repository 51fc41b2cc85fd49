# Thin wrapper over CMake: `make run` starts the app, `make test` builds and runs every test.
BUILD := build
SANITIZE_BUILD := build-sanitize
PORTABLE_BUILD := build-portable
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup run test test-sanitize test-portable bench e2e-deps clean

setup:
	@./scripts/setup

run: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCORVANE_AUTOMATION=OFF
	cmake --build $(BUILD) --target corvane
	./scripts/run-app $(BUILD)/corvane

e2e-deps:
	cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error

test: setup e2e-deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCORVANE_AUTOMATION=ON
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure

test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_GUI=OFF -DCORVANE_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) --target unit_tests corvane-dispatch
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -L unit

# The host and its unit tests under clang + libc++, the toolchain family the macOS build uses.
test-portable: setup
	cmake -S . -B $(PORTABLE_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_LIBCXX=ON \
		-DCORVANE_BUILD_GUI=OFF -DCORVANE_BENCH=OFF
	cmake --build $(PORTABLE_BUILD) --target unit_tests corvane-dispatch
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -L unit

bench: setup e2e-deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCORVANE_AUTOMATION=ON
	cmake --build $(BUILD)
	./scripts/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(PORTABLE_BUILD)
