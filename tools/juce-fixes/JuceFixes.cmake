# Debian's JUCE 7.0.5 has faults that reach our users, mended by patches kept
# here and applied at configure time by ApplyJuceFixes.cmake to copies of the
# exact Debian sources they were made against: a changed source stops the
# configuration rather than being patched blindly.
# - vst3-client.patch: the VST3 client trusts the lengths inside a saved state
#   (a damaged trailer crashes the host), copies a channel map on every audio
#   block (an allocation on the audio thread), and copies a block longer than
#   the host announced into scratch buffers of the announced length (it now
#   processes every block in pieces of at most that length, and of at most
#   65536 samples, and prepares the plug-in for that length, so that an absurd
#   announced length allocates nothing beyond what memory holds). It also
#   ignores a parameter value that is not a number (from the host's queue or
#   through the edit controller); passes the edit controller's changes on to
#   the plug-in once processing stops or the instance is deactivated (it went
#   on believing the transport was playing, and kept them from the plug-in
#   and so from its saved state); treats a missing bus array, or a count
#   below zero, as no buses; and reads no state longer than 1 MiB, nor takes
#   a stream at its word when it says it gave more than it was asked for.
#   And it let a host set the view to any size, asked or not (onSize now
#   gives the view the size that checkSizeConstraint would answer, within the
#   editor's limits).
# - png-reader.patch: the PNG reader's error callback returns into libpng,
#   which then jumps into a finished frame (any damaged PNG crashes), and a
#   short read goes unnoticed (a cut-short PNG decodes bytes never read).

# Makes the patched copies of one fix in fixed, from modules.
function(ombrin_apply_juce_fix fix modules fixed)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DFIX=${fix}" "-DMODULES=${modules}" "-DFIXED=${fixed}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ApplyJuceFixes.cmake"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The JUCE fix ${fix} could not be applied (see above).")
    endif()
    # A changed patch or Debian source configures (and so checks) again.
    include("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/JuceFixFiles.cmake")
    set(sources)
    set(remaining ${${fix}_files})
    while(remaining)
        list(POP_FRONT remaining relative expected)
        list(APPEND sources "${modules}/${relative}")
    endwhile()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ApplyJuceFixes.cmake"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/JuceFixFiles.cmake"
        "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${fix}.patch"
        ${sources})
endfunction()

# Every target that uses juce_graphics compiles a copy of the module whose PNG
# reader is patched. Call right after find_package(JUCE).
function(ombrin_use_fixed_png_reader)
    get_target_property(modules juce::juce_graphics INTERFACE_JUCE_MODULE_PATH)
    set(fixed "${CMAKE_BINARY_DIR}/juce-fixes/graphics")
    # The module's other files are copied as they are (times kept, so a new
    # configuration rebuilds nothing); the reader comes from the patch.
    file(COPY "${modules}/juce_graphics" DESTINATION "${fixed}" PATTERN "juce_PNGLoader.cpp" EXCLUDE)
    ombrin_apply_juce_fix(png-reader "${modules}" "${fixed}")

    get_target_property(sources juce_graphics INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${modules}/juce_graphics/" "${fixed}/juce_graphics/")
    set_target_properties(juce_graphics PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# Makes the VST3 target of plugin_target compile the patched client.
function(ombrin_use_fixed_vst3_client plugin_target)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(fixed "${CMAKE_BINARY_DIR}/juce-fixes/modules")
    ombrin_apply_juce_fix(vst3-client "${modules}" "${fixed}")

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
