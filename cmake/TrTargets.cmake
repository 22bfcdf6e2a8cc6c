# Shared helpers for the tr_* targets.

# Warnings and sanitizers for our own code, set per target.
add_library(tr_options INTERFACE)
target_compile_options(tr_options INTERFACE
  -Wall -Wextra -Wformat=2 -Wnon-virtual-dtor -Wno-unused-parameter)
if(TR_WERROR)
  target_compile_options(tr_options INTERFACE -Werror)
endif()
target_include_directories(tr_options INTERFACE ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(tr_options INTERFACE Threads::Threads)
if(TR_FUZZ)
  target_compile_options(tr_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(TR_SANITIZE)
  target_compile_options(tr_options INTERFACE -fsanitize=${TR_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(tr_options INTERFACE -fsanitize=${TR_SANITIZE})
  if(TR_SANITIZE MATCHES "address")
    # Bounds checks in the standard containers as well.
    target_compile_definitions(tr_options INTERFACE _GLIBCXX_ASSERTIONS)
  endif()
endif()

# Every object library, in link order; the test and program targets link all of them
# directly, because an object library's objects reach only its direct consumers.
set_property(GLOBAL PROPERTY TR_OBJECT_LIBRARIES "")

# tr_object_library(name folder...): an OBJECT library of every .cpp under the folders.
function(tr_object_library name)
  set(sources "")
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f IN LISTS found)
      # x11/ and juce/ folders hold the display halves of the stand-ins: targets of their own.
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      if(NOT rel MATCHES "(^|/)(x11|juce)/")
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    # A subsystem that has no code yet still has its target.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
    file(WRITE ${placeholder} "// no sources yet\n")
    set(sources ${placeholder})
  endif()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC tr_options)
  set_property(GLOBAL APPEND PROPERTY TR_OBJECT_LIBRARIES ${name})
endfunction()

# tr_link_all(target): links every object library made so far.
function(tr_link_all target)
  get_property(libs GLOBAL PROPERTY TR_OBJECT_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()

# tr_add_test(source LABEL label [SOURCES extra...]): one test program per source file,
# linked with every object library, registered with CTest under its subsystem's label.
function(tr_add_test source)
  cmake_parse_arguments(T "" "LABEL" "SOURCES" ${ARGN})
  # Tests of the X11 code (x11/ folders) need a display: label gui, run under the Xvfb that
  # scripts/run-tests starts.
  get_filename_component(full ${source} ABSOLUTE)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${full})
  if(rel MATCHES "(^|/)x11/")
    set(T_LABEL gui)
  endif()
  get_filename_component(stem ${source} NAME_WE)
  set(name ${T_LABEL}_${stem})
  add_executable(${name} ${source} ${T_SOURCES})
  tr_link_all(${name})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  if(TARGET tr_test_support)
    target_link_libraries(${name} PRIVATE tr_test_support)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE tr_platform_x11)
    # The overlay's tests show its JUCE window.
    if(rel MATCHES "(^|/)overlay/")
      target_link_libraries(${name} PRIVATE tr_overlay)
    endif()
    # One at a time: they share the display and move its keyboard focus.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# Compiles each header of our folders alone.
function(tr_add_header_check)
  set(dirs foundation model runtime midi app controller platform)
  set(checks "")
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    foreach(h IN LISTS headers)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${h})
      if(rel MATCHES "JVQ1394|/gui/|^app/.+/")
        continue() # window headers (app's subfolders) need JUCE and are checked with their targets
      endif()
      string(MAKE_C_IDENTIFIER ${rel} id)
      set(out ${CMAKE_BINARY_DIR}/header_check/${id}.cpp)
      set(text "#include \"${rel}\"\n")
      if(EXISTS ${out})
        file(READ ${out} old)
      else()
        set(old "")
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${out} ${text})
      endif()
      list(APPEND checks ${out})
    endforeach()
  endforeach()
  if(checks)
    add_library(tr_header_check OBJECT ${checks})
    target_link_libraries(tr_header_check PRIVATE tr_options)
  endif()
endfunction()
