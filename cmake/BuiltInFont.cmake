# The built-in overlay font: the generator under Tools/FontGenerator is built for the build host
# with the host compiler, renders the installed outline font into TXF and writes the bytes as a
# C array that the library compiles in.
include(ExternalProject)

set(VTL_FONT_FILE /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf
    CACHE FILEPATH "Outline font the built-in overlay font is rendered from")
set(VTL_HOST_CXX_COMPILER g++ CACHE STRING "Compiler for the build host's tools")

set(VTL_FONT_GENERATOR_DIR ${CMAKE_BINARY_DIR}/host/FontGenerator)
# Tests run the generator again: the paths are visible from every folder.
set(VTL_FONT_GENERATOR ${VTL_FONT_GENERATOR_DIR}/FontGenerator CACHE INTERNAL "")
set(VTL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VTL_BUILT_IN_FONT ${VTL_GENERATED_DIR}/BuiltInFont.txf CACHE INTERNAL "")

ExternalProject_Add(VtlFontGeneratorHost
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/Tools/FontGenerator
  BINARY_DIR ${VTL_FONT_GENERATOR_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VTL_HOST_CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VTL_FONT_GENERATOR})

add_custom_command(OUTPUT ${VTL_BUILT_IN_FONT} ${VTL_GENERATED_DIR}/BuiltInFontData.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VTL_GENERATED_DIR}
  COMMAND ${VTL_FONT_GENERATOR} ${VTL_FONT_FILE} ${VTL_BUILT_IN_FONT} ${VTL_GENERATED_DIR}/BuiltInFontData.inc
  DEPENDS VtlFontGeneratorHost ${VTL_FONT_GENERATOR} ${VTL_FONT_FILE}
  COMMENT "Rendering the built-in overlay font"
  VERBATIM)

function(vtl_add_built_in_font target)
  target_sources(${target} PRIVATE ${VTL_GENERATED_DIR}/BuiltInFontData.inc)
  target_include_directories(${target} PRIVATE ${VTL_GENERATED_DIR})
endfunction()
