# Finds Quorbit's dependencies: Debian packages through pkg-config and CMake packages,
# and the pinned trees that scripts/setup unpacked (their paths are in paths.env).

if(DEFINED ENV{QUORBIT_DEPS})
  set(QUORBIT_DEPS "$ENV{QUORBIT_DEPS}" CACHE PATH "Pinned third-party sources and builds")
else()
  set(QUORBIT_DEPS "$ENV{HOME}/.cache/quorbit-deps" CACHE PATH "Pinned third-party sources and builds")
endif()
if(NOT EXISTS "${QUORBIT_DEPS}/paths.env")
  message(FATAL_ERROR "Run scripts/setup first: ${QUORBIT_DEPS}/paths.env is missing")
endif()
file(STRINGS "${QUORBIT_DEPS}/paths.env" _quorbit_paths)
foreach(_line IN LISTS _quorbit_paths)
  if(_line MATCHES "^([A-Z0-9_]+)=(.*)$")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
# The X11 back end: our own Xlib connections and the extensions it reads the screen
# with; GIO for desktop entries and gdk-pixbuf for theme icons.
pkg_check_modules(X11_CAPTURE REQUIRED IMPORTED_TARGET x11 xext xrandr xcomposite xdamage xfixes xrender xres)
pkg_check_modules(GIO_DESKTOP REQUIRED IMPORTED_TARGET gio-unix-2.0 gdk-pixbuf-2.0)
find_path(HINNANT_DATE_INCLUDE date/date.h REQUIRED)
find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
find_path(CPP_HTTPLIB_INCLUDE httplib.h REQUIRED)
add_library(quorbit_httplib INTERFACE)
target_include_directories(quorbit_httplib INTERFACE ${CPP_HTTPLIB_INCLUDE})
target_link_libraries(quorbit_httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} OpenSSL::SSL Threads::Threads)
# The shared library is built with TLS, zlib and Brotli; its header lays out its classes
# differently without these, so every user must see the same definitions.
target_compile_definitions(quorbit_httplib INTERFACE
  CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
