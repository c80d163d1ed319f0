# Constraint engine and conflict reporting. The conflict texts find the property sheet
# behind a window through a lookup the user interface registers (sheet_lookup.h).
if(TARGET settings_test)
  add_dependencies(settings_test kelvrs)
endif()
