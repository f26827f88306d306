# The two commands of a fresh machine: `make run ARGS="--help"` and `make test`.
JOBS ?= $(shell nproc)
ASAN := build/asan
REL := build/release
LINT := build/lint
ARGS ?=

.PHONY: deps build run test bench clean fuzz fuzz-catalog lint

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_TESTS=OFF
	cmake --build $(REL) -j $(JOBS) --target veldrin

run: build
	./$(REL)/veldrin $(ARGS)

test: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELDRIN_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory fuzz-catalog

# The catalogue decoder reads files a user may be handed, so every test run also fuzzes it for a
# bounded time (CATALOG_FUZZ_TIME seconds, 20 by default).
CATALOG_FUZZ_TIME ?= 20
fuzz-catalog: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELDRIN_FUZZ=ON -DVELDRIN_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target catalog_fuzz
	FUZZ_TIME=$(CATALOG_FUZZ_TIME) bash fuzz/run build/fuzz catalog

bench: build
	bash bench/run

# libFuzzer targets with clang, each run FUZZ_TIME seconds (20 by default): `make fuzz FUZZ_TIME=60`.
fuzz: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELDRIN_FUZZ=ON -DVELDRIN_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target veldrin_fuzz
	bash fuzz/run build/fuzz

# clang-tidy with the checks of .clang-tidy over src/, every finding an error. It reads the compile
# database of a clang configuration (configured only, not built): GCC's flags are not all clang's.
lint: deps
	cmake -S . -B $(LINT) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVELDRIN_TESTS=OFF
	run-clang-tidy -p $(LINT) -j $(JOBS) -quiet -header-filter='^$(CURDIR)/src/' '^$(CURDIR)/src/'

clean:
	rm -rf build
