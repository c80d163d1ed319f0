# Module services and trace log tests: they install kelvdq as the driver module, its own
# string table (compiled here) beside it, and the resource module kelvrs.
if(TARGET settings_test)
  kelv_resources(TARGET settings_own_strings SCRIPT ${CMAKE_CURRENT_LIST_DIR}/module_own_strings_test.rc
                 OUTPUT ${CMAKE_BINARY_DIR}/out/settings_own_strings.xrs)
  add_dependencies(settings_test settings_own_strings kelvdq kelvrs)
endif()
