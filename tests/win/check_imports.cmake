# SPDX-License-Identifier: MIT
# The shipped program is a 64-bit executable that imports only DLLs every Windows has: the C++
# runtime, libgcc and winpthreads are linked in.
#   cmake -DEXE=ledpanel.exe -DOBJDUMP=x86_64-w64-mingw32-objdump -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll user32.dll gdi32.dll comctl32.dll imm32.dll shell32.dll msvcrt.dll
                comdlg32.dll ole32.dll windowscodecs.dll ws2_32.dll advapi32.dll crypt32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(NOT headers MATCHES "Magic[ \t]+020b")
  message(FATAL_ERROR "${EXE} is not a 64-bit (PE32+) executable")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "no imports read from ${EXE}")
endif()
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} imports DLLs Windows does not have: ${foreign}")
endif()
message(STATUS "${EXE}: PE32+, imports ${imports}")
