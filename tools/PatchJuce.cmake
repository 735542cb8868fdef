# Mends a fault in Debian's JUCE 7.0.5 sources at configure time. Included
# right after find_package(JUCE); stops the configuration when the sources
# are not exactly the ones this mend was written for.
#
# PNG decoding, two faults on damaged files:
# - with the system libpng, JUCE's error callback calls setjmp where it means
#   longjmp, so any libpng error returns into libpng, which then jumps into
#   the finished callback's frame: the process crashes. The mended callback
#   jumps back to the reader's own setjmp, so a damaged PNG gives a null image;
# - its read callback ignores a short read, so a cut-short PNG is decoded from
#   bytes never written. The mended callback raises a libpng error instead.
#
# The module juce_graphics is copied into the build folder, its PNG reader is
# mended there, and every target compiles the copy.

set(_juce_graphics_source "${JUCE_MODULES_DIR}/juce_graphics")
set(_juce_graphics_copy "${CMAKE_BINARY_DIR}/juce-mended/juce_graphics")
set(_png_reader "image_formats/juce_PNGLoader.cpp")
set(_png_reader_sha256 "01d90ad39550d0c0af9d44ef18164e40714af58034785a5330b675a2c0dfba2e")

file(SHA256 "${_juce_graphics_source}/${_png_reader}" _png_reader_found)
if(NOT _png_reader_found STREQUAL _png_reader_sha256)
    message(FATAL_ERROR "${_juce_graphics_source}/${_png_reader} is not the file that tools/PatchJuce.cmake "
                        "mends (SHA-256 ${_png_reader_found}); review the mend against the new sources.")
endif()

# Copies keep their times and are written only when changed, so that a new
# configuration does not rebuild the module everywhere.
file(COPY "${_juce_graphics_source}" DESTINATION "${CMAKE_BINARY_DIR}/juce-mended"
     PATTERN "juce_PNGLoader.cpp" EXCLUDE)

file(READ "${_juce_graphics_source}/${_png_reader}" _png_reader_text)
set(_png_reader_mended "${_png_reader_text}")
foreach(_mend
        "setjmp(png_jmpbuf(p))\;|longjmp (*(jmp_buf*) png_get_error_ptr (p), 1)\;"
        "static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length)\;|if (static_cast<InputStream*> (png_get_io_ptr (png))->read (data, (int) length) != (int) length) png_error (png, \"Read Error\")\;")
    string(REPLACE "|" ";" _mend "${_mend}")
    list(GET _mend 0 _before)
    list(GET _mend 1 _after)
    string(REPLACE "${_before}" "${_after}" _png_reader_next "${_png_reader_mended}")
    if(_png_reader_next STREQUAL _png_reader_mended)
        message(FATAL_ERROR "tools/PatchJuce.cmake did not find '${_before}' in ${_png_reader}")
    endif()
    set(_png_reader_mended "${_png_reader_next}")
endforeach()
set(_png_reader_written "")
if(EXISTS "${_juce_graphics_copy}/${_png_reader}")
    file(READ "${_juce_graphics_copy}/${_png_reader}" _png_reader_written)
endif()
if(NOT _png_reader_written STREQUAL _png_reader_mended)
    file(WRITE "${_juce_graphics_copy}/${_png_reader}" "${_png_reader_mended}")
endif()

# Every target that uses the module compiles the copy's sources instead.
get_target_property(_juce_graphics_sources juce_graphics INTERFACE_SOURCES)
list(TRANSFORM _juce_graphics_sources REPLACE "^${_juce_graphics_source}/" "${_juce_graphics_copy}/")
set_target_properties(juce_graphics PROPERTIES INTERFACE_SOURCES "${_juce_graphics_sources}")
message(STATUS "JUCE's PNG reader mended in ${_juce_graphics_copy}")
