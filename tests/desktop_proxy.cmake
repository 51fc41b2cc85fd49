# A program that asks GIO for the desktop's proxy in a process of its own, so the unit tests see
# each settings file afresh (GIO caches its modules and settings per process).
if(NOT APPLE)
  add_executable(corvane-desktop-proxy-probe ${CMAKE_CURRENT_SOURCE_DIR}/desktop_proxy_probe.cpp)
  target_link_libraries(corvane-desktop-proxy-probe PRIVATE corvane_environment)
  target_compile_definitions(unit_tests PRIVATE
    CORVANE_DESKTOP_PROXY_PROBE="$<TARGET_FILE:corvane-desktop-proxy-probe>")
  add_dependencies(unit_tests corvane-desktop-proxy-probe)
endif()
