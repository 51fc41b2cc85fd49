# End-to-end tests: the real app under a private Xvfb, driven through WebKitWebDriver with
# selenium-webdriver (tests/e2e/node_modules, installed by `npm ci`). Each *.test.mjs file is one
# CTest test. They need the automation support that CORVANE_AUTOMATION compiles in.
if(CORVANE_BUILD_GUI AND CORVANE_AUTOMATION)
  find_program(NODE_EXECUTABLE node REQUIRED)
  file(GLOB E2E_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.test.mjs)
  foreach(file ${E2E_TEST_FILES})
    get_filename_component(name ${file} NAME_WE)
    add_test(NAME e2e_${name}
             COMMAND ${NODE_EXECUTABLE} --test --test-reporter=spec ${file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
    set_tests_properties(e2e_${name} PROPERTIES
      LABELS e2e
      TIMEOUT 600
      # Each file starts its own X server (a free display), driver (a free port) and app, so files
      # may run side by side; `ctest -j` bounds how many.
      ENVIRONMENT "CORVANE_APP=$<TARGET_FILE:corvane>;CORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};CORVANE_DESKTOP_ENTRY=${CMAKE_BINARY_DIR}/packaging/${CORVANE_APP_ID}.desktop")
  endforeach()
endif()
