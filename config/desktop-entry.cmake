# Run by `cmake --install`: writes the desktop entry for the prefix of this install and puts it
# with the other entries of that prefix.
# A relative prefix is one below the working directory, where `cmake --install` puts the files.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(dir LUMO_BINDIR LUMO_APPLICATIONS_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${prefix}/${${dir}}")
  endif()
endforeach()

# Exec takes the path as one quoted argument: inside the quotes ", `, $ and \ take a backslash,
# and % is doubled; then the entry's own escaping doubles every backslash once more.
set(exec "${LUMO_BINDIR}/${LUMO_PROGRAM_NAME}")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(char "\"" "`" "$")
  string(REPLACE "${char}" "\\${char}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
set(LUMO_EXEC "${exec}")

configure_file("${LUMO_DESKTOP_TEMPLATE}" "${LUMO_DESKTOP_ENTRY}" @ONLY)
file(INSTALL "${LUMO_DESKTOP_ENTRY}" DESTINATION "${LUMO_APPLICATIONS_DIR}")
