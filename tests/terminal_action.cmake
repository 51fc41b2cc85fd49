# The terminal's --install, --repair and --uninstall on a fake machine, in a process of its own:
# a Ctrl-C and a real terminal reach it as they reach corvane-setup.
add_executable(corvane-terminal-action ${CMAKE_CURRENT_SOURCE_DIR}/terminal_action.cpp)
target_link_libraries(corvane-terminal-action PRIVATE corvane_lib)
target_compile_definitions(unit_tests PRIVATE
  CORVANE_TERMINAL_ACTION="$<TARGET_FILE:corvane-terminal-action>")
add_dependencies(unit_tests corvane-terminal-action)
