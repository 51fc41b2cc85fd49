# Libraries whose origin differs per platform. Linux takes Debian's; the macOS build links static
# copies built from pinned release sources, so the app bundle needs nothing from Homebrew at run
# time. Included before the project's warning flags, which third-party sources need not meet.
find_package(PkgConfig REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# utf8proc 2.8.0 and the tables generated from the Unicode Character Database both carry
# Unicode 15.0, the version of ICU 72 that the tests compare them with: move them together.
set(CORVANE_UNICODE_VERSION 15.0.0)

add_library(corvane_brotli INTERFACE)
add_library(corvane_utf8proc INTERFACE)
# Source archives are unpacked in-process, so every member's path is checked before it is written.
add_library(corvane_libarchive INTERFACE)
# What reads the desktop's proxy settings: GIO's proxy modules, or CFNetwork.
add_library(corvane_desktop_proxy INTERFACE)

if(APPLE)
  include(FetchContent)
  set(BUILD_SHARED_LIBS OFF)
  set(BROTLI_DISABLE_TESTS ON)
  set(UTF8PROC_ENABLE_TESTING OFF)
  FetchContent_Declare(corvane_brotli_src
                       URL https://github.com/google/brotli/archive/refs/tags/v1.1.0.tar.gz)
  FetchContent_Declare(corvane_utf8proc_src
                       URL https://github.com/JuliaStrings/utf8proc/archive/refs/tags/v2.8.0.tar.gz)
  FetchContent_Declare(corvane_ucd URL https://www.unicode.org/Public/15.0.0/ucd/UCD.zip)
  # macOS ships libarchive but not its headers; only the gzip'd tar reader is needed.
  set(ENABLE_TEST OFF)
  set(ENABLE_TAR OFF)
  set(ENABLE_CPIO OFF)
  set(ENABLE_CAT OFF)
  set(ENABLE_OPENSSL OFF)
  FetchContent_Declare(corvane_libarchive_src
                       URL https://github.com/libarchive/libarchive/releases/download/v3.6.2/libarchive-3.6.2.tar.xz)
  FetchContent_MakeAvailable(corvane_brotli_src corvane_utf8proc_src corvane_ucd
                             corvane_libarchive_src)
  target_link_libraries(corvane_brotli INTERFACE brotlidec brotlienc)
  target_link_libraries(corvane_libarchive INTERFACE archive_static)
  target_link_libraries(corvane_utf8proc INTERFACE utf8proc)
  target_link_libraries(corvane_desktop_proxy INTERFACE "-framework CoreFoundation"
                                                        "-framework CFNetwork")
  set(CORVANE_UCD_DIR ${corvane_ucd_SOURCE_DIR})
else()
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
  target_link_libraries(corvane_brotli INTERFACE PkgConfig::BROTLI)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  target_link_libraries(corvane_libarchive INTERFACE PkgConfig::LIBARCHIVE)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  target_link_libraries(corvane_desktop_proxy INTERFACE PkgConfig::GIO)
  # Static, so the Unicode version is the one the tables were generated for, whatever is
  # installed where the program runs.
  find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
  find_library(UTF8PROC_STATIC_LIBRARY NAMES libutf8proc.a REQUIRED)
  target_include_directories(corvane_utf8proc INTERFACE ${UTF8PROC_INCLUDE_DIR})
  target_link_libraries(corvane_utf8proc INTERFACE ${UTF8PROC_STATIC_LIBRARY})
  target_compile_definitions(corvane_utf8proc INTERFACE UTF8PROC_STATIC)
  set(CORVANE_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database (Debian's unicode-data)")
endif()

set(UNICODE_TABLES_CPP ${CMAKE_BINARY_DIR}/generated/unicode_tables.cpp)
add_custom_command(
  OUTPUT ${UNICODE_TABLES_CPP}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/unicode_tables.py ${CORVANE_UNICODE_VERSION}
          ${CORVANE_UCD_DIR} ${UNICODE_TABLES_CPP}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/unicode_tables.py ${CORVANE_UCD_DIR}/PropList.txt
          ${CORVANE_UCD_DIR}/DerivedCoreProperties.txt ${CORVANE_UCD_DIR}/SpecialCasing.txt
  COMMENT "Generating Unicode ${CORVANE_UNICODE_VERSION} tables"
  VERBATIM)
