# make run   - install missing packages, build, start the master (data in ./quarn-master-data)
# make test  - install missing packages, build with AddressSanitizer and UBSan, run every
#              test; then the unit tests again under ThreadSanitizer
# make build - build the release binary build/quarn-master
# make bench - build optimised and print the benchmark figures

JOBS ?= $(shell nproc)
CMAKE_LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: deps build run test bench format clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_LAUNCHER) >/dev/null
	cmake --build build -j $(JOBS)

run: build
	./build/quarn-master

test: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=address,undefined $(CMAKE_LAUNCHER) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=thread $(CMAKE_LAUNCHER) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target quarn_tests
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/quarn_tests --gtest_brief=1

bench: build
	cmake --build build -j $(JOBS) --target quarn-bench
	./build/quarn-bench

format:
	clang-format -i $$(git ls-files --cached --others --exclude-standard 'src/*.cpp' 'src/*.h' 'bench/*.cpp' 'bench/*.h')

clean:
	rm -rf build build-asan build-tsan
