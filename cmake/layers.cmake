# Makes the static library quenlo_<layer> of the sources under src/<layer>, without those in the sub-folder
# EXCLUDE, on top of the targets USES.
function(quenlo_add_layer layer)
    cmake_parse_arguments(ARG "" "EXCLUDE" "USES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp)
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/src/${layer}/${ARG_EXCLUDE}/")
    endif()
    add_library(quenlo_${layer} STATIC ${sources})
    target_include_directories(quenlo_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quenlo_${layer} PUBLIC ${ARG_USES})
endfunction()
