# Linux with an X server or a Wayland compositor. Platform folders: posix/ (what any POSIX
# system runs), linux/ (Linux only: /proc, eventfd, signalfd, the XDG variables), x11/ (the X
# server), wayland/ (what every Wayland compositor shares), wlroots/ (compositors built on
# wlroots), kwin/ (KDE's compositor), mutter/ (GNOME's), portal/ (the desktop portal), gnome/ (GNOME Shell), xdg/ (freedesktop conventions: the
# autostart entry) and sni/ (the tray icon on the session bus).
set(ORVANE_PLATFORM_FOLDERS posix linux x11 wayland wlroots kwin mutter portal gnome xdg sni)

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
find_package(PlasmaWaylandProtocols REQUIRED)
# The stable protocols (xdg-shell, for the test clients' windows).
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)

# orvane_wayland_protocol(TARGET XML): generates the client header and code of the protocol
# file into the build tree, as a library of the calling folder (a generated file has its rule
# only in the folder that makes it) that TARGET links.
function(orvane_wayland_protocol target xml)
  get_filename_component(protocol ${xml} NAME_WE)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  file(MAKE_DIRECTORY ${generated})
  add_custom_command(OUTPUT ${generated}/${protocol}-client.h ${generated}/${protocol}.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${generated}/${protocol}-client.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${generated}/${protocol}.c
    DEPENDS ${xml} VERBATIM)
  set(lib ${target}_${protocol})
  string(REPLACE "-" "_" lib ${lib})
  add_library(${lib} STATIC ${generated}/${protocol}.c ${generated}/${protocol}-client.h)
  target_include_directories(${lib} PUBLIC ${generated})
  target_link_libraries(${lib} PUBLIC PkgConfig::WAYLAND)
  target_link_libraries(${target} PUBLIC ${lib})
endfunction()

target_link_libraries(orvane_thirdparty INTERFACE Threads::Threads)

if(ORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
