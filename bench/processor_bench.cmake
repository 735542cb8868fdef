# Cost of the plug-in processor's block processing, as a multiple of real time.
add_executable(processor_bench ${CMAKE_CURRENT_LIST_DIR}/processor_bench.cpp)
target_link_libraries(processor_bench PRIVATE KorvaneOmbrin)
# The plug-in library keeps JUCE and the engine private; compile against the
# same headers and module settings it was built with.
target_include_directories(processor_bench PRIVATE $<TARGET_PROPERTY:KorvaneOmbrin,INCLUDE_DIRECTORIES>)
target_compile_definitions(processor_bench PRIVATE $<TARGET_PROPERTY:KorvaneOmbrin,COMPILE_DEFINITIONS>)
