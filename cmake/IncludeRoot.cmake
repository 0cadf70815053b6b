# geodemo_include_root(<target> <folder> [FILES <header>...])
#
# Gives <target> an include root of its own in the build tree that holds <folder> (relative to
# the source root) and nothing else, as a symbolic link, so that its users write
# #include "<folder>/Name.h" and cannot reach a header of another target by the same path.
# With FILES only those headers are linked, for a folder whose subfolders are other targets.
# The root is PUBLIC (INTERFACE for a header-only target): the target's own sources use it too.
function(geodemo_include_root target folder)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}")
  if(ARG_FILES)
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(header IN LISTS ARG_FILES)
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}/${header}" "${root}/${folder}/${header}"
           SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${root}>")
  else()
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${root}>")
  endif()
endfunction()
