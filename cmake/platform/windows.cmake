# Windows, cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake) and tested under Wine.
# Platform folders: win32/.
set(ORVANE_PLATFORM_FOLDERS win32)

# Header-only libraries come from the folder of links the toolchain file prepares.
target_include_directories(orvane_thirdparty SYSTEM INTERFACE ${ORVANE_WIN_INCLUDE})
target_compile_definitions(orvane_thirdparty INTERFACE
  _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
target_link_libraries(orvane_thirdparty INTERFACE ws2_32 mswsock iphlpapi)

# libstdc++ 12 for mingw has no platform wait: its std::binary_semaphore waits through a shared
# pool of condition variables that can lose a wake-up, and std::stop_callback waits on such a
# semaphore when its callback is running on another thread (a stop requested while a waiting
# thread returns), so a join after a stop could hang for good. POSIX semaphores (winpthreads)
# don't lose wake-ups; the changed layout is fine in one static exe built with the same flag.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# One Asio thread family for every translation unit. Asio picks its threads, mutexes and
# events from pthreads when <mutex>, <thread> or <memory> came before it (they define
# _POSIX_THREADS with mingw's posix threads) and from Win32 otherwise; an exe holding both
# starts a timer thread as one kind and joins it as the other, waiting on and closing an
# unrelated handle. Set for every target, test programs included; the build checks the exe.
add_compile_definitions(ASIO_HAS_PTHREADS=1)

# One static exe that needs no DLL beyond Windows' own.
add_link_options(-static -static-libgcc -static-libstdc++)

# Under Wine the build machine's files are reached through drive Z:.
set(ORVANE_TEST_SOURCE_PREFIX "Z:")

if(ORVANE_TESTS)
  # GoogleTest built from Debian's source package with the cross compiler.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
