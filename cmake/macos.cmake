# The macOS app: the Cocoa + WKWebView backend around the embedded page, as Corvane.app with its
# Info.plist, its icon and Sparkle.framework. Included by gui.cmake on Apple only.
enable_language(OBJCXX)

# Software updates. A build without both has no SUFeedURL, so the app creates no updater; with
# one but not the other the configuration stops (an unsigned feed is never trusted).
set(CORVANE_SPARKLE_FEED_URL "" CACHE STRING "Sparkle appcast address (https); empty: no updater")
set(CORVANE_SPARKLE_PUBLIC_KEY "" CACHE STRING
    "Sparkle EdDSA public key (base64, as generate_keys prints it); empty: no updater")
set(CORVANE_BUNDLE_VERSION "" CACHE STRING
    "CFBundleVersion, an integer that grows with every release; empty: MAJOR*10000+MINOR*100+PATCH")

# Sparkle 2 as its release ships it (the framework with its XPC services and Autoupdate), pinned
# by version and hash. The framework keeps its symbolic links, which its signature covers.
include(FetchContent)
FetchContent_Declare(corvane_sparkle
  URL https://github.com/sparkle-project/Sparkle/releases/download/2.6.4/Sparkle-2.6.4.tar.xz
  URL_HASH SHA256=50612a06038abc931f16011d7903b8326a362c1074dabccb718404ce8e585f0b)
FetchContent_MakeAvailable(corvane_sparkle)
set(SPARKLE_FRAMEWORKS ${corvane_sparkle_SOURCE_DIR})

# The shell's Cocoa backend, Objective-C++ with ARC: the layer above the shell's portable part.
file(GLOB COCOA_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/cocoa/*.mm)
add_library(corvane_shell_cocoa STATIC ${COCOA_SHELL_SOURCES})
target_compile_options(corvane_shell_cocoa PRIVATE -fobjc-arc -F${SPARKLE_FRAMEWORKS})
target_link_libraries(corvane_shell_cocoa PUBLIC corvane_shell_core "-framework AppKit"
                      "-framework WebKit" "-framework UniformTypeIdentifiers"
                      "-F${SPARKLE_FRAMEWORKS}" "-framework Sparkle")

set(CORVANE_PRODUCT_NAME Corvane)
set(CORVANE_EXECUTABLE Corvane)
set(CORVANE_VERSION ${PROJECT_VERSION})
set(CORVANE_MINIMUM_MACOS ${CMAKE_OSX_DEPLOYMENT_TARGET})
include(${CMAKE_SOURCE_DIR}/packaging/macos/render-info-plist.cmake)
set(APP_INFO_PLIST ${CMAKE_BINARY_DIR}/packaging/Info.plist)
corvane_render_info_plist(${APP_INFO_PLIST})

# The icon from the same sources as the Linux package's, 16 to 1024 px with the @2x sizes.
file(GLOB HICOLOR_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/icons/*.png)
set(APP_ICON ${CMAKE_BINARY_DIR}/packaging/AppIcon.icns)
add_custom_command(
  OUTPUT ${APP_ICON}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/macos/make-icns ${APP_ICON}
          ${HICOLOR_ICONS}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/macos/make-icns ${HICOLOR_ICONS}
  COMMENT "Writing AppIcon.icns"
  VERBATIM)
set_source_files_properties(${APP_ICON} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)

add_executable(corvane MACOSX_BUNDLE src/main.cpp ${EMBEDDED_ASSETS_CPP} ${APP_ICON})
target_link_libraries(corvane PRIVATE corvane_lib corvane_shell_cocoa)
set_target_properties(corvane PROPERTIES
  OUTPUT_NAME ${CORVANE_EXECUTABLE}
  MACOSX_BUNDLE_INFO_PLIST ${APP_INFO_PLIST}
  # Sparkle is found inside the bundle, wherever the bundle is.
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "@executable_path/../Frameworks")
# ditto copies the framework as it is, links and all.
add_custom_command(TARGET corvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_BUNDLE_CONTENT_DIR:corvane>/Frameworks
  COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_BUNDLE_CONTENT_DIR:corvane>/Frameworks/Sparkle.framework
  COMMAND ditto ${SPARKLE_FRAMEWORKS}/Sparkle.framework
          $<TARGET_BUNDLE_CONTENT_DIR:corvane>/Frameworks/Sparkle.framework
  VERBATIM)
