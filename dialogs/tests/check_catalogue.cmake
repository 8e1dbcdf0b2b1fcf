# Fails when a text of the dialog library has no translation in a catalogue.
# -DPOT=<texts extracted from the library's sources> -DPO=<catalogue>
# -DWORK=<scratch folder> -DMSGMERGE=... -DMSGATTRIB=...
get_filename_component(lang ${PO} NAME_WE)
set(merged ${WORK}/${lang}.check.po)
execute_process(COMMAND ${MSGMERGE} --quiet --no-fuzzy-matching --no-wrap -o ${merged} ${PO} ${POT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msgmerge failed for ${PO}")
endif()
execute_process(COMMAND ${MSGATTRIB} --untranslated --no-obsolete --no-wrap ${merged}
                OUTPUT_VARIABLE untranslated RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msgattrib failed for ${PO}")
endif()
# The output always holds the catalogue's header entry; anything more is a
# text without its translation.
string(REGEX MATCHALL "\nmsgstr " entries "\n${untranslated}")
list(LENGTH entries count)
if(count GREATER 1)
  message(FATAL_ERROR "texts without a translation in ${PO}:\n${untranslated}")
endif()
