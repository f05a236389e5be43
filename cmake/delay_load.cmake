# Debian has no Windows builds of libjpeg, expat and Oniguruma. To check the rest of the DLL all the same, this
# makes `target` of the native headers and an import library that looks for the DLL only when it is first called.
# Such a build is no release.
function(quenlo_delay_load target library)
    message(WARNING "No Windows build of ${library} was found: this DLL is for checking only")
    set(folder ${PROJECT_BINARY_DIR}/delay-load/${library})
    foreach(name IN LISTS ARGN)
        file(GLOB header /usr/include/${name} /usr/include/x86_64-linux-gnu/${name})
        file(COPY ${header} DESTINATION ${folder})
    endforeach()

    execute_process(COMMAND nm --dynamic --defined-only --just-symbols --without-symbol-versions
            /usr/lib/x86_64-linux-gnu/lib${library}.so
        OUTPUT_VARIABLE names COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "LIB[^\n]*\n" "" names "${names}")
    file(WRITE ${folder}/exports.def "LIBRARY lib${library}.dll\nEXPORTS\n${names}")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def exports.def --output-delaylib lib${library}.a
        WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)

    add_library(${target} UNKNOWN IMPORTED)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${folder}/lib${library}.a
        INTERFACE_INCLUDE_DIRECTORIES ${folder})
endfunction()
