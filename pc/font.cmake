# The video card's fonts (8x8 for graphics text, 8x16 for the text mode), made
# at build time from the host's console fonts (Debian package console-setup-linux)
# plus pc/font_own.txt for the few glyphs none of them has, by korv_fontgen
# (tools/build/).

set(KORV_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Directory of the PSF console fonts")
set(KORV_FONT_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(KORV_FONT_OWN ${CMAKE_CURRENT_SOURCE_DIR}/font_own.txt)
file(MAKE_DIRECTORY ${KORV_FONT_DIR})

foreach(height 8 16)
  set(fonts "")
  foreach(family Uni2 Lat15 Uni1 FullGreek)
    set(f ${KORV_CONSOLE_FONTS}/${family}-VGA${height}.psf.gz)
    # Each family gives glyphs the ones before it lack: without one the
    # pictures change, so every one is needed.
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "${f} is missing: install console-setup-linux")
    endif()
    list(APPEND fonts ${f})
  endforeach()
  add_custom_command(
    OUTPUT ${KORV_FONT_DIR}/pc_font8x${height}.inc
    COMMAND korv_fontgen ${KORV_FONT_DIR}/pc_font8x${height}.inc ${height} ${KORV_FONT_OWN} ${fonts}
    DEPENDS korv_fontgen ${KORV_FONT_OWN} ${fonts}
    COMMENT "Making the 8x${height} font"
    VERBATIM)
  target_sources(pc_machine PRIVATE ${KORV_FONT_DIR}/pc_font8x${height}.inc)
endforeach()
