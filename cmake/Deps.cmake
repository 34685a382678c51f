# Imported targets for the third-party libraries that scripts/build-deps.sh
# cross-builds (static, i686 MinGW-w64) into QUORVAN_DEPS_PREFIX.
#
#   deps::zlib      deps::minizip   deps::openssl (deps::ssl + deps::crypto)
#   deps::curl      deps::pcre2     deps::jsoncpp   deps::lzma
#   deps::gtest     deps::gtest_main deps::gmock    deps::gmock_main
#
# Each carries its include directory, the compile definitions its headers need
# for static linking and the Windows system libraries it depends on.
include_guard(GLOBAL)

if(NOT QUORVAN_DEPS_PREFIX)
  message(FATAL_ERROR "Deps.cmake: QUORVAN_DEPS_PREFIX is not set")
endif()
get_filename_component(_qd "${QUORVAN_DEPS_PREFIX}" ABSOLUTE)
if(NOT EXISTS "${_qd}/.complete")
  message(FATAL_ERROR "Deps.cmake: ${_qd} is not a complete prefix of scripts/build-deps.sh")
endif()

# Let find_package()/find_library() of the project see the prefix too, also
# with a toolchain that restricts searches to its find root path.
list(APPEND CMAKE_PREFIX_PATH "${_qd}")
list(APPEND CMAKE_FIND_ROOT_PATH "${_qd}")

# _quorvan_dep(NAME FILE [DEFS d...] [LIBS l...]): deps::NAME, a static imported
# library <prefix>/lib/FILE with the prefix's include directory.
function(_quorvan_dep name file)
  cmake_parse_arguments(PARSE_ARGV 2 A "" "" "DEFS;LIBS")
  set(path "${_qd}/lib/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Deps.cmake: missing ${path}")
  endif()
  add_library(deps::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(deps::${name} PROPERTIES
    IMPORTED_LOCATION "${path}"
    IMPORTED_LINK_INTERFACE_LANGUAGES "C;CXX"
    INTERFACE_INCLUDE_DIRECTORIES "${_qd}/include"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFS}"
    INTERFACE_LINK_LIBRARIES "${A_LIBS}")
endfunction()

_quorvan_dep(zlib    libz.a)
_quorvan_dep(minizip libminizip.a LIBS deps::zlib)

_quorvan_dep(crypto  libcrypto.a LIBS ws2_32 gdi32 crypt32 bcrypt user32 advapi32)
_quorvan_dep(ssl     libssl.a    LIBS deps::crypto)
add_library(deps::openssl INTERFACE IMPORTED GLOBAL)
set_target_properties(deps::openssl PROPERTIES INTERFACE_LINK_LIBRARIES "deps::ssl;deps::crypto")

_quorvan_dep(curl    libcurl.a DEFS CURL_STATICLIB
  LIBS deps::openssl deps::zlib ws2_32 crypt32 bcrypt advapi32 winmm iphlpapi)

_quorvan_dep(pcre2   libpcre2-16.a DEFS PCRE2_STATIC PCRE2_CODE_UNIT_WIDTH=16)
_quorvan_dep(jsoncpp libjsoncpp.a)
_quorvan_dep(lzma    liblzma.a DEFS LZMA_API_STATIC)

# googletest was built without pthreads (Win32 threading primitives instead);
# its headers must agree.
_quorvan_dep(gtest      libgtest.a      DEFS GTEST_HAS_PTHREAD=0)
_quorvan_dep(gtest_main libgtest_main.a LIBS deps::gtest)
_quorvan_dep(gmock      libgmock.a      LIBS deps::gtest)
_quorvan_dep(gmock_main libgmock_main.a LIBS deps::gmock)

unset(_qd)
