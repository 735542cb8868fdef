# Window timings: opening the first window (artwork loaded) and repainting it
# for a knob value seen before and for a new one. Run with an X display
# (e.g. xvfb-run -a build/bench/editor_bench).
add_executable(editor_bench ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(editor_bench PRIVATE KorvaneOmbrin)
target_include_directories(editor_bench PRIVATE $<TARGET_PROPERTY:KorvaneOmbrin,INCLUDE_DIRECTORIES>)
target_compile_definitions(editor_bench PRIVATE
    $<TARGET_PROPERTY:KorvaneOmbrin,COMPILE_DEFINITIONS>
    OMBRIN_ARTWORK_DIR="${OMBRIN_ARTWORK_DIR}")
add_dependencies(editor_bench ombrin_artwork_files)
