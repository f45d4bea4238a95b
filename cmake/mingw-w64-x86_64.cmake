# Cross-compile a static Windows exe with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# ctest runs the Windows test programs under Wine (scripts/with-wine sets the prefix and display).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)

# The mingw compiler does not search /usr/include; give it a folder that holds just the
# header-only libraries we use.
set(ORVANE_WIN_INCLUDE ${CMAKE_BINARY_DIR}/win-include)
file(MAKE_DIRECTORY ${ORVANE_WIN_INCLUDE})
foreach(entry asio asio.hpp rapidjson)
  if(NOT EXISTS ${ORVANE_WIN_INCLUDE}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${ORVANE_WIN_INCLUDE}/${entry} SYMBOLIC)
  endif()
endforeach()
