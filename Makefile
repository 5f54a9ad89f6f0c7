# The two commands of the README: `make run` and `make test`.
# Each does the whole set-up: Debian packages, the network library, the build.

JOBS ?= $(shell nproc)
APP_BUILD := build/app
TEST_BUILD := build/test

.PHONY: run test setup app-build test-build clean

setup:
	@tools/setup.sh

app-build: setup
	cmake -S . -B $(APP_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVALANE_TESTS=OFF
	cmake --build $(APP_BUILD) -j $(JOBS)

test-build: setup
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTERVALANE_SANITIZE=ON -DTERVALANE_TESTS=ON -DBUILD_SHARED_LIBS=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: app-build
	tools/run-app.sh $(APP_BUILD)

test: test-build
	tools/run-tests.sh $(TEST_BUILD)

clean:
	rm -rf build
