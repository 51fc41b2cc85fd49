# The page's pure modules, the bridge and the install dialog, under Node's built-in runner.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  file(GLOB UI_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.test.mjs)
  add_test(NAME ui_logic COMMAND ${NODE_EXECUTABLE} --test ${UI_TEST_FILES})
  set_tests_properties(ui_logic PROPERTIES LABELS ui TIMEOUT 120)
else()
  message(WARNING "node not found: the page's tests are not registered")
endif()
