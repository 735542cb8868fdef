# The framework's VST3 client, as Debian ships it, trusts the lengths inside a
# saved state (a damaged trailer crashes the host) and copies a channel map on
# every audio block (an allocation on the audio thread). The plug-in compiles a
# patched copy instead: copied into the build tree at configure time from the
# exact Debian sources the patch was made against, so a changed source stops
# the configuration rather than being patched blindly.

set(OMBRIN_JUCE_FIX_PATCH "${CMAKE_CURRENT_LIST_DIR}/vst3-client.patch")
# Debian's juce-modules-source 7.0.5 files, relative to the modules folder, and their SHA-256.
set(OMBRIN_JUCE_FIX_FILES
    "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
    "394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9"
    "juce_audio_processors/format_types/juce_VST3Common.h"
    "bd22209c331dda6a1bc7eab610a440a581bf24058db16fab9312563893bb80ac")

# Makes the VST3 target of plugin_target compile the patched client.
function(ombrin_use_fixed_vst3_client plugin_target)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(staging "${CMAKE_BINARY_DIR}/juce-fixes/staging")
    set(fixed "${CMAKE_BINARY_DIR}/juce-fixes/modules")
    file(REMOVE_RECURSE "${staging}")

    find_program(OMBRIN_PATCH_TOOL patch REQUIRED)
    set(files ${OMBRIN_JUCE_FIX_FILES})
    while(files)
        list(POP_FRONT files relative expected)
        file(SHA256 "${modules}/${relative}" actual)
        if(NOT actual STREQUAL expected)
            message(FATAL_ERROR
                "${modules}/${relative} is not the file ${OMBRIN_JUCE_FIX_PATCH} was made for "
                "(SHA-256 ${actual}, expected ${expected}). Remake the patch against it.")
        endif()
        # The sources have CRLF line ends; the copy and the patch have LF.
        file(READ "${modules}/${relative}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${staging}/${relative}" "${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${modules}/${relative}")
    endwhile()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OMBRIN_JUCE_FIX_PATCH}")

    execute_process(
        COMMAND "${OMBRIN_PATCH_TOOL}" --batch --forward --strip=1 --no-backup-if-mismatch
                --input "${OMBRIN_JUCE_FIX_PATCH}"
        WORKING_DIRECTORY "${staging}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Applying ${OMBRIN_JUCE_FIX_PATCH} failed:\n${output}")
    endif()
    # Unchanged copies keep their time stamps, so a new configuration rebuilds nothing.
    set(files ${OMBRIN_JUCE_FIX_FILES})
    while(files)
        list(POP_FRONT files relative expected)
        get_filename_component(folder "${fixed}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${relative}" "${fixed}/${relative}" ONLY_IF_DIFFERENT)
    endwhile()

    # The client's own sources give way to the patched wrapper; its header is found
    # first in the patched folder, and the wrapper's relative includes ("../utility/...")
    # still reach Debian's folder through the last include path.
    set(client juce_audio_plugin_client_VST3)
    get_target_property(sources ${client} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
    list(APPEND sources "${fixed}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    set_property(TARGET ${client} PROPERTY INTERFACE_SOURCES "${sources}")
    target_include_directories(${plugin_target}_VST3 BEFORE PRIVATE "${fixed}")
    target_include_directories(${plugin_target}_VST3 PRIVATE "${modules}/juce_audio_plugin_client/VST3")
endfunction()
