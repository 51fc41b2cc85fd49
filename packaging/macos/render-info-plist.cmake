# The bundle's Info.plist from Info.plist.in. Used by the macOS build (include) and by its test
# (cmake -P with the same variables given as -D):
#   OUTPUT, CORVANE_PRODUCT_NAME, CORVANE_EXECUTABLE, CORVANE_APP_ID, CORVANE_VERSION,
#   CORVANE_BUNDLE_VERSION (may be empty), CORVANE_MINIMUM_MACOS, CORVANE_SPARKLE_FEED_URL, CORVANE_SPARKLE_PUBLIC_KEY
# The feed and its key come together or not at all: a build without them carries no SUFeedURL,
# so the app creates no updater. An update is never taken without its signature checked.
function(corvane_render_info_plist output)
  foreach(name CORVANE_PRODUCT_NAME CORVANE_EXECUTABLE CORVANE_APP_ID CORVANE_VERSION
               CORVANE_BUNDLE_VERSION CORVANE_MINIMUM_MACOS CORVANE_SPARKLE_FEED_URL
               CORVANE_SPARKLE_PUBLIC_KEY)
    # Values go into XML text and pass CMake's second configure of the bundle plist unchanged.
    if("${${name}}" MATCHES "[<>&\"'@$;\\\\]")
      message(FATAL_ERROR "${name} holds a character the Info.plist cannot carry: ${${name}}")
    endif()
  endforeach()
  if(NOT CORVANE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "CORVANE_VERSION must read MAJOR.MINOR.PATCH, not '${CORVANE_VERSION}'")
  endif()
  # CFBundleVersion must grow with every release: MAJOR * 10000 + MINOR * 100 + PATCH unless set.
  if(CORVANE_BUNDLE_VERSION STREQUAL "")
    string(REPLACE "." ";" parts "${CORVANE_VERSION}")
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 patch)
    math(EXPR CORVANE_BUNDLE_VERSION "${major} * 10000 + ${minor} * 100 + ${patch}")
  endif()
  if(NOT CORVANE_BUNDLE_VERSION MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "CORVANE_BUNDLE_VERSION must be a positive integer, not '${CORVANE_BUNDLE_VERSION}'")
  endif()
  set(feed "${CORVANE_SPARKLE_FEED_URL}")
  set(key "${CORVANE_SPARKLE_PUBLIC_KEY}")
  if((feed STREQUAL "") AND (key STREQUAL ""))
    set(CORVANE_UPDATER_KEYS "")
  elseif((feed STREQUAL "") OR (key STREQUAL ""))
    message(FATAL_ERROR "CORVANE_SPARKLE_FEED_URL and CORVANE_SPARKLE_PUBLIC_KEY go together: "
                        "an update feed without its signing key would be taken on trust")
  elseif(NOT feed MATCHES "^https://[^ ]+$")
    message(FATAL_ERROR "CORVANE_SPARKLE_FEED_URL must be an https address, not '${feed}'")
  elseif(NOT key MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "CORVANE_SPARKLE_PUBLIC_KEY must be base64 (generate_keys prints it)")
  else()
    set(CORVANE_UPDATER_KEYS "  <key>SUFeedURL</key>\n  <string>${feed}</string>\n"
                             "  <key>SUPublicEDKey</key>\n  <string>${key}</string>\n")
    string(CONCAT CORVANE_UPDATER_KEYS ${CORVANE_UPDATER_KEYS})
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  corvane_render_info_plist(${OUTPUT})
endif()
