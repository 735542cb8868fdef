# Script mode test of ApplyJuceFixes.cmake on copies of Debian's sources in
# WORK: for every fix, the exact sources are patched; a source changed by one
# byte stops it with an error naming the file.
#   cmake -DMODULES=<JUCE modules folder> -DWORK=<scratch folder> -P CheckApplyJuceFixes.cmake

set(apply "${CMAKE_CURRENT_LIST_DIR}/ApplyJuceFixes.cmake")
# Each fix, one file it changes, and a line only the patched file holds.
set(checks
    vst3-client "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp" "if (fits && zeroMark())"
    vst3-client "juce_audio_processors/format_types/juce_VST3Common.h" "const auto& mapping = map[busIndex];"
    png-reader "juce_graphics/image_formats/juce_PNGLoader.cpp" "longjmp (*(jmp_buf*) png_get_error_ptr (p), 1);")

file(REMOVE_RECURSE "${WORK}")
set(remaining ${checks})
while(remaining)
    list(POP_FRONT remaining fix relative marker)
    get_filename_component(folder "${WORK}/modules/${relative}" DIRECTORY)
    file(COPY "${MODULES}/${relative}" DESTINATION "${folder}")
endwhile()

foreach(fix vst3-client png-reader)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DFIX=${fix}" "-DMODULES=${WORK}/modules" "-DFIXED=${WORK}/fixed" -P "${apply}"
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the exact sources were refused by ${fix}:\n${errors}")
    endif()
endforeach()

set(remaining ${checks})
while(remaining)
    list(POP_FRONT remaining fix relative marker)
    file(READ "${WORK}/fixed/${relative}" text)
    string(FIND "${text}" "${marker}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the patched ${relative} lacks the fix")
    endif()

    # One byte more in the source and the fix refuses it.
    get_filename_component(name "${relative}" NAME)
    file(APPEND "${WORK}/modules/${relative}" " ")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DFIX=${fix}" "-DMODULES=${WORK}/modules" "-DFIXED=${WORK}/changed" -P "${apply}"
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(result EQUAL 0 OR NOT errors MATCHES "${name}[ \n]+is[ \n]+not[ \n]+the[ \n]+file")
        message(FATAL_ERROR "a changed ${relative} was not refused (${result}):\n${errors}")
    endif()
    get_filename_component(folder "${WORK}/modules/${relative}" DIRECTORY)
    file(COPY "${MODULES}/${relative}" DESTINATION "${folder}")
endwhile()
file(REMOVE_RECURSE "${WORK}")
