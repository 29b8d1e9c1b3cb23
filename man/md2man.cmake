# Turns one Markdown manual page into roff: cmake -DGO_MD2MAN=... -DIN=... -DOUT=... -P md2man.cmake
# Three touches on what go-md2man writes. The page is set flush left and not
# hyphenated: justifying stretches the few spaces of the Japanese summary into
# gaps. A hyphen becomes a minus sign, as options are written in roff: a line
# may break after a hyphen, never after a minus sign. A backslash becomes \e,
# which groff prints as a backslash in every context.
execute_process(COMMAND ${GO_MD2MAN} -in ${IN} -out ${OUT}.tmp COMMAND_ERROR_IS_FATAL ANY)
file(READ ${OUT}.tmp roff)
file(REMOVE ${OUT}.tmp)
string(REPLACE "\\\\" "\\e" roff "${roff}")
string(REPLACE "-" "\\-" roff "${roff}")
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.ad l\n.nh\n" roff "${roff}")
file(WRITE ${OUT} "${roff}")
