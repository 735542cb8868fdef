# Artwork timings: creating the artwork set, decoding a knob frame and
# rendering a faceplate frame on this machine's OpenGL.
add_executable(artwork_bench ${CMAKE_CURRENT_LIST_DIR}/artwork_bench.cpp)
target_link_libraries(artwork_bench PRIVATE KorvaneOmbrin)
target_include_directories(artwork_bench PRIVATE $<TARGET_PROPERTY:KorvaneOmbrin,INCLUDE_DIRECTORIES>)
target_compile_definitions(artwork_bench PRIVATE
    $<TARGET_PROPERTY:KorvaneOmbrin,COMPILE_DEFINITIONS>
    OMBRIN_ARTWORK_DIR="${OMBRIN_ARTWORK_DIR}")
add_dependencies(artwork_bench ombrin_artwork_files)
