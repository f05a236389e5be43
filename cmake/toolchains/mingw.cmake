# Cross-compiles for Windows with Debian's MinGW-w64. QUENLO_CPU is i686 or x86_64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENLO_CPU QUENLO_POSIX_THREADS)
# The DLL asks the runtime for no threads. The tests start threads, and so does GoogleTest: they are built by the
# compiler of the POSIX thread model, which is the same GCC.
if(QUENLO_POSIX_THREADS)
    set(threads -posix)
endif()
set(CMAKE_C_COMPILER ${QUENLO_CPU}-w64-mingw32-gcc${threads})
set(CMAKE_CXX_COMPILER ${QUENLO_CPU}-w64-mingw32-g++${threads})

set(CMAKE_FIND_ROOT_PATH /usr/${QUENLO_CPU}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)

# The tests run under Wine.
if(QUENLO_CPU STREQUAL "i686")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine 32)
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine 64)
endif()
