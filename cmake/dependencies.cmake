find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(EXPAT REQUIRED)

find_path(ONIGURUMA_INCLUDE_DIR oniguruma.h REQUIRED)
find_library(ONIGURUMA_LIBRARY onig REQUIRED)
add_library(Oniguruma::Oniguruma UNKNOWN IMPORTED)
set_target_properties(Oniguruma::Oniguruma PROPERTIES
    IMPORTED_LOCATION ${ONIGURUMA_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ONIGURUMA_INCLUDE_DIR})
