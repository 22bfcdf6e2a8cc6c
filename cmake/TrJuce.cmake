# JUCE (Debian's juce-modules-source): its modules compiled once into one static library,
# tr_juce, that every window target links; nothing else links a JUCE module.
if(TARGET tr_juce)
  return()
endif()

find_package(JUCE CONFIG REQUIRED)

add_library(tr_juce STATIC)
target_link_libraries(tr_juce
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
          juce::juce_gui_basics
  PUBLIC juce::juce_recommended_config_flags)
target_compile_definitions(tr_juce
  PUBLIC
    # The application runs modal dialogs.
    JUCE_MODAL_LOOPS_PERMITTED=1
    # The project is GPL-3.0: no splash screen.
    JUCE_DISPLAY_SPLASH_SCREEN=0
    # No browser component and no libcurl: nothing here opens web pages.
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    # Our code includes the module headers directly, without a generated JuceHeader.h.
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  INTERFACE $<TARGET_PROPERTY:tr_juce,COMPILE_DEFINITIONS>)
# The module headers are seen as system headers: their warnings are not ours to fix.
target_include_directories(tr_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:tr_juce,INCLUDE_DIRECTORIES>)
foreach(module juce_core juce_events juce_data_structures juce_graphics juce_gui_basics)
  target_compile_definitions(tr_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
# Debian's JUCE decodes images with the system's libpng and libjpeg.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(tr_juce INTERFACE PNG::PNG JPEG::JPEG)
get_target_property(juce_modules_dir juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(tr_juce SYSTEM PUBLIC ${juce_modules_dir})
# No debug information: the modules compile in a fraction of the time, and their frames
# still show in a sanitizer's report by name.
target_compile_options(tr_juce PRIVATE -g0)
if(TR_SANITIZE MATCHES "thread")
  # ThreadSanitizer must see JUCE's locks, or it reports the threads JUCE orders itself.
  # AddressSanitizer and UBSan check our code only: instrumenting the modules costs many
  # minutes of compiling and finds nothing of ours.
  target_compile_options(tr_juce PRIVATE -fsanitize=thread)
endif()
