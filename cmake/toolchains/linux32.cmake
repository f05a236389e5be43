# Cross-compiles for 32-bit Linux, against the libraries that scripts/unpack-i386 puts into the build folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(root ${CMAKE_CURRENT_LIST_DIR}/../../build/i386-root)
set(CMAKE_FIND_ROOT_PATH ${root})
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${root}/usr/include/i386-linux-gnu")

# The tests run under QEMU.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu -E LD_LIBRARY_PATH=${root}/usr/lib/i386-linux-gnu)
