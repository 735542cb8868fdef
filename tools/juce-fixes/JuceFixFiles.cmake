# Each patch with the Debian juce-modules-source 7.0.5 files it changes,
# relative to the modules folder, and their SHA-256.
set(vst3-client_files
    "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
    "394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9"
    "juce_audio_processors/format_types/juce_VST3Common.h"
    "bd22209c331dda6a1bc7eab610a440a581bf24058db16fab9312563893bb80ac")
set(png-reader_files
    "juce_graphics/image_formats/juce_PNGLoader.cpp"
    "01d90ad39550d0c0af9d44ef18164e40714af58034785a5330b675a2c0dfba2e")
