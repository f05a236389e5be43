# The library carries zlib within itself, since it exports its functions.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    set(required REQUIRED)
endif()
find_package(JPEG ${required})
find_package(EXPAT ${required})
find_path(ONIGURUMA_INCLUDE_DIR oniguruma.h ${required})
find_library(ONIGURUMA_LIBRARY onig ${required})

include(${CMAKE_CURRENT_LIST_DIR}/delay_load.cmake)
if(NOT JPEG_FOUND)
    quenlo_delay_load(JPEG::JPEG jpeg jpeglib.h jconfig.h jmorecfg.h jerror.h)
endif()
if(NOT EXPAT_FOUND)
    quenlo_delay_load(EXPAT::EXPAT expat expat.h expat_external.h)
endif()
if(NOT ONIGURUMA_LIBRARY)
    quenlo_delay_load(Oniguruma::Oniguruma onig oniguruma.h)
else()
    add_library(Oniguruma::Oniguruma UNKNOWN IMPORTED)
    set_target_properties(Oniguruma::Oniguruma PROPERTIES
        IMPORTED_LOCATION ${ONIGURUMA_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${ONIGURUMA_INCLUDE_DIR})
endif()
