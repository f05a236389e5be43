# The plug-in library. It exports its entry point and the compression functions of the zlib that it carries,
# and nothing else.
set(exports
    REALPluginMain
    adler32 deflate deflateCopy deflateEnd deflateInit2_ deflateInit_ deflateParams deflateReset
    deflateSetDictionary inflate inflateEnd inflateInit2_ inflateInit_ inflateReset inflateSetDictionary
    inflateSync inflateSyncPoint zError zlibVersion)

file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/host/*.cpp)
add_library(quenlo MODULE ${sources})
target_link_libraries(quenlo PRIVATE quenlo_kernel)
quenlo_strict(quenlo)

if(WIN32)
    list(JOIN exports "\n    " names)
    file(CONFIGURE OUTPUT quenlo.def CONTENT "EXPORTS\n    ${names}\n")
    target_sources(quenlo PRIVATE ${PROJECT_BINARY_DIR}/quenlo.def)
    set_target_properties(quenlo PROPERTIES PREFIX "")
else()
    file(CONFIGURE OUTPUT quenlo.map CONTENT "{ global: ${exports}; local: *; };\n")
    list(TRANSFORM exports PREPEND "LINKER:--undefined=" OUTPUT_VARIABLE keep)
    # Symbolic binding keeps the engine on its own zlib, whichever the host has loaded.
    target_link_options(quenlo PRIVATE
        ${keep} LINKER:--version-script=${PROJECT_BINARY_DIR}/quenlo.map LINKER:-Bsymbolic)
    if(NOT QUENLO_SANITIZE)
        target_link_options(quenlo PRIVATE LINKER:--no-undefined)
    endif()
endif()

# The stand-in host. A program that links it finds the library of its own build, or QUENLO_PLUGIN.
set(QUENLO_PLUGIN "" CACHE FILEPATH "The library that the stand-in host loads, when not the one of this build")
if(NOT QUENLO_PLUGIN)
    set(QUENLO_PLUGIN $<TARGET_FILE:quenlo>)
endif()
file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/host/*.cpp)
add_library(quenlo_standin STATIC ${sources})
target_include_directories(quenlo_standin PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(quenlo_standin PRIVATE QUENLO_LIBRARY_PATH="${QUENLO_PLUGIN}")
target_link_libraries(quenlo_standin PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(quenlo_standin quenlo)
quenlo_strict(quenlo_standin)
