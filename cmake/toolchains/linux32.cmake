# Cross-compiles for 32-bit Linux, against the libraries that scripts/unpack-i386 puts into the build folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(root ${CMAKE_CURRENT_LIST_DIR}/../../build/i386-root)
set(CMAKE_FIND_ROOT_PATH ${root})
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${root}/usr/include/i386-linux-gnu")

# The tests run natively where the machine runs i386 programs, which the cross compiler's own loader shows, and
# under QEMU elsewhere. Natively the programs take that loader and its libraries, so that no 32-bit package of the
# machine is needed, also by a program that a test starts.
set(sysroot /usr/i686-linux-gnu)
set(libraries ${sysroot}/lib:${root}/usr/lib/i386-linux-gnu)
execute_process(COMMAND ${sysroot}/lib/ld-linux.so.2 --version RESULT_VARIABLE loader OUTPUT_QUIET ERROR_QUIET)
if(loader STREQUAL "0")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${sysroot}/lib/ld-linux.so.2")
    set(CMAKE_CROSSCOMPILING_EMULATOR env LD_LIBRARY_PATH=${libraries})
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L ${sysroot} -E LD_LIBRARY_PATH=${root}/usr/lib/i386-linux-gnu)
endif()
