# The program's command line (fast, no display), and the Debian package built from a clean
# release configuration in its own folder (slow: a whole optimised build, so label `package`).
if(CORVANE_BUILD_GUI)
  if(CORVANE_AUTOMATION)
    set(accepts_automation automation)
  endif()
  add_test(NAME command_line
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check-command-line $<TARGET_FILE:corvane>
                   ${PROJECT_VERSION} ${accepts_automation})
  set_tests_properties(command_line PROPERTIES LABELS unit TIMEOUT 60)

  add_test(NAME package_deb
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package/check-package ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 3600 RUN_SERIAL TRUE)
endif()
