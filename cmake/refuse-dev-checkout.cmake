# Run by CPack before it packs: a package never holds a binary that runs a development checkout.
if(NOT CPACK_CORVANE_DEV_CHECKOUT STREQUAL "")
  message(FATAL_ERROR "This build runs the CLI from the development checkout "
                      "${CPACK_CORVANE_DEV_CHECKOUT}; package a Release build (make package), "
                      "or configure with -DCORVANE_DEV_CHECKOUT=")
endif()
