# The include check: the real tree must pass, and the check itself is tested on small trees
# with includes that point up.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME check_includes COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-includes
                                     ${CMAKE_SOURCE_DIR})
add_test(NAME check_includes_cases
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_includes_test.py)
set_tests_properties(check_includes check_includes_cases PROPERTIES LABELS unit TIMEOUT 60)
