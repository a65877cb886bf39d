# SPDX-License-Identifier: MIT
# libmosquitto in the Windows build: the imported target ledpanel::mosquitto (the static client
# library, its header, OpenSSL's static libraries when it has TLS, and the Windows libraries
# they call). Included by what links it.
#
# The library is cross-built by scripts/build-mosquitto-windows from Debian's source package,
# once per version, into a cache outside the tree; configuring runs that script, which returns
# at once when the cache holds the version. LEDPANEL_MOSQUITTO_WINDOWS_DIR names a folder laid
# out the same way (include/, lib/) to use instead.
if(TARGET ledpanel::mosquitto)
  return()
endif()
if(NOT WIN32)
  message(FATAL_ERROR "MosquittoWindows.cmake is for the Windows build; Linux links libmosquitto-dev")
endif()

set(LEDPANEL_MOSQUITTO_WINDOWS_DIR "" CACHE PATH
    "A cross-built libmosquitto (include/, lib/); empty: scripts/build-mosquitto-windows makes one")
set(mosquitto_dir ${LEDPANEL_MOSQUITTO_WINDOWS_DIR})
if(NOT mosquitto_dir)
  # Its progress goes to standard error, which the configure step shows.
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-mosquitto-windows --print-dir
                  OUTPUT_VARIABLE mosquitto_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "scripts/build-mosquitto-windows failed (its output is above)")
  endif()
endif()
if(NOT EXISTS ${mosquitto_dir}/include/mosquitto.h OR
   NOT EXISTS ${mosquitto_dir}/lib/libmosquitto_static.a)
  message(FATAL_ERROR "${mosquitto_dir} holds no cross-built libmosquitto")
endif()

# With TLS, OpenSSL's static libraries lie beside it (LEDPANEL_MOSQUITTO_TLS=0 when the script ran
# makes one without). A program knows which it has from LEDPANEL_MOSQUITTO_TLS, 1 or 0, and the
# build from LEDPANEL_MOSQUITTO_WINDOWS_TLS.
set(mosquitto_tls 0)
set(mosquitto_openssl "")
set(mosquitto_openssl_include "")
if(EXISTS ${mosquitto_dir}/lib/libssl.a)
  set(mosquitto_tls 1)
  # The Windows libraries OpenSSL's mingw64 build names (crypt32, gdi32).
  set(mosquitto_openssl ${mosquitto_dir}/lib/libssl.a ${mosquitto_dir}/lib/libcrypto.a crypt32 gdi32)
  # OpenSSL's headers, for the publisher's TLS context of its own: in the folder, or (a cache
  # made before they were copied there) in the OpenSSL folder BUILD-INFO names.
  file(STRINGS ${mosquitto_dir}/BUILD-INFO built REGEX "with OpenSSL ")
  string(REGEX REPLACE ".*with OpenSSL ([^ ]+).*" "\\1" ssl_built "${built}")
  foreach(dir ${mosquitto_dir}/include ${mosquitto_dir}/../openssl-${ssl_built}-mingw64/include)
    if(EXISTS ${dir}/openssl/ssl.h)
      get_filename_component(dir ${dir} ABSOLUTE)
      set(mosquitto_openssl_include ";${dir}")
      break()
    endif()
  endforeach()
  if(NOT mosquitto_openssl_include)
    message(FATAL_ERROR "no OpenSSL headers beside ${mosquitto_dir}: remove it to build it again")
  endif()
endif()
if(mosquitto_tls)
  message(STATUS "libmosquitto for Windows: ${mosquitto_dir} (TLS: OpenSSL ${ssl_built})")
else()
  message(STATUS "libmosquitto for Windows: ${mosquitto_dir} (TLS: 0)")
endif()

add_library(ledpanel::mosquitto STATIC IMPORTED GLOBAL)
set_target_properties(ledpanel::mosquitto PROPERTIES
  IMPORTED_LOCATION ${mosquitto_dir}/lib/libmosquitto_static.a
  INTERFACE_INCLUDE_DIRECTORIES "${mosquitto_dir}/include${mosquitto_openssl_include}"
  # Without LIBMOSQUITTO_STATIC the header declares the functions as imported from a DLL.
  INTERFACE_COMPILE_DEFINITIONS "LIBMOSQUITTO_STATIC;LEDPANEL_MOSQUITTO_TLS=${mosquitto_tls}"
  # Sockets; the access lists and random numbers of advapi32; and winpthreads, for the
  # library's own network thread (linked in, as the programs link with -static).
  INTERFACE_LINK_LIBRARIES "${mosquitto_openssl};ws2_32;advapi32;pthread")
# Where the licences of the libraries linked in lie (mosquitto/, and openssl/ with TLS), for the
# packages to carry them.
set_target_properties(ledpanel::mosquitto PROPERTIES LEDPANEL_LICENCES ${mosquitto_dir}/share/doc)
set(LEDPANEL_MOSQUITTO_WINDOWS_TLS ${mosquitto_tls} CACHE INTERNAL "Whether ledpanel::mosquitto has TLS")
unset(mosquitto_dir)
unset(mosquitto_tls)
unset(mosquitto_openssl)
unset(mosquitto_openssl_include)
unset(built)
unset(ssl_built)
