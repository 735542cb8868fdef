# Script mode test of ApplyJuceFixes.cmake on copies of Debian's sources in
# WORK: the exact sources are patched; a source changed by one byte stops it
# with an error naming the file.
#   cmake -DMODULES=<JUCE modules folder> -DWORK=<scratch folder> -P CheckApplyJuceFixes.cmake

set(apply "${CMAKE_CURRENT_LIST_DIR}/ApplyJuceFixes.cmake")
set(wrapper "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(common "juce_audio_processors/format_types/juce_VST3Common.h")
file(REMOVE_RECURSE "${WORK}")
foreach(relative ${wrapper} ${common})
    get_filename_component(folder "${WORK}/modules/${relative}" DIRECTORY)
    file(COPY "${MODULES}/${relative}" DESTINATION "${folder}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" "-DMODULES=${WORK}/modules" "-DFIXED=${WORK}/fixed" -P "${apply}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the exact sources were refused:\n${errors}")
endif()
file(READ "${WORK}/fixed/${wrapper}" text)
string(FIND "${text}" "if (fits && zeroMark())" found)
file(READ "${WORK}/fixed/${common}" header)
string(FIND "${header}" "const auto& mapping = map[busIndex];" foundHeader)
if(found EQUAL -1 OR foundHeader EQUAL -1)
    message(FATAL_ERROR "the patched copies lack the fix")
endif()

file(APPEND "${WORK}/modules/${common}" " ")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DMODULES=${WORK}/modules" "-DFIXED=${WORK}/fixed2" -P "${apply}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(result EQUAL 0 OR NOT errors MATCHES "juce_VST3Common.h[ \n]+is not the file")
    message(FATAL_ERROR "a changed source was not refused (${result}):\n${errors}")
endif()
file(REMOVE_RECURSE "${WORK}")
