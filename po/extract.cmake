# SPDX-License-Identifier: GPL-3.0-or-later
# Extracts the marked messages of SOURCES (relative to SOURCE_DIR) into POT. xgettext takes only
# the first piece of a message written as adjacent wide literals (L"..." L"..."), so the wide
# prefixes are dropped in copies under WORK first; the copies keep the file names and lines the
# template refers to. An "L" that ends a literal after "+" is an accelerator ("\tCtrl+L"), kept.
foreach(source ${SOURCES})
  file(READ ${SOURCE_DIR}/${source} text)
  string(REGEX REPLACE "([^A-Za-z0-9_+])L\"" "\\1\"" text "${text}")
  file(WRITE ${WORK}/${source} "${text}")
endforeach()
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --sort-by-file
          -k -k_ -kwxTRANSLATE -kwxPLURAL:1,2 --add-comments=TRANSLATORS:
          --package-name=Vaultlens --package-version=${VERSION}
          --msgid-bugs-address=none "--copyright-holder=The Vaultlens developers"
          -o ${POT} ${SOURCES}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
