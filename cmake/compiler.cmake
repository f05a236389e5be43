set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The project's own targets build without a warning. A program that a user adds beside them is left to the
# compiler's defaults.
function(quenlo_strict)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Werror)
    endforeach()
endfunction()

# Bytes above 127 order and convert alike on every build.
add_compile_options(-funsigned-char)

# Indexes hold the values of formulas, so every build must round each operation alike.
add_compile_options(-ffp-contract=off)

# Doubles round alike on every build, and the host's stack need not be aligned for that.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()

if(MINGW)
    add_link_options(-static)
endif()

find_program(QUENLO_CCACHE ccache)
if(QUENLO_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QUENLO_CCACHE})
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(QUENLO_SANITIZE)
    set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
    add_compile_options(${sanitizers} -fno-omit-frame-pointer)
    add_link_options(${sanitizers})
endif()

if(QUENLO_FUZZ)
    # The checks of function and object types cannot see through the library's hidden symbols.
    add_compile_options(-fno-sanitize=function,vptr)
endif()
