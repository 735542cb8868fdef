# The framework's VST3 client, as Debian ships it, trusts the lengths inside a
# saved state (a damaged trailer crashes the host) and copies a channel map on
# every audio block (an allocation on the audio thread). The plug-in compiles a
# patched copy instead, made at configure time by ApplyJuceFixes.cmake from the
# exact Debian sources the patch was made against: a changed source stops the
# configuration rather than being patched blindly.

# Makes the VST3 target of plugin_target compile the patched client.
function(ombrin_use_fixed_vst3_client plugin_target)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(fixed "${CMAKE_BINARY_DIR}/juce-fixes/modules")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DMODULES=${modules}" "-DFIXED=${fixed}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ApplyJuceFixes.cmake"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The patched VST3 client could not be made (see above).")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ApplyJuceFixes.cmake"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vst3-client.patch"
        "${modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
        "${modules}/juce_audio_processors/format_types/juce_VST3Common.h")

    # The client's own source gives way to the patched wrapper; its header is found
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
