# What can be proven about the macOS app on this machine: every macOS source type-checks
# against our declarations (and each planted mistake fails that check), the icon file and the
# Info.plist come out as macOS reads them, and WebKit's button mask reaches the link policy
# right. Label `macos`; the quick ones are `unit` too.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

find_program(CORVANE_CLANGXX clang++)
if(CORVANE_CLANGXX)
  add_test(NAME macos_typecheck COMMAND ${CMAKE_SOURCE_DIR}/scripts/typecheck-macos)
  add_test(NAME macos_typecheck_planted_mistakes
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/typecheck_macos_test.py)
  set_tests_properties(macos_typecheck macos_typecheck_planted_mistakes PROPERTIES
                       LABELS macos TIMEOUT 300 ENVIRONMENT CXX=${CORVANE_CLANGXX})
else()
  message(WARNING "clang++ not found: the macOS type-check is not registered")
endif()

add_test(NAME macos_icns COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/icns_test.py)
add_test(NAME macos_info_plist
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/info_plist_test.py
                 ${CMAKE_COMMAND} ${PROJECT_VERSION} ${CORVANE_APP_ID})
set_tests_properties(macos_icns macos_info_plist PROPERTIES LABELS "macos;unit" TIMEOUT 60)

# The button-mask table lives in unit_tests; listed here a second time under this label.
gtest_discover_tests(unit_tests TEST_FILTER "WebKitButtonMask/*" TEST_PREFIX "macos." DISCOVERY_TIMEOUT 60
                     NO_PRETTY_VALUES PROPERTIES TIMEOUT 60 LABELS macos)

# The workflows the Mac and Linux runners take: actionlint and ShellCheck, each planted fault
# caught. Needs tools/lint's packages (`make lint-deps`, which `make test` runs).
find_program(NODE_EXECUTABLE node)
find_program(CORVANE_SHELLCHECK shellcheck)
if(NODE_EXECUTABLE AND CORVANE_SHELLCHECK)
  add_test(NAME macos_lint_workflows
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/lint_workflows_test.py)
  set_tests_properties(macos_lint_workflows PROPERTIES LABELS macos TIMEOUT 300)
else()
  message(WARNING "node or shellcheck not found: the workflow lint is not registered")
endif()
