# Builds the catalogue database from its SQL files with the engine's own
# tool, embedded (no server): cmake -DISQL=... -DOUTPUT=.../parts.fdb
# -DSQL_FILES="schema.sql;rows.sql" -P make_catalogue.cmake
#
# The file is made under a temporary name beside OUTPUT and renamed over it
# only when every statement succeeded, so a failed build never leaves a
# half-filled catalogue behind.
foreach(v ISQL OUTPUT SQL_FILES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make_catalogue: ${v} is not set")
  endif()
endforeach()

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
set(tmp_db "${OUTPUT}.new")
set(driver "${OUTPUT}.sql")
# The engine's lock files for the new file live in a folder of this build's
# own: in the machine's shared folder one process killed while it holds a
# lock there would stop every later process using the engine.
set(locks "${OUTPUT}.locks")
file(REMOVE "${tmp_db}" "${driver}")
file(REMOVE_RECURSE "${locks}")
file(MAKE_DIRECTORY "${locks}")
set(ENV{FIREBIRD_LOCK} "${locks}")

# Quotes in a path are doubled for the SQL string literal.
string(REPLACE "'" "''" tmp_db_sql "${tmp_db}")
set(text "SET SQL DIALECT 1;\nSET NAMES UTF8;\n")
string(APPEND text "CREATE DATABASE '${tmp_db_sql}' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;\n")
foreach(f IN LISTS SQL_FILES)
  string(REPLACE "'" "''" f_sql "${f}")
  string(APPEND text "INPUT '${f_sql}';\n")
endforeach()
# The content's version: a digest of the SQL files' texts in their order, so
# a rebuild of the same files is the same catalogue.
set(contents "")
foreach(f IN LISTS SQL_FILES)
  file(READ "${f}" body)
  string(APPEND contents "${body}\n")
endforeach()
string(SHA256 version "${contents}")
string(APPEND text "INSERT INTO WERSJA_KATALOGU (WERSJA) VALUES ('${version}');\n")
string(APPEND text "COMMIT;\n")
file(WRITE "${driver}" "${text}")

execute_process(
  COMMAND "${ISQL}" -q -b -i "${driver}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
file(REMOVE "${driver}")
file(REMOVE_RECURSE "${locks}")
if(NOT rc EQUAL 0 OR err MATCHES "Statement failed")
  file(REMOVE "${tmp_db}")
  message(FATAL_ERROR "make_catalogue: isql failed (${rc}):\n${out}\n${err}")
endif()
file(RENAME "${tmp_db}" "${OUTPUT}")
# Every user reads the shipped file (each one's own copy is made from it).
file(CHMOD "${OUTPUT}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
