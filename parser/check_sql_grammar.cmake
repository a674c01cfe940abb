# Fails the build when the generated SQL grammar is not the automaton the dialect
# was designed with: its number of states (bison counts one more than the
# design's 1334, the state after the end of input, twelve more for ORDER BY on a
# SELECT without FROM and the clauses after a parenthesised last operand of a set
# operation, three for the transaction statements, thirteen for an INTERVAL
# amount in parentheses after + or -, one for UNION DISTINCT, eleven for those
# clauses after WITH, three for the fraction digits of UTC_TIMESTAMP(n) and ten for
# CURRENT_TIME and UTC_TIME, keywords called with or without parentheses, one for
# the unary !, three for the INTERVAL function's lists of two or more, told apart
# from a parenthesised interval amount, two for adjacent texts, four for a
# parenthesised list of FROM items, ten for an INTERVAL amount in parentheses inside
# ADDDATE and SUBDATE, two for the second ON of a nested join, seven for MID's FROM
# forms) and
# the conflicts that precedence and rule order settle (sixteen more for the WITH
# forms: the plain SELECT rule comes first, so the WITH holds the whole set
# operation, as in the form without clauses; one shift/reduce for adjacent texts,
# which go on as one text rather than give an alias; one for an ON after a whole join,
# shifted: it is the nested join's). bison's %expect-rr does not apply
# to LALR parsers, so the counts are checked here, from the report.
#   cmake -DREPORT=<sql_grammar.output> -DSTAMP=<file to touch> -P check_sql_grammar.cmake
set(expected_states 1417)
set(expected_sr 10)
set(expected_rr 414)

file(STRINGS "${REPORT}" state_lines REGEX "^State [0-9]+$")
list(LENGTH state_lines states)

file(STRINGS "${REPORT}" conflict_lines REGEX "^State [0-9]+ conflicts:")
set(sr 0)
set(rr 0)
foreach(line IN LISTS conflict_lines)
  if(line MATCHES "([0-9]+) shift/reduce")
    math(EXPR sr "${sr} + ${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "([0-9]+) reduce/reduce")
    math(EXPR rr "${rr} + ${CMAKE_MATCH_1}")
  endif()
endforeach()

if(NOT states EQUAL expected_states OR NOT sr EQUAL expected_sr OR NOT rr EQUAL expected_rr)
  message(FATAL_ERROR "SQL grammar changed: ${states} states, ${sr} shift/reduce and ${rr} "
                      "reduce/reduce conflicts; expected ${expected_states}, ${expected_sr} "
                      "and ${expected_rr} (see ${REPORT})")
endif()
file(TOUCH "${STAMP}")
