# Script mode: copies the Debian JUCE sources that one patch was made against
# from MODULES into FIXED and patches the copies there. Stops with an error if
# a source is not the exact file the patch was made for.
#   cmake -DFIX=<vst3-client|png-reader> -DMODULES=<JUCE modules folder> -DFIXED=<output folder> -P ApplyJuceFixes.cmake

include("${CMAKE_CURRENT_LIST_DIR}/JuceFixFiles.cmake")

if(NOT DEFINED ${FIX}_files)
    message(FATAL_ERROR "unknown JUCE fix '${FIX}'")
endif()
set(files ${${FIX}_files})
set(patch_file "${CMAKE_CURRENT_LIST_DIR}/${FIX}.patch")

find_program(patch_tool patch REQUIRED)
set(staging "${FIXED}.staging")
file(REMOVE_RECURSE "${staging}")
set(remaining ${files})
while(remaining)
    list(POP_FRONT remaining relative expected)
    file(SHA256 "${MODULES}/${relative}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR
            "${MODULES}/${relative} is not the file ${patch_file} was made for "
            "(SHA-256 ${actual}, expected ${expected}). Remake the patch against it.")
    endif()
    # The sources have CRLF line ends; the copy and the patch have LF.
    file(READ "${MODULES}/${relative}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${staging}/${relative}" "${text}")
endwhile()

execute_process(
    COMMAND "${patch_tool}" --batch --forward --strip=1 --no-backup-if-mismatch --input "${patch_file}"
    WORKING_DIRECTORY "${staging}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Applying ${patch_file} failed:\n${output}")
endif()

# Unchanged copies keep their time stamps, so a new configuration rebuilds nothing.
set(remaining ${files})
while(remaining)
    list(POP_FRONT remaining relative expected)
    get_filename_component(folder "${FIXED}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${staging}/${relative}" "${FIXED}/${relative}" ONLY_IF_DIFFERENT)
endwhile()
file(REMOVE_RECURSE "${staging}")
