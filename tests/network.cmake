# Tests against real broken networks: faulty servers on loopback (network/fault_server.py),
# Debian's tinyproxy, and no network at all, since every test runs in a network namespace of its
# own (network/in-netns). Linux only; the sanitizer and libc++ builds leave them out, as they
# build just the unit tests.
if(NOT APPLE AND NOT CORVANE_SANITIZE AND NOT CORVANE_LIBCXX)
  file(GLOB NETWORK_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/network/*.cpp)
  add_executable(network_tests ${NETWORK_TEST_SOURCES}
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/main.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/test_support.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/loopback_http.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/dispatch_run.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/tar_fixture.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/unit/cli_fixture.cpp)
  target_include_directories(network_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
  target_link_libraries(network_tests PRIVATE corvane_commands GTest::gtest)
  target_compile_definitions(network_tests PRIVATE
    CORVANE_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    CORVANE_DISPATCH_BIN="$<TARGET_FILE:corvane-dispatch>"
    CORVANE_NETWORK_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/network")
  add_dependencies(network_tests corvane-dispatch)
  # CTest starts every test through it, so none can reach a real network.
  set_target_properties(network_tests PROPERTIES
    CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/network/in-netns)
  # PRE_TEST: the list is read when CTest runs, so a build without namespaces still builds.
  gtest_discover_tests(network_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES LABELS network TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
