# The item 1804 default follows the language of the resource module: tests install
# kelvrs (1033) or a module of their own that answers 1041.
if(TARGET settings_test)
  kelv_resources(TARGET settings_lang_1041 SCRIPT ${CMAKE_CURRENT_LIST_DIR}/resource_lang_test.rc
                 OUTPUT ${CMAKE_BINARY_DIR}/out/settings_lang_1041.xrs)
  add_dependencies(settings_test settings_lang_1041)
endif()
