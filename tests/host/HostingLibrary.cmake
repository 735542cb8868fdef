# JUCE as a plug-in host, compiled once for every program that loads the
# built bundle (the host tests, their child-process runner and the hosting
# benchmarks) instead of once per program. The top-level CMakeLists.txt
# includes this file before it sets the sanitizer options, so the library
# stays uninstrumented in sanitizer builds: it is the host's framework, while
# the bundle and each program's own code are instrumented.
add_library(ombrin_host_juce STATIC EXCLUDE_FROM_ALL)
target_compile_definitions(ombrin_host_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    ${OMBRIN_JUCE_DEFINITIONS})
target_link_libraries(ombrin_host_juce PRIVATE
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_gui_basics
    juce::juce_recommended_config_flags)
# Debian's framework decodes images with the system's libpng and libjpeg,
# which JUCE links only into its own application targets.
target_link_libraries(ombrin_host_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
