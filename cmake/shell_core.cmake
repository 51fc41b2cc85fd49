# The shell's portable parts (no GTK): asset lookup, permissions, link policy, bridge routing,
# event batching, URL opener. The application and the unit tests both link it.
include_guard(GLOBAL)
file(GLOB SHELL_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(corvane_shell_core STATIC ${SHELL_CORE_SOURCES})
target_link_libraries(corvane_shell_core PUBLIC corvane_core corvane_brotli)
