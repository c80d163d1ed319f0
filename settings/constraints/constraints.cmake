# Constraint engine and conflict reporting: the conflict texts use the dialog
# framework's display conversions and sheet state (ui/framework, configured later).
target_include_directories(kelvsettings PRIVATE ${PROJECT_SOURCE_DIR}/ui/framework/include)
if(TARGET settings_test)
  target_link_libraries(settings_test PRIVATE kelvui_framework)
  target_include_directories(settings_test PRIVATE ${PROJECT_SOURCE_DIR}/ui/framework/include)
  add_dependencies(settings_test kelvrs)
endif()
