# The program's own resources, made by the build (nothing generated is kept in
# the source tree):
#
#   quorvan_skin_text   object library: the skin pack. Every res/skin/*.svg is
#                       rendered to PNG and every res/skin/anim/*.txt (a list
#                       of frame pictures and delays) to an animated GIF; the
#                       pictures are zipped, XTEA-enciphered
#                       under QUORVAN_SKIN_PASSWORD and written as base64
#                       pieces into a generated source defining g_skinArchiveText.
#   quorvan_resources   object library: a generated .rc with BINARY 145, the
#                       tool archive (7z of everything registered with
#                       quorvan_add_to_tool_archive), and BINARY 155, the 7z
#                       extraction plug-in (target sevenzip_plugin, when it exists).
#
# quorvan_add_to_tool_archive(TARGET_OR_FILE [FOLDER])
#     Puts a target's output file (or a file) into the tool archive under
#     FOLDER (default: the archive's root), so it lands in the work folder.
#     Call it from anywhere, before or after the target is defined.
# quorvan_link_resources(TARGET)
#     Links the skin pack and the resources into a program.
#
# Include this file from the top-level CMakeLists.txt before the folders that
# use it; the targets are made once every folder has been read.
include_guard(GLOBAL)

set(QUORVAN_SKIN_PASSWORD "qv-skin-2026" CACHE STRING
    "Password the skin pack is enciphered with; compiled into the program (printable ASCII)")
if(QUORVAN_SKIN_PASSWORD STREQUAL "" OR QUORVAN_SKIN_PASSWORD MATCHES "[^ -~]"
   OR QUORVAN_SKIN_PASSWORD MATCHES "[\"\\\\;]")
  message(FATAL_ERROR "QUORVAN_SKIN_PASSWORD must be printable ASCII without quotes, backslashes or semicolons")
endif()

find_program(QUORVAN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUORVAN_IM_CONVERT convert REQUIRED)
find_program(QUORVAN_7Z 7z REQUIRED)
find_program(QUORVAN_PYTHON3 python3 REQUIRED)

set(QUORVAN_RES_OUT "${CMAKE_BINARY_DIR}/res")
# The pack as built, for tests that compare the program's view with it.
set(QUORVAN_SKIN_ZIP "${QUORVAN_RES_OUT}/skin.zip")
set(QUORVAN_SKIN_SOURCE_DIR "${CMAKE_SOURCE_DIR}/res/skin")

function(quorvan_add_to_tool_archive item)
  set(folder ".")
  if(ARGC GREATER 1)
    set(folder "${ARGV1}")
  endif()
  if(NOT TARGET "${item}")
    get_filename_component(path "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      set(item "${path}")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORVAN_TOOL_ARCHIVE_ITEMS "${item}|${folder}")
endfunction()

function(quorvan_link_resources target)
  target_link_libraries(${target} PRIVATE quorvan_skin_text quorvan_resources)
endfunction()

# Writes a file only when its text changes, so its dependants stay built.
function(_quorvan_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

function(_quorvan_skin_pack)
  file(GLOB svgs CONFIGURE_DEPENDS "${QUORVAN_SKIN_SOURCE_DIR}/*.svg")
  if(NOT svgs)
    message(FATAL_ERROR "res/skin holds no *.svg picture")
  endif()
  file(MAKE_DIRECTORY "${QUORVAN_RES_OUT}/skin")
  # The password reaches the scripts through a file, not the command line.
  set(password_file "${QUORVAN_RES_OUT}/skin-password.txt")
  _quorvan_write_if_changed("${password_file}" "${QUORVAN_SKIN_PASSWORD}")

  set(pngs)
  foreach(svg IN LISTS svgs)
    get_filename_component(name "${svg}" NAME_WE)
    set(png "${QUORVAN_RES_OUT}/skin/${name}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND "${QUORVAN_RSVG_CONVERT}" -f png -o "${png}" "${svg}"
      DEPENDS "${svg}"
      COMMENT "Rendering skin picture ${name}.png"
      VERBATIM)
    list(APPEND pngs "${png}")
  endforeach()

  # Animations: each line of res/skin/anim/<name>.txt names a frame picture
  # (relative to res/skin/anim) and its delay in hundredths of a second; the
  # frames are rendered and joined into <name>.gif with those delays.
  file(GLOB animations CONFIGURE_DEPENDS "${QUORVAN_SKIN_SOURCE_DIR}/anim/*.txt")
  foreach(list_file IN LISTS animations)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
    get_filename_component(name "${list_file}" NAME_WE)
    file(STRINGS "${list_file}" lines REGEX "^[^#]")
    set(frame_dir "${QUORVAN_RES_OUT}/skin-frames/${name}")
    file(MAKE_DIRECTORY "${frame_dir}")
    set(frames)
    set(convert_args)
    set(index 0)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^([^ \t]+)[ \t]+([0-9]+)$")
        message(FATAL_ERROR "${list_file}: '${line}' is not 'picture delay'")
      endif()
      set(frame_svg "${QUORVAN_SKIN_SOURCE_DIR}/anim/${CMAKE_MATCH_1}")
      set(delay "${CMAKE_MATCH_2}")
      math(EXPR index "${index} + 1")
      set(frame_png "${frame_dir}/${index}.png")
      add_custom_command(OUTPUT "${frame_png}"
        COMMAND "${QUORVAN_RSVG_CONVERT}" -f png -o "${frame_png}" "${frame_svg}"
        DEPENDS "${frame_svg}"
        VERBATIM)
      list(APPEND frames "${frame_png}")
      list(APPEND convert_args -delay "${delay}" "${frame_png}")
    endforeach()
    if(NOT frames)
      message(FATAL_ERROR "${list_file} names no frame")
    endif()
    set(gif "${QUORVAN_RES_OUT}/skin/${name}.gif")
    # Whole frames, none optimised away, so every frame stands on its own.
    add_custom_command(OUTPUT "${gif}"
      COMMAND "${QUORVAN_IM_CONVERT}" -loop 0 -dispose none ${convert_args} "${gif}"
      DEPENDS ${frames} "${list_file}"
      COMMENT "Assembling skin animation ${name}.gif"
      VERBATIM)
    list(APPEND pngs "${gif}")
  endforeach()

  set(source "${QUORVAN_RES_OUT}/SkinArchiveText.cpp")
  add_custom_command(OUTPUT "${source}" "${QUORVAN_SKIN_ZIP}"
    COMMAND "${QUORVAN_PYTHON3}" "${CMAKE_SOURCE_DIR}/scripts/make_skin_pack.py"
            "${password_file}" "${QUORVAN_SKIN_ZIP}" "${source}" ${pngs}
    DEPENDS ${pngs} "${password_file}"
            "${CMAKE_SOURCE_DIR}/scripts/make_skin_pack.py" "${CMAKE_SOURCE_DIR}/scripts/xtea_encipher.py"
    COMMENT "Packing the skin pack"
    VERBATIM)
  add_library(quorvan_skin_text OBJECT "${source}")
  target_link_libraries(quorvan_skin_text PRIVATE framework)
  add_custom_target(quorvan_skin_zip DEPENDS "${QUORVAN_SKIN_ZIP}")
endfunction()

function(_quorvan_program_resources)
  get_property(items GLOBAL PROPERTY QUORVAN_TOOL_ARCHIVE_ITEMS)
  set(args)
  set(depends)
  foreach(entry IN LISTS items)
    string(FIND "${entry}" "|" bar REVERSE)
    string(SUBSTRING "${entry}" 0 ${bar} item)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${entry}" ${after} -1 folder)
    if(TARGET "${item}")
      list(APPEND args "$<TARGET_FILE:${item}>=${folder}")
    elseif(IS_ABSOLUTE "${item}" AND EXISTS "${item}")
      list(APPEND args "${item}=${folder}")
    else()
      message(FATAL_ERROR "quorvan_add_to_tool_archive: '${item}' is neither a target nor a file")
    endif()
    list(APPEND depends "${item}")
  endforeach()

  # Debug information stays in the build tree, out of the program's resources.
  set(strip)
  if(CMAKE_STRIP)
    set(strip --strip "${CMAKE_STRIP}")
  endif()
  set(archive "${QUORVAN_RES_OUT}/tools.7z")
  add_custom_command(OUTPUT "${archive}"
    COMMAND "${QUORVAN_PYTHON3}" "${CMAKE_SOURCE_DIR}/scripts/make_tool_archive.py" ${strip}
            "${QUORVAN_7Z}" "${archive}" "${QUORVAN_RES_OUT}/tools-stage" ${args}
    DEPENDS ${depends} "${CMAKE_SOURCE_DIR}/scripts/make_tool_archive.py"
    COMMENT "Packing the tool archive"
    VERBATIM)
  add_custom_target(quorvan_tool_archive DEPENDS "${archive}")

  set(rc_text "// Generated by cmake/Resources.cmake; do not edit.\n")
  string(APPEND rc_text "145 BINARY \"${archive}\"\n")
  set(blobs "${archive}")
  if(TARGET sevenzip_plugin)
    # A copy at a fixed path, so the resource compile reruns when it changes.
    set(plugin "${QUORVAN_RES_OUT}/sevenzip_plugin.dll")
    set(strip_plugin)
    if(CMAKE_STRIP)
      set(strip_plugin COMMAND "${CMAKE_STRIP}" --strip-unneeded "${plugin}")
    endif()
    add_custom_command(OUTPUT "${plugin}"
      COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:sevenzip_plugin>" "${plugin}"
      ${strip_plugin}
      DEPENDS sevenzip_plugin
      VERBATIM)
    string(APPEND rc_text "155 BINARY \"${plugin}\"\n")
    list(APPEND blobs "${plugin}")
  else()
    message(STATUS "Resources: no sevenzip_plugin target, so no resource 155")
  endif()
  set(rc "${QUORVAN_RES_OUT}/ProgramResources.rc")
  _quorvan_write_if_changed("${rc}" "${rc_text}")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${blobs}")
  # The blobs are sources too, so their rules belong to this target.
  add_library(quorvan_resources OBJECT "${rc}" ${blobs})
endfunction()

function(_quorvan_finish_resources)
  _quorvan_skin_pack()
  _quorvan_program_resources()
  # The program deciphers the pack with the password it was enciphered with.
  if(TARGET core AND EXISTS "${CMAKE_SOURCE_DIR}/core/ProgramConfig.cpp")
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/core/ProgramConfig.cpp" TARGET_DIRECTORY core APPEND
                 PROPERTY COMPILE_DEFINITIONS "QUORVAN_SKIN_PASSWORD=\"${QUORVAN_SKIN_PASSWORD}\"")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _quorvan_finish_resources)
