# Each library's users reach only that library's own headers: its include root is a folder in the
# build tree that holds nothing but a link to the library's source folder. A layer that includes
# a header of a layer above it, or of one it does not link, then fails to build.

# Makes `folder` of the sources reachable as #include "<name>/…" through `target`, and only it.
function(kestrava_link_headers target name folder)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "SYSTEM" "" "")
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  if(ARG_SYSTEM)
    target_include_directories(${target} SYSTEM ${scope} ${root})
  else()
    target_include_directories(${target} ${scope} ${root})
  endif()
endfunction()

# Adds a static library made of sources in `folder`, which its users include as "folder/x.h":
# the sources listed first on every platform, those after POSIX or WIN32 on that platform only
# (one file per platform, named by its suffix). A folder with no sources on this platform gives a
# library of headers alone.
function(kestrava_library target folder)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "POSIX;WIN32")
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  if(WIN32)
    list(APPEND sources ${ARG_WIN32})
  else()
    list(APPEND sources ${ARG_POSIX})
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    # Every library says each narrowing and each change of sign it means.
    target_link_libraries(${target} PRIVATE kestrava_warnings kestrava_strict_warnings)
  else()
    add_library(${target} INTERFACE)
  endif()
  kestrava_link_headers(${target} ${folder} ${PROJECT_SOURCE_DIR}/${folder})
  # Known by their folders, so that the layering test can try every folder a library may not
  # reach.
  set_property(GLOBAL APPEND PROPERTY KESTRAVA_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY KESTRAVA_FOLDER ${folder})
endfunction()
