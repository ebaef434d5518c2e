# daubly_generate_resources(DESCRIPTION OUT_DIR)
# Adds the build step that turns a registration description into
# OUT_DIR/pipl.bin, OUT_DIR/aete.bin and OUT_DIR/registration.rc, and marks
# the script as depending on the two files it carries, so that windres runs
# again whenever they change. A Windows target takes the resources by listing
# OUT_DIR/registration.rc among its sources with OUT_DIR in its include path.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(DAUBLY_RESGEN ${CMAKE_CURRENT_LIST_DIR}/resgen.py)

function(daubly_generate_resources description out_dir)
  add_custom_command(
    OUTPUT ${out_dir}/pipl.bin ${out_dir}/aete.bin ${out_dir}/registration.rc
    COMMAND Python3::Interpreter ${DAUBLY_RESGEN} ${description} --out-dir ${out_dir} --rc registration.rc
    DEPENDS ${description} ${DAUBLY_RESGEN}
    COMMENT "Generating the registration resources in ${out_dir}"
    VERBATIM)
  set_source_files_properties(${out_dir}/registration.rc PROPERTIES
    OBJECT_DEPENDS "${out_dir}/pipl.bin;${out_dir}/aete.bin")
endfunction()
