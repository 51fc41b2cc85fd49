# The C++ format check itself, on small git checkouts (the real tree is checked by .ci/run).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(CORVANE_CLANG_FORMAT clang-format)
find_program(CORVANE_GIT git)
if(CORVANE_CLANG_FORMAT AND CORVANE_GIT)
  add_test(NAME check_format_cases
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_format_test.py)
  set_tests_properties(check_format_cases PROPERTIES LABELS unit TIMEOUT 60)
else()
  message(WARNING "clang-format or git not found: the format check's own test is not registered")
endif()
