# Tests of the DEVMODE topic load a small string table of their own as a data module.
if(TARGET settings_test)
  kelv_resources(TARGET devmode_test_strings SCRIPT ${CMAKE_CURRENT_LIST_DIR}/devmode_test_strings.rc
                 OUTPUT ${CMAKE_BINARY_DIR}/out/devmode_test_strings.xrs)
  add_dependencies(settings_test devmode_test_strings)
endif()
