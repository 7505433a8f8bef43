# cmake -D GZIP=<gzip> -D SOURCE=<file.md> -D OUTPUT=<file.md.gz> -P compress_document.cmake
# Compresses a Markdown document for /usr/share/doc as Debian wants it (gzip -9n), with its links
# to the other documents, compressed likewise, led to their .md.gz names. Links to other files
# (pictures) and to addresses with a scheme stay as they are.
file(READ ${SOURCE} text)
string(REGEX REPLACE "\\]\\(([^):# ]*)\\.md([)#])" "](\\1.md.gz\\2" text "${text}")
set(rewritten ${OUTPUT}.text)
file(WRITE ${rewritten} "${text}")
execute_process(COMMAND ${GZIP} -9nc ${rewritten} OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${rewritten})
