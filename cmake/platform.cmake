# One file per operating system, cmake/platform/<os>.cmake (the lower-case CMAKE_SYSTEM_NAME),
# chooses what is this platform's own: the folders that hold its layers
# (ORVANE_PLATFORM_FOLDERS), the system libraries and packages they use, and its link and
# test set-up. Every subsystem folder calls orvane_add_platform_folders() to add its own
# folders of those names; each such folder's CMakeLists.txt adds its sources and libraries
# to the subsystem's targets. Another operating system is a new file here plus its folders.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" ORVANE_OS)
set(ORVANE_PLATFORM_FILE ${CMAKE_CURRENT_LIST_DIR}/platform/${ORVANE_OS}.cmake)
if(NOT EXISTS ${ORVANE_PLATFORM_FILE})
  message(FATAL_ERROR "No build for ${CMAKE_SYSTEM_NAME}: ${ORVANE_PLATFORM_FILE} does not exist")
endif()

# Prefix that turns a path of the source tree into one a test program can open (set by the
# platform file when its programs see the build machine's files under another name).
set(ORVANE_TEST_SOURCE_PREFIX "")

include(${ORVANE_PLATFORM_FILE})

# Adds each of this platform's folders found in the current folder.
function(orvane_add_platform_folders)
  foreach(folder IN LISTS ORVANE_PLATFORM_FOLDERS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()
