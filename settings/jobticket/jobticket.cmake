# The job header tests load the doubles of the outside libraries from a test root.
if(TARGET settings_test AND TARGET kelvnelkdouble)
  add_dependencies(settings_test kelvnelkdouble kelvzorbdouble)
endif()
