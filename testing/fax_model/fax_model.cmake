# The fax test model (KVFAX.DDD): the sample model as a fax-only device with cover
# fonts and a cover form file, compiled into the build's out/ folder beside the sample
# for the fax job tests and the demo's fax printer.
set(fax_out ${CMAKE_BINARY_DIR}/out)
set(fax_src ${CMAKE_BINARY_DIR}/fax_model/kvfax.yaml)
add_custom_command(
  OUTPUT ${fax_src}
  COMMAND ${CMAKE_COMMAND} -DSAMPLE=${PROJECT_SOURCE_DIR}/models/kvc5500.yaml -DOUT=${fax_src}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_fax_model.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/models/kvc5500.yaml ${CMAKE_CURRENT_LIST_DIR}/make_fax_model.cmake
  COMMENT "Writing the fax test model's source")
set(fax_outputs ${fax_out}/KVFAX.DDD ${fax_out}/KVFAXL.DDD ${fax_out}/kvfaxm.rc ${fax_out}/kvfaxa.rc
    ${fax_out}/kvfaxl.rc)
add_custom_command(
  OUTPUT ${fax_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fax_out}
  COMMAND modelc ${fax_src} -o ${fax_out}
  DEPENDS modelc ${fax_src}
  COMMENT "Compiling the fax test model KVFAX.DDD")
set(fax_targets ${fax_outputs})
foreach(module kvfaxm kvfaxa kvfaxl)
  add_custom_command(
    OUTPUT ${fax_out}/${module}.xrs
    COMMAND rescomp -o ${fax_out}/${module}.xrs ${fax_out}/${module}.rc
    DEPENDS rescomp ${fax_out}/${module}.rc
    COMMENT "Compiling the string module ${module}.xrs")
  list(APPEND fax_targets ${fax_out}/${module}.xrs)
endforeach()
add_custom_command(
  OUTPUT ${fax_out}/KVFAXL.cfg ${fax_out}/KVCOVER.KCF
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/models/KVC5500L.cfg ${fax_out}/KVFAXL.cfg
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/KVCOVER.KCF ${fax_out}/KVCOVER.KCF
  DEPENDS ${PROJECT_SOURCE_DIR}/models/KVC5500L.cfg ${CMAKE_CURRENT_LIST_DIR}/KVCOVER.KCF
  COMMENT "Copying the fax test model's INI file and cover form file")
list(APPEND fax_targets ${fax_out}/KVFAXL.cfg ${fax_out}/KVCOVER.KCF)
add_custom_target(kelv_fax_model ALL DEPENDS ${fax_targets})
