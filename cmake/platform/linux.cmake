# Linux with an X server or a Wayland compositor. Platform folders: posix/ (what any POSIX
# system runs), linux/ (Linux only: /proc, eventfd, signalfd, the XDG variables), x11/ (the X
# server), wlroots/ (Wayland compositors built on wlroots), xdg/ (freedesktop conventions: the
# autostart entry) and sni/ (the tray icon on the session bus).
set(ORVANE_PLATFORM_FOLDERS posix linux x11 wlroots xdg sni)

find_package(Threads REQUIRED)
find_package(X11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
# Wayland clients, and the scanner that makes their protocol code from the protocol files.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client xkbcommon)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

target_link_libraries(orvane_thirdparty INTERFACE Threads::Threads)

if(ORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
