# Linux with an X server. Platform folders: posix/ (what any POSIX system runs), linux/
# (Linux only: /proc, eventfd, signalfd, the XDG variables), x11/ (the X server), xdg/
# (freedesktop conventions: the autostart entry) and sni/ (the tray icon on the session bus).
set(ORVANE_PLATFORM_FOLDERS posix linux x11 xdg sni)

find_package(Threads REQUIRED)
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)

target_link_libraries(orvane_thirdparty INTERFACE Threads::Threads)

if(ORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
