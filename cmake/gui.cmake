# The desktop application: the embedded page in a GTK 3 + WebKitGTK 4.1 shell, or on macOS in
# the Cocoa + WKWebView one (cmake/macos.cmake).

# Build-time generator: every page file, Brotli-compressed, into one C++ source.
add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE corvane_brotli)

file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/ui/*)
# Editor and package-manager leftovers are not part of the page.
list(FILTER UI_FILES EXCLUDE REGEX "/node_modules/|/\\.[^/]*$|/\\.[^/]*/")
# The page as shipped: the same files, with the modules bundled into index.html.
set(PAGE_DIR ${CMAKE_BINARY_DIR}/generated/page)
list(TRANSFORM UI_FILES REPLACE "^${CMAKE_SOURCE_DIR}/ui/" "${PAGE_DIR}/" OUTPUT_VARIABLE PAGE_FILES)
# The modules as one classic script beside index.html.
list(APPEND PAGE_FILES ${PAGE_DIR}/bundle.js)
add_custom_command(
  OUTPUT ${PAGE_FILES}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/bundle_page.py ${CMAKE_SOURCE_DIR}/ui ${PAGE_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/bundle_page.py ${UI_FILES}
  COMMENT "Bundling the page"
  VERBATIM)
set(EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${EMBEDDED_ASSETS_CPP}
  COMMAND embed_assets ${EMBEDDED_ASSETS_CPP} ${PAGE_DIR} ${PAGE_FILES}
  DEPENDS embed_assets ${PAGE_FILES}
  COMMENT "Embedding page assets"
  VERBATIM)

if(APPLE)
  include(cmake/macos.cmake)
  return()
endif()

pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

# The shell's GTK backend: the layer above the shell's portable part.
file(GLOB GTK_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/gtk/gtk_*.cpp)
add_library(corvane_shell_gtk STATIC ${GTK_SHELL_SOURCES})
target_link_libraries(corvane_shell_gtk PUBLIC corvane_shell_core PkgConfig::WEBKIT)

add_executable(corvane src/main.cpp ${EMBEDDED_ASSETS_CPP})
target_link_libraries(corvane PRIVATE corvane_lib corvane_shell_gtk)
