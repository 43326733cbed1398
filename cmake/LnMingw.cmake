# What the VST3 SDK needs to build with mingw-w64 (included after the SDK).

# The SDK's console tools enter through wmain.
foreach(tool IN ITEMS validator moduleinfotool)
  if(TARGET ${tool})
    target_link_options(${tool} PRIVATE -municode)
  endif()
endforeach()

if(CMAKE_CROSSCOMPILING)
  # The bundle's folder icon: the SDK copies it and then marks the files with
  # Windows' `attrib`, which a Linux build machine does not have. The copy
  # stays; the marks only matter to Explorer.
  function(smtg_target_add_folder_icon target icon)
    get_target_property(PLUGIN_PACKAGE_PATH ${target} SMTG_PLUGIN_PACKAGE_PATH)
    add_custom_command(
      TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy "${icon}" "${PLUGIN_PACKAGE_PATH}/PlugIn.ico"
      COMMAND ${CMAKE_COMMAND} -E copy "${LN_SDK_DIR}/cmake/templates/desktop.ini.in"
              "${PLUGIN_PACKAGE_PATH}/desktop.ini")
  endfunction()
endif()
