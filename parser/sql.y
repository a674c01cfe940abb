// The SQL grammar. bison generates the LALR(1) tables and the parser class from
// this file at build time. Rules keep their numbering order: a reduce/reduce
// conflict goes to the rule written first. Where a rule holds two terminals of
// different precedence, it carries the precedence of the first one (%prec),
// which is what the grouping of NOT IN, NOT BETWEEN, IS NOT, the INTERVAL sums
// and STRAIGHT_JOIN ... ON relies on.
//
// No default reductions: every reduction is made only on a lookahead that allows
// it, so a syntax error is found on its token before any action runs for a
// statement already known to be wrong.

%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {dravo::parser::grammar}
%define api.parser.class {SqlParser}
%define api.value.type variant
%define api.token.raw
%define api.location.type {::dravo::parser::grammar::Height}
%locations
%define parse.error custom
%define lr.default-reduction accepting
%define lr.keep-unreachable-state true
%parse-param {ParseContext& ctx}
%lex-param {ParseContext& ctx}

%code requires {
#include <memory>
#include <string>
#include <vector>

#include "internal/option/option.h"
#include "parser/ast.h"
#include "parser/grammar_support.h"
}

%code {
#include "internal/numutil/ascii.h"
#include "parser/keywords.h"

namespace dravo::parser::grammar {
int yylex(SqlParser::value_type* value, SqlParser::location_type* location, ParseContext& ctx);
}  // namespace dravo::parser::grammar

// Every reduction keeps the parser's stack size and the derivation height.
#define YYLLOC_DEFAULT(Current, Rhs, N)                     \
  do {                                                      \
    ctx.NoteReduction(N);                                   \
    (Current).value = ParseContext::RuleHeight((Rhs), (N)); \
  } while (false)

// The height of a list that grows by one element: one above its highest element.
#define DRAVO_LIST_HEIGHT(list, element) \
  (std::max((list).value, (element).value + 1))

// An action's refusal: the message goes through the tokenizer and the parse ends.
#define DRAVO_REFUSE(message)      \
  do {                             \
    ctx.tokenizer.Error(message);  \
    YYABORT;                       \
  } while (false)
}

// The terminals in token-number order (LEX_ERROR is 57346); every token carries
// its text. NULL is spelled NULL_KWD: NULL is a macro in C++.
%token <std::string>
  LEX_ERROR ID STRING NUMBER VALUE_ARG COMMENT ANY BINLOG AUTO_INCREMENT BIT BLOB BOOL
  BTREE CHANNEL CHARSET CODE COLLATION COLUMNS COMMENT_KWD COMMITTED CONNECTION COUNT
  DATE DATETIME DAY DBS DECIMAL DISABLE ENABLE ENGINE ENGINES ENUM ERRORS EVENT EVENTS
  EXTENDED FLOAT FORMAT FULL FUNCTION GRANTS HASH HOSTS HOUR INDEXES ISOLATION JSON
  LEVEL LOCAL LOGS LONGTEXT MASTER MEDIUMBLOB MEDIUMTEXT MICROSECOND MINUTE MONTH MUTEX
  NAMES NCHAR OFFSET OBJECT_ID ONLY OPEN PARTITIONS PLUGINS PRIVILEGES PROCESSLIST PROFILE
  PROFILES PROXY QUARTER QUERY RELAYLOG REPEATABLE ROW SECOND SERIAL SERIALIZABLE SIGNED
  SLAVE SMALLINT SOME STATUS STORAGE TABLES TEMPORARY TIME TIMESTAMP TIMESTAMPADD TIMESTAMPDIFF
  TINYINT TRANSACTION TRIGGERS UNCOMMITTED UNKNOWN USER VALUE VARIABLES VIEW WARNINGS
  LPAREN RPAREN LBRACE RBRACE TILDE SELECT DROP CREATE SET SHOW UPDATE WHERE GROUP HAVING
  ORDER BY LIMIT FOR TRUE FALSE WITH RECURSIVE SEPARATOR ALTER ADD CHANGE MODIFY RENAME
  COLUMN TO FULLTEXT INSERT INTO ALL DISTINCT PRECISION AS EXISTS NULL_KWD ASC DESC
  VALUES DEFAULT LOCK UNLOCK CURRENT_TIMESTAMP CURRENT_DATE UTC_TIMESTAMP UTC_DATE GROUP_CONCAT
  EXTRACT DATE_ADD ADDDATE DATE_SUB SUBDATE CONVERT CAST CHAR UNSIGNED SQL_BIGINT BIGINT
  SQL_VARCHAR SQL_DATE SQL_TIMESTAMP SQL_DOUBLE INTEGER INT DOUBLE NUMERIC TEXT VARCHAR
  BOOLEAN TINYTEXT BOTH LEADING TRAILING TRIM SUBSTRING SUBSTR BINARY DATABASE SCHEMA
  PROCEDURE TRIGGER KEYS SCHEMAS FN OJ ESCAPE TABLE INDEX IGNORE IF LOW_PRIORITY CHARACTER
  COLLATE DATABASES EXPLAIN DESCRIBE TRADITIONAL KILL FLUSH SAMPLE SESSION GLOBAL RESTRICT
  CASCADE USING OFF UNIQUE PRIMARY READ WRITE YEAR WEEK SECOND_MICROSECOND MINUTE_MICROSECOND
  MINUTE_SECOND HOUR_MICROSECOND HOUR_SECOND HOUR_MINUTE DAY_MICROSECOND DAY_SECOND
  DAY_MINUTE DAY_HOUR YEAR_MONTH SQL_TSI_YEAR SQL_TSI_QUARTER SQL_TSI_MONTH SQL_TSI_WEEK
  SQL_TSI_DAY SQL_TSI_HOUR SQL_TSI_MINUTE SQL_TSI_SECOND FROM UNION MINUS EXCEPT INTERSECT
  COMMA JOIN STRAIGHT_JOIN LEFT RIGHT INNER OUTER CROSS USE FORCE NATURAL ON OR XOR
  AND KEY NOT BETWEEN CASE WHEN THEN ELSE EQ NULL_SAFE_EQUAL GE GT LE LT NE IS LIKE
  REGEXP RLIKE IN BIT_AND BIT_OR CARET PLUS SUB TIMES MOD DIV IDIV DOT UNARY END INTERVAL
  CURRENT_TIME UTC_TIME EXCLAMATION
;

// Precedence, lowest first. %precedence marks levels whose associativity
// settles no conflict. The lowest level is named by LEX_ERROR, a token no rule
// reads: the INTERVAL function's call takes it, so that a unit after the call's
// closing parenthesis makes the parenthesised amount of an interval instead.
%precedence LEX_ERROR
%precedence YEAR DAY HOUR MICROSECOND MINUTE MONTH QUARTER SECOND WEEK
%precedence SECOND_MICROSECOND MINUTE_MICROSECOND MINUTE_SECOND HOUR_MICROSECOND HOUR_SECOND
            HOUR_MINUTE DAY_MICROSECOND DAY_SECOND DAY_MINUTE DAY_HOUR YEAR_MONTH
%precedence SQL_TSI_YEAR SQL_TSI_QUARTER SQL_TSI_MONTH SQL_TSI_WEEK SQL_TSI_DAY SQL_TSI_HOUR
            SQL_TSI_MINUTE SQL_TSI_SECOND
%precedence FROM
%left UNION MINUS EXCEPT INTERSECT
%precedence COMMA
// NATURAL groups with the other join words, from the left, as MySQL groups them:
// a JOIN b NATURAL JOIN c joins c to a JOIN b.
%left JOIN STRAIGHT_JOIN LEFT RIGHT INNER OUTER CROSS USE FORCE NATURAL
%precedence ON
%left OR
%left XOR
%left AND
%precedence KEY
%precedence NOT
%precedence BETWEEN CASE WHEN THEN ELSE
%precedence EQ NULL_SAFE_EQUAL GE GT LE LT NE IS LIKE REGEXP RLIKE IN
%left BIT_AND BIT_OR CARET
%left PLUS SUB
%left TIMES MOD DIV IDIV
%precedence DOT
%precedence UNARY
%precedence END
%precedence INTERVAL

%type <Statement> command set_statement kill_statement show_statement explain_statement
  explainable_stmt use_statement flush_statement ignored_statement create_table_statement
  create_database_statement drop_database_statement drop_table_statement alter_statement
  rename_statement insert_statement transaction_statement
%type <SelectStatement> select_statement select_statement_with_paren_order_limit
%type <bool> auto_increment_opt distinct_opt fulltext_opt if_exists_opt if_not_exists_opt
  null_opt primary_key_opt temporary_opt unique_key_opt unique_opt
%type <option::Int> width_opt
%type <char> unary_operator
%type <std::string> both_leading_trailing_opt column_definition data_type float_column_data_type
  for_channel_opt for_user_opt interval_unit normal_column_data_type simple_column_data_type
  sql_time_interval sql_time_unit sql_types substr time_interval enum_column_data_type
%type <std::shared_ptr<CTE>> cte
%type <std::shared_ptr<CTEs>> cte_list
%type <KeyPart> key_part
%type <KeyPartList> key_part_list
%type <std::shared_ptr<With>> with_statement
%type <std::string> text_literal all_any_some asc_desc_opt database_name explain_type explicit_scope_modifier_opt
  format_name if_not_exists_opt_string join_type keyword_as_id kill_modifier lock_opt
  scope_modifier_opt show_full sql_id sql_id_or_string transaction_characteristic
  transaction_characteristics transaction_level union_op
%type <TextList> comment_list comment_opt index_list
%type <option::String> as_opt cascade_or_restrict_opt column_comment_opt column_opt index_name_opt
  separator_opt to_as_opt
%type <std::shared_ptr<SelectExprs>> select_expression_list
%type <SelectExpr> select_expression
%type <std::shared_ptr<ShowPredicate>> like_or_where_opt
%type <DefinitionList> create_definition_list
%type <ColumnOrIndexDefinition> create_definition
%type <ColumnList> column_list insert_columns_opt
%type <std::shared_ptr<ColumnExprs>> column_expression_list
%type <std::shared_ptr<ColName>> column_name explain_column_name
%type <std::shared_ptr<ColumnType>> column_data_type
%type <std::shared_ptr<TableExprs>> table_expression_list
%type <TableExpr> table_expression join_expression
%type <TableOption> table_option
%type <TableOptionList> table_options_opt
%type <SimpleTableExpr> simple_table_expression
%type <std::shared_ptr<TableName>> table_name
%type <std::shared_ptr<IndexHints>> index_hint_list
%type <Expr> expression bool_pri predicate bit_expr simple_expr func_expr func_expr_conflict
  func_expr_generic func_expr_reserved_keyword func_expr_unconventional expression_opt
  else_expression_opt where_expression_opt having_opt like_escape_opt set_expr show_from_in
  show_from_in_opt in_opt from_opt
%type <std::shared_ptr<ValTuple>> tuple
%type <std::shared_ptr<Exprs>> expression_list
%type <std::shared_ptr<GroupBy>> group_by_opt
%type <std::shared_ptr<Subquery>> subquery non_derived_subquery
%type <std::shared_ptr<CaseExpr>> case_expression
%type <std::shared_ptr<Whens>> when_expression_list
%type <std::shared_ptr<When>> when_expression
%type <std::shared_ptr<OrderBy>> order_by_opt order_list
%type <std::shared_ptr<Order>> order
%type <std::shared_ptr<Limit>> limit_opt
%type <std::shared_ptr<UpdateExprs>> set_spec_list
%type <std::shared_ptr<UpdateExpr>> set_spec
%type <std::shared_ptr<AlterSpec>> alter_spec
%type <std::shared_ptr<AlterSpecs>> alter_spec_list
%type <std::shared_ptr<TableLock>> table_lock
%type <TableLockList> table_lock_list
%type <LockType> lock_type
%type <std::shared_ptr<RenameSpec>> table_rename
%type <std::shared_ptr<RenameSpecs>> table_rename_list
%type <std::shared_ptr<QueryGlobals>> query_globals_opt
%type <Value> value value_or_default boolean_value
%type <std::shared_ptr<ValueList>> value_list
%type <std::shared_ptr<ValueListList>> value_list_list

%start any_command

%%

// ---------------------------------------------------------------------------
// Statement entry.

any_command:
  command  { ctx.parse_tree = std::move($1); }
;

command:
  select_statement                         { $$ = Recast<Family::kStatement>($1); }
| select_statement_with_paren_order_limit  { $$ = Recast<Family::kStatement>($1); }
| set_statement                            { $$ = std::move($1); }
| kill_statement                           { $$ = std::move($1); }
| show_statement                           { $$ = std::move($1); }
| explain_statement                        { $$ = std::move($1); }
| use_statement                            { $$ = std::move($1); }
| create_table_statement                   { $$ = std::move($1); }
| create_database_statement                { $$ = std::move($1); }
| drop_database_statement                  { $$ = std::move($1); }
| drop_table_statement                     { $$ = std::move($1); }
| flush_statement                          { $$ = std::move($1); }
| alter_statement                          { $$ = std::move($1); }
| rename_statement                         { $$ = std::move($1); }
| ignored_statement                        { $$ = std::move($1); }
| transaction_statement                    { $$ = std::move($1); }
| insert_statement                         { $$ = std::move($1); }
;

// ---------------------------------------------------------------------------
// Queries.

select_statement_with_paren_order_limit:
  non_derived_subquery order_by_opt limit_opt
    { $$ = SelectAllFrom(std::move($1), std::move($2), std::move($3)); }
;

select_statement:
  non_derived_subquery  { $$ = SelectAllFrom(std::move($1)); }
| SELECT comment_opt query_globals_opt select_expression_list order_by_opt limit_opt
    {
      $$ = std::make_shared<Select>(nullptr, CommentsOf(std::move($2)), std::move($3),
                                    std::move($4), nullptr, nullptr, nullptr, nullptr,
                                    std::move($5), std::move($6), std::string());
    }
| SELECT comment_opt query_globals_opt select_expression_list FROM table_expression_list
  where_expression_opt group_by_opt having_opt order_by_opt limit_opt lock_opt
    {
      $$ = SelectBlock(nullptr, CommentsOf(std::move($2)), std::move($3), std::move($4),
                       std::move($6), std::move($7), std::move($8), std::move($9),
                       std::move($10), std::move($11), std::move($12));
    }
| with_statement select_statement union_op select_statement %prec UNION
    { $$ = SetOperation(std::move($1), std::move($3), std::move($2), std::move($4)); }
| with_statement SELECT comment_opt query_globals_opt select_expression_list FROM
  table_expression_list where_expression_opt group_by_opt having_opt order_by_opt limit_opt
  lock_opt
    {
      $$ = SelectBlock(std::move($1), CommentsOf(std::move($3)), std::move($4), std::move($5),
                       std::move($7), std::move($8), std::move($9), std::move($10),
                       std::move($11), std::move($12), std::move($13));
    }
| select_statement union_op select_statement %prec UNION
    { $$ = SetOperation(nullptr, std::move($2), std::move($1), std::move($3)); }
;

cte:
  sql_id AS LPAREN select_statement RPAREN
    {
      $$ = std::make_shared<CTE>(std::make_shared<TableName>(option::String(), std::move($1)),
                                 nullptr, std::move($4));
    }
| sql_id LPAREN column_expression_list RPAREN AS LPAREN select_statement RPAREN
    {
      $$ = std::make_shared<CTE>(std::make_shared<TableName>(option::String(), std::move($1)),
                                 std::move($3), std::move($7));
    }
;

cte_list:
  cte  { $$ = std::make_shared<CTEs>(); $$->push_back(std::move($1)); }
| cte_list COMMA cte
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

with_statement:
  WITH cte_list            { $$ = std::make_shared<With>(std::move($2), false); }
| WITH RECURSIVE cte_list  { $$ = std::make_shared<With>(std::move($3), true); }
;

non_derived_subquery:
  LPAREN select_statement RPAREN  { $$ = std::make_shared<Subquery>(std::move($2), false); }
;

// ---------------------------------------------------------------------------
// USE and SET.

use_statement:
  USE ID %prec USE  { $$ = std::make_shared<Use>(std::move($2)); }
;

set_statement:
  SET comment_opt set_spec_list
    { $$ = std::make_shared<Set>(std::string(), CommentsOf(std::move($2)), std::move($3)); }
| SET explicit_scope_modifier_opt set_spec
    {
      auto exprs = std::make_shared<UpdateExprs>();
      exprs->push_back(std::move($3));
      $$ = std::make_shared<Set>(std::move($2), nullptr, std::move(exprs));
    }
| SET NAMES sql_id_or_string
    { $$ = std::make_shared<Set>(std::string(), nullptr, SetNames($3, option::String())); }
| SET NAMES sql_id_or_string COLLATE sql_id_or_string
    { $$ = std::make_shared<Set>(std::string(), nullptr, SetNames($3, option::String($5))); }
| SET CHARACTER SET sql_id_or_string
    { $$ = std::make_shared<Set>(std::string(), nullptr, SetCharacterSet($4)); }
| SET scope_modifier_opt TRANSACTION transaction_characteristics
    {
      $$ = std::make_shared<Set>(
          std::string(),
          CommentsOf(TextList{std::move($2), "transaction", std::move($4)}), nullptr);
    }
;

set_spec_list:
  set_spec  { $$ = std::make_shared<UpdateExprs>(); $$->push_back(std::move($1)); }
| set_spec_list COMMA set_spec
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

set_spec:
  column_name EQ set_expr  { $$ = std::make_shared<UpdateExpr>(std::move($1), std::move($3)); }
| column_name EQ DEFAULT %prec EQ
    { $$ = std::make_shared<UpdateExpr>(std::move($1), std::make_shared<StrVal>("default")); }
;

set_expr:
  ON          { $$ = std::make_shared<NumVal>("1"); }
| OFF         { $$ = std::make_shared<NumVal>("0"); }
| expression  { $$ = std::move($1); }
;

// ---------------------------------------------------------------------------
// CREATE DATABASE and CREATE TABLE.

create_database_statement:
  CREATE DATABASE if_not_exists_opt database_name
    { $$ = std::make_shared<CreateDatabase>(std::move($4), $3); }
;

create_table_statement:
  CREATE temporary_opt TABLE if_not_exists_opt table_name LPAREN create_definition_list RPAREN
  table_options_opt
    {
      if ($2) DRAVO_REFUSE("temporary tables are not supported");
      $$ = std::make_shared<CreateTable>(std::move($5), $4, std::move($7), std::move($9));
    }
;

table_options_opt:
  %empty  { $$ = TableOptionList(); }
| table_options_opt comma_opt table_option
    {
      $$ = std::move($1);
      $$.push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

comma_opt:
  %empty
| COMMA
;

table_option:
  COMMENT_KWD equal_opt STRING                 { $$ = std::make_shared<TableComment>(std::move($3)); }
| DEFAULT character_set equal_opt database_name  { $$ = std::make_shared<IgnoredTableOption>(); }
| character_set equal_opt database_name          { $$ = std::make_shared<IgnoredTableOption>(); }
| ENGINE equal_opt database_name                 { $$ = std::make_shared<IgnoredTableOption>(); }
;

character_set:
  CHARACTER SET
| CHARSET
;

equal_opt:
  %empty
| EQ
;

create_definition_list:
  create_definition  { $$ = DefinitionList{std::move($1)}; }
| create_definition_list COMMA create_definition
    {
      $$ = std::move($1);
      $$.push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

create_definition:
  column_name column_data_type null_opt default_opt auto_increment_opt unique_key_opt
  primary_key_opt column_comment_opt
    {
      if ($7) DRAVO_REFUSE("PRIMARY KEYS are not supported at this time");
      if ($5) DRAVO_REFUSE("AUTO_INCREMENT is not supported at this time");
      $$ = std::make_shared<ColumnDefinition>(std::move($1), std::move(*$2), $3, $6,
                                              std::move($8));
    }
| fulltext_opt unique_opt index_or_key index_name_opt index_type_opt LPAREN key_part_list RPAREN
    {
      if ($1 && $2) DRAVO_REFUSE("indexes cannot be both UNIQUE and FULLTEXT");
      $$ = std::make_shared<IndexDefinition>(std::move($4), $2, $1, std::move($7));
    }
;

column_data_type:
  simple_column_data_type  { $$ = std::make_shared<ColumnType>(std::move($1), option::Int()); }
| normal_column_data_type width_opt  { $$ = std::make_shared<ColumnType>(std::move($1), $2); }
| float_column_data_type float_width_opt
    { $$ = std::make_shared<ColumnType>(std::move($1), option::Int()); }
| enum_column_data_type  { $$ = std::make_shared<ColumnType>(std::move($1), option::Int()); }
;

simple_column_data_type:
  BOOL        { $$ = "bool"; }
| BOOLEAN     { $$ = "boolean"; }
| DATE        { $$ = "date"; }
| SERIAL      { DRAVO_REFUSE("SERIAL is not supported"); }
| YEAR        { DRAVO_REFUSE("YEAR is not supported"); }
| MEDIUMBLOB  { DRAVO_REFUSE("MEDIUMBLOB is not supported"); }
;

normal_column_data_type:
  BIT         { $$ = "bit"; }
| TINYINT     { $$ = "tinyint"; }
| SMALLINT    { $$ = "smallint"; }
| INT         { $$ = "int"; }
| INTEGER     { $$ = "integer"; }
| BIGINT      { $$ = "bigint"; }
| DATETIME    { $$ = "datetime"; }
| TIMESTAMP   { $$ = "timestamp"; }
| CHAR        { $$ = "char"; }
| VARCHAR     { $$ = "varchar"; }
| TEXT        { $$ = "text"; }
| BINARY      { DRAVO_REFUSE("BINARY is not supported"); }
| TINYTEXT    { $$ = "tinytext"; }
| MEDIUMTEXT  { $$ = "mediumtext"; }
| BLOB        { DRAVO_REFUSE("BLOB is not supported"); }
| LONGTEXT    { $$ = "longtext"; }
;

float_column_data_type:
  DECIMAL           { $$ = "decimal"; }
| NUMERIC           { $$ = "numeric"; }
| FLOAT             { $$ = "float"; }
| DOUBLE            { $$ = "double"; }
| DOUBLE PRECISION  { $$ = "double"; }
;

enum_column_data_type:
  ENUM  { DRAVO_REFUSE("ENUM is not supported"); }
| SET   { DRAVO_REFUSE("SET is not supported"); }
;

width_opt:
  %empty  { $$ = option::Int(); }
| LPAREN NUMBER RPAREN
    {
      const std::optional<int64_t> width = ParseWidth($2);
      if (!width.has_value()) DRAVO_REFUSE("width for datatype must be an integer, not a float");
      $$ = option::Int(*width);
    }
;

float_width_opt:
  %empty
| LPAREN NUMBER COMMA NUMBER RPAREN %prec COMMA
;

null_opt:
  %empty         { $$ = true; }
| NULL_KWD       { $$ = true; }
| NOT NULL_KWD %prec NOT  { $$ = false; }
;

default_opt:
  %empty
| DEFAULT NULL_KWD
| DEFAULT expression  { DRAVO_REFUSE("only NULL defaults are supported"); }
;

auto_increment_opt:
  %empty          { $$ = false; }
| AUTO_INCREMENT  { $$ = true; }
;

unique_key_opt:
  %empty      { $$ = false; }
| UNIQUE      { $$ = true; }
| UNIQUE KEY  { $$ = true; }
;

primary_key_opt:
  %empty       { $$ = false; }
| KEY          { $$ = true; }
| PRIMARY KEY  { $$ = true; }
;

column_comment_opt:
  %empty              { $$ = option::String(); }
| COMMENT_KWD STRING  { $$ = option::String(std::move($2)); }
;

fulltext_opt:
  %empty    { $$ = false; }
| FULLTEXT  { $$ = true; }
;

unique_opt:
  %empty  { $$ = false; }
| UNIQUE  { $$ = true; }
;

index_or_key:
  INDEX
| KEY
;

index_name_opt:
  %empty         { $$ = option::String(); }
| database_name  { $$ = option::String(std::move($1)); }
;

index_type_opt:
  %empty
| USING BTREE  { DRAVO_REFUSE("index types are not supported"); }
| USING HASH   { DRAVO_REFUSE("index types are not supported"); }
;

key_part_list:
  key_part  { $$ = KeyPartList{std::move($1)}; }
| key_part_list COMMA key_part
    {
      $$ = std::move($1);
      $$.push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

key_part:
  column_name       { $$ = KeyPart(std::move($1), 1); }
| column_name ASC   { $$ = KeyPart(std::move($1), 1); }
| column_name DESC  { $$ = KeyPart(std::move($1), -1); }
;

// ---------------------------------------------------------------------------
// DROP, FLUSH, RENAME, the ignored statements and INSERT.

drop_database_statement:
  DROP DATABASE if_exists_opt database_name
    { $$ = std::make_shared<DropDatabase>(std::move($4), $3); }
;

drop_table_statement:
  DROP temporary_opt TABLE if_exists_opt table_name cascade_or_restrict_opt
    { $$ = std::make_shared<DropTable>(std::move($5), $4, std::move($6)); }
;

flush_statement:
  FLUSH LOGS    { $$ = std::make_shared<Flush>("logs"); }
| FLUSH SAMPLE  { $$ = std::make_shared<Flush>("sample"); }
;

rename_statement:
  RENAME TABLE table_rename_list  { $$ = std::make_shared<RenameTable>(std::move($3)); }
;

table_rename_list:
  table_rename  { $$ = std::make_shared<RenameSpecs>(); $$->push_back(std::move($1)); }
| table_rename_list COMMA table_rename
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

table_rename:
  table_name TO table_name  { $$ = std::make_shared<RenameSpec>(std::move($1), std::move($3)); }
;

ignored_statement:
  LOCK TABLES table_lock_list
    {
      $$ = std::make_shared<IgnoredStatement>(std::make_shared<LockTables>(std::move($3)));
    }
| UNLOCK TABLES  { $$ = std::make_shared<IgnoredStatement>(std::make_shared<UnlockTables>()); }
| ENABLE KEYS    { $$ = std::make_shared<IgnoredStatement>(std::make_shared<EnableKeys>()); }
| DISABLE KEYS   { $$ = std::make_shared<IgnoredStatement>(std::make_shared<DisableKeys>()); }
;

// BEGIN, COMMIT and ROLLBACK are no keywords of the dialect: the statement is one
// identifier, or START and the TRANSACTION keyword.
transaction_statement:
  ID
    {
      const std::string word = numutil::AsciiLower($1);
      if (word != "begin" && word != "commit" && word != "rollback") {
        DRAVO_REFUSE("unexpected ID");
      }
      $$ = std::make_shared<IgnoredStatement>(std::make_shared<TransactionStatement>(word));
    }
| ID TRANSACTION
    {
      if (numutil::AsciiLower($1) != "start") DRAVO_REFUSE("unexpected ID");
      $$ = std::make_shared<IgnoredStatement>(
          std::make_shared<TransactionStatement>("start transaction"));
    }
;

table_lock_list:
  table_lock  { $$ = TableLockList{std::move(*$1)}; }
| table_lock_list COMMA table_lock
    {
      $$ = std::move($1);
      $$.push_back(std::move(*$3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

table_lock:
  table_name as_opt lock_type
    { $$ = std::make_shared<TableLock>(std::move($1), std::move($2), std::move($3)); }
;

lock_type:
  READ local_opt             { $$ = GetLockType("read"); }
| low_priority_opt WRITE     { $$ = GetLockType("write"); }
;

local_opt:
  %empty
| LOCAL
;

low_priority_opt:
  %empty
| LOW_PRIORITY
;

insert_statement:
  INSERT into_opt table_name insert_columns_opt value_or_values value_list_list
    { $$ = std::make_shared<Insert>(std::move($3), std::move($4), std::move($6)); }
;

into_opt:
  %empty
| INTO
;

insert_columns_opt:
  %empty                     { $$ = ColumnList(); }
| LPAREN RPAREN              { $$ = ColumnList(); }
| LPAREN column_list RPAREN  { $$ = std::move($2); }
;

column_list:
  column_list COMMA column_name
    {
      $$ = std::move($1);
      $$.push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
| column_name  { $$ = ColumnList{std::move($1)}; }
;

value_or_values:
  VALUE
| VALUES
;

value_list_list:
  value_list_list COMMA LPAREN value_list RPAREN %prec COMMA
    {
      $$ = std::move($1);
      $$->push_back(std::move($4));
      @$.value = DRAVO_LIST_HEIGHT(@1, @4);
    }
| LPAREN value_list RPAREN
    { $$ = std::make_shared<ValueListList>(); $$->push_back(std::move($2)); }
;

value_list:
  value_list COMMA value_or_default
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
| value_or_default  { $$ = std::make_shared<ValueList>(); $$->push_back(std::move($1)); }
| %empty            { $$ = std::make_shared<ValueList>(); }
;

value_or_default:
  value    { $$ = std::move($1); }
| DEFAULT  { $$ = std::make_shared<Default>(); }
;

// ---------------------------------------------------------------------------
// ALTER TABLE and the optional words of data definition.

alter_statement:
  ALTER TABLE table_name alter_spec_list
    { $$ = std::make_shared<AlterTable>(std::move($3), std::move($4)); }
| ALTER TABLE table_name ENABLE KEYS
    { $$ = std::make_shared<IgnoredStatement>(std::make_shared<EnableKeys>()); }
| ALTER TABLE table_name DISABLE KEYS
    { $$ = std::make_shared<IgnoredStatement>(std::make_shared<DisableKeys>()); }
;

alter_spec_list:
  alter_spec  { $$ = std::make_shared<AlterSpecs>(); $$->push_back(std::move($1)); }
| alter_spec_list COMMA alter_spec
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

alter_spec:
  CHANGE column_opt column_name column_name
    {
      $$ = std::make_shared<AlterSpec>("rename_column", std::move($3), std::move($4), nullptr,
                                       std::string());
    }
| DROP column_opt column_name
    {
      $$ = std::make_shared<AlterSpec>("drop_column", std::move($3), nullptr, nullptr,
                                       std::string());
    }
| MODIFY column_opt column_name column_definition
    {
      $$ = std::make_shared<AlterSpec>("modify_column", std::move($3), nullptr, nullptr,
                                       std::move($4));
    }
| RENAME to_as_opt table_name
    {
      $$ = std::make_shared<AlterSpec>("rename_table", nullptr, nullptr, std::move($3),
                                       std::string());
    }
;

column_opt:
  %empty  { $$ = option::String(); }
| COLUMN  { $$ = option::String("column"); }
;

column_definition:
  data_type  { $$ = std::move($1); }
;

data_type:
  TINYINT    { $$ = "tinyint"; }
| INT        { $$ = "int"; }
| INTEGER    { $$ = "integer"; }
| BIGINT     { $$ = "bigint"; }
| DOUBLE     { $$ = "double"; }
| FLOAT      { $$ = "float"; }
| DECIMAL    { $$ = "decimal"; }
| NUMERIC    { $$ = "numeric"; }
| DATE       { $$ = "date"; }
| TIME       { $$ = "time"; }
| TIMESTAMP  { $$ = "timestamp"; }
| DATETIME   { $$ = "datetime"; }
| YEAR       { $$ = "year"; }
| VARCHAR    { $$ = "varchar"; }
| BINARY     { $$ = "binary"; }
| TEXT       { $$ = "text"; }
| BOOLEAN    { $$ = "boolean"; }
;

to_as_opt:
  %empty  { $$ = option::String(); }
| TO      { $$ = option::String("to"); }
| AS      { $$ = option::String("as"); }
;

temporary_opt:
  %empty     { $$ = false; }
| TEMPORARY  { $$ = true; }
;

if_exists_opt:
  %empty     { $$ = false; }
| IF EXISTS  { $$ = true; }
;

if_not_exists_opt:
  %empty         { $$ = false; }
| IF NOT EXISTS %prec NOT  { $$ = true; }
;

cascade_or_restrict_opt:
  %empty    { $$ = option::String(); }
| CASCADE   { $$ = option::String("cascade"); }
| RESTRICT  { $$ = option::String("restrict"); }
;

// ---------------------------------------------------------------------------
// Parts of SET TRANSACTION, SHOW and KILL.

transaction_characteristics:
  transaction_characteristic  { $$ = std::move($1); }
| transaction_characteristics COMMA transaction_characteristic
    {
      $$ = std::move($1);
      $$ += ", ";
      $$ += $3;
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

transaction_characteristic:
  ISOLATION LEVEL transaction_level  { $$ = "isolation level " + $3; }
| READ WRITE                         { $$ = "read write"; }
| READ ONLY                          { $$ = "read only"; }
;

transaction_level:
  REPEATABLE READ   { $$ = "repeatable read"; }
| READ COMMITTED    { $$ = "read committed"; }
| READ UNCOMMITTED  { $$ = "read uncommitted"; }
| SERIALIZABLE      { $$ = "serializable"; }
;

substr:
  SUBSTR     { $$ = "substr"; }
| SUBSTRING  { $$ = "substring"; }
;

in_or_from:
  IN
| FROM
;

show_from_in:
  in_or_from DOT ID %prec DOT  { $$ = std::make_shared<StrVal>(std::move($3)); }
| in_or_from ID DOT ID %prec DOT
    {
      $$ = std::make_shared<ColName>(option::String(), option::String(std::move($2)),
                                     std::move($4));
    }
| in_or_from ID in_or_from ID
    {
      // FROM table FROM database
      $$ = std::make_shared<ColName>(option::String(), option::String(std::move($4)),
                                     std::move($2));
    }
| in_or_from ID  { $$ = std::make_shared<StrVal>(std::move($2)); }
;

show_from_in_opt:
  %empty        { $$ = Expr(); }
| show_from_in  { $$ = std::move($1); }
;

show_full:
  %empty  { $$ = std::string(); }
| FULL    { $$ = "full"; }
;

kill_modifier:
  CONNECTION  { $$ = "connection"; }
| QUERY       { $$ = "query"; }
;

scope_modifier_opt:
  %empty   { $$ = "session"; }
| SESSION  { $$ = "session"; }
| GLOBAL   { $$ = "global"; }
;

explicit_scope_modifier_opt:
  SESSION  { $$ = "session"; }
| GLOBAL   { $$ = "global"; }
;

show_statement:
  SHOW BINARY LOGS
    { $$ = std::make_shared<Show>("binary logs", std::string(), Expr(), nullptr, std::string()); }
| SHOW MASTER LOGS
    { $$ = std::make_shared<Show>("master logs", std::string(), Expr(), nullptr, std::string()); }
| SHOW BINLOG EVENTS in_opt from_opt limit_opt
    { $$ = std::make_shared<Show>("binlog events", std::string(), Expr(), nullptr, std::string()); }
| SHOW CREATE DATABASE if_not_exists_opt_string ID
    { $$ = std::make_shared<Show>("create database", std::string(), std::make_shared<StrVal>(std::move($5)), nullptr, std::move($4)); }
| SHOW CREATE SCHEMA if_not_exists_opt_string ID
    { $$ = std::make_shared<Show>("create schema", std::string(), Expr(), nullptr, std::move($5)); }
| SHOW CREATE EVENT ID
    { $$ = std::make_shared<Show>("create event", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW CREATE FUNCTION ID
    { $$ = std::make_shared<Show>("create function", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW CREATE PROCEDURE ID
    { $$ = std::make_shared<Show>("create procedure", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW CREATE TABLE ID DOT ID %prec DOT
    { $$ = std::make_shared<Show>("create table", std::string(), std::make_shared<ColName>(option::String(), option::String(std::move($4)), std::move($6)), nullptr, std::string()); }
| SHOW CREATE TABLE DOT ID %prec DOT
    { $$ = std::make_shared<Show>("create table", std::string(), std::make_shared<StrVal>(std::move($5)), nullptr, std::string()); }
| SHOW CREATE TABLE ID
    { $$ = std::make_shared<Show>("create table", std::string(), std::make_shared<StrVal>(std::move($4)), nullptr, std::string()); }
| SHOW CREATE TRIGGER ID
    { $$ = std::make_shared<Show>("create trigger", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW CREATE USER ID
    { $$ = std::make_shared<Show>("create user", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW CREATE VIEW ID
    { $$ = std::make_shared<Show>("create view", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW ENGINE ID STATUS
    { $$ = std::make_shared<Show>("engine", std::string(), Expr(), nullptr, std::move($3)); }
| SHOW ENGINE ID MUTEX
    { $$ = std::make_shared<Show>("engine", std::string(), Expr(), nullptr, std::move($3)); }
| SHOW storage_opt ENGINES
    { $$ = std::make_shared<Show>("engines", std::string(), Expr(), nullptr, std::string()); }
| SHOW ERRORS limit_opt
    { $$ = std::make_shared<Show>("errors", std::string(), Expr(), nullptr, std::string()); }
| SHOW COUNT LPAREN TIMES RPAREN ERRORS %prec TIMES
    { $$ = std::make_shared<Show>("count(*) errors", std::string(), Expr(), nullptr, std::string()); }
| SHOW EVENTS show_from_in_opt like_or_where_opt
    { $$ = std::make_shared<Show>("events", std::string(), Expr(), nullptr, std::string()); }
| SHOW FUNCTION CODE ID
    { $$ = std::make_shared<Show>("function code", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW FUNCTION STATUS like_or_where_opt
    { $$ = std::make_shared<Show>("function status", std::string(), Expr(), nullptr, std::string()); }
| SHOW GRANTS for_user_opt
    { $$ = std::make_shared<Show>("grants", std::string(), Expr(), nullptr, std::move($3)); }
| SHOW INDEX show_from_in like_or_where_opt
    { $$ = std::make_shared<Show>("indexes", std::string(), std::move($3), std::move($4), std::string()); }
| SHOW INDEXES show_from_in like_or_where_opt
    { $$ = std::make_shared<Show>("indexes", std::string(), std::move($3), std::move($4), std::string()); }
| SHOW KEYS show_from_in like_or_where_opt
    { $$ = std::make_shared<Show>("keys", std::string(), std::move($3), std::move($4), std::string()); }
| SHOW MASTER STATUS
    { $$ = std::make_shared<Show>("master status", std::string(), Expr(), nullptr, std::string()); }
| SHOW OPEN TABLES show_from_in_opt like_or_where_opt
    { $$ = std::make_shared<Show>("open tables", std::string(), Expr(), nullptr, std::string()); }
| SHOW PLUGINS
    { $$ = std::make_shared<Show>("plugins", std::string(), Expr(), nullptr, std::string()); }
| SHOW PRIVILEGES
    { $$ = std::make_shared<Show>("privileges", std::string(), Expr(), nullptr, std::string()); }
| SHOW PROCEDURE CODE ID
    { $$ = std::make_shared<Show>("procedure code", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW PROCEDURE STATUS like_or_where_opt
    { $$ = std::make_shared<Show>("procedure status", std::string(), Expr(), nullptr, std::string()); }
| SHOW PROFILE
    { $$ = std::make_shared<Show>("profile", std::string(), Expr(), nullptr, std::string()); }
| SHOW PROFILES
    { $$ = std::make_shared<Show>("profiles", std::string(), Expr(), nullptr, std::string()); }
| SHOW RELAYLOG EVENTS in_opt from_opt limit_opt
    { $$ = std::make_shared<Show>("relaylog events", std::string(), Expr(), nullptr, std::string()); }
| SHOW SLAVE HOSTS
    { $$ = std::make_shared<Show>("slave hosts", std::string(), Expr(), nullptr, std::string()); }
| SHOW SLAVE STATUS for_channel_opt
    { $$ = std::make_shared<Show>("slave status", std::string(), Expr(), nullptr, std::move($4)); }
| SHOW TABLE STATUS show_from_in_opt like_or_where_opt
    { $$ = std::make_shared<Show>("table status", std::string(), Expr(), nullptr, std::string()); }
| SHOW TRIGGERS show_from_in_opt like_or_where_opt
    { $$ = std::make_shared<Show>("triggers", std::string(), Expr(), nullptr, std::string()); }
| SHOW WARNINGS limit_opt
    { $$ = std::make_shared<Show>("warnings", std::string(), Expr(), nullptr, std::string()); }
| SHOW COUNT LPAREN TIMES RPAREN WARNINGS %prec TIMES
    { $$ = std::make_shared<Show>("count(*) warnings", std::string(), Expr(), nullptr, std::string()); }
| SHOW DATABASES like_or_where_opt
    { $$ = std::make_shared<Show>("databases", std::string(), Expr(), std::move($3), std::string()); }
| SHOW DBS like_or_where_opt
    { $$ = std::make_shared<Show>("databases", std::string(), Expr(), std::move($3), std::string()); }
| SHOW SCHEMAS like_or_where_opt
    { $$ = std::make_shared<Show>("schemas", std::string(), Expr(), std::move($3), std::string()); }
| SHOW scope_modifier_opt VARIABLES like_or_where_opt
    { $$ = std::make_shared<Show>("variables", std::string(), Expr(), std::move($4), std::move($2)); }
| SHOW show_full TABLES show_from_in_opt like_or_where_opt
    { $$ = std::make_shared<Show>("tables", std::string(), std::move($4), std::move($5), std::move($2)); }
| SHOW PROXY ID from_opt like_or_where_opt
    { $$ = std::make_shared<Show>("proxy", std::move($3), std::move($4), std::move($5), std::string()); }
| SHOW show_full COLUMNS show_from_in like_or_where_opt
    { $$ = std::make_shared<Show>("columns", std::string(), std::move($4), std::move($5), std::move($2)); }
| SHOW show_full PROCESSLIST
    { $$ = std::make_shared<Show>("processlist", std::string(), Expr(), nullptr, std::move($2)); }
| SHOW scope_modifier_opt STATUS like_or_where_opt
    { $$ = std::make_shared<Show>("status", std::string(), Expr(), std::move($4), std::move($2)); }
| SHOW CHARACTER SET like_or_where_opt
    { $$ = std::make_shared<Show>("charset", std::string(), Expr(), std::move($4), std::string()); }
| SHOW CHARSET like_or_where_opt
    { $$ = std::make_shared<Show>("charset", std::string(), Expr(), std::move($3), std::string()); }
| SHOW COLLATION like_or_where_opt
    { $$ = std::make_shared<Show>("collation", std::string(), Expr(), std::move($3), std::string()); }
;

// ---------------------------------------------------------------------------
// EXPLAIN, DESCRIBE and DESC, names, KILL.

format_name:
  TRADITIONAL  { $$ = "traditional"; }
| JSON         { $$ = "json"; }
;

explain_type:
  EXTENDED             { $$ = "extended"; }
| PARTITIONS           { $$ = "partitions"; }
| FORMAT EQ format_name  { $$ = std::move($3); }
| %empty               { $$ = std::string(); }
;

explainable_stmt:
  select_statement                 { $$ = Recast<Family::kStatement>($1); }
| LPAREN explainable_stmt RPAREN  { $$ = std::move($2); }
;

explain_alias:
  EXPLAIN
| DESCRIBE
| DESC
;

database_name:
  sql_id  { $$ = std::move($1); }
;

table_name:
  sql_id             { $$ = std::make_shared<TableName>(option::String(), std::move($1)); }
| DOT sql_id         { $$ = std::make_shared<TableName>(option::String(), std::move($2)); }
| sql_id DOT sql_id
    { $$ = std::make_shared<TableName>(option::String(std::move($1)), std::move($3)); }
;

explain_statement:
  explain_alias table_name explain_column_name
    {
      $$ = std::make_shared<Explain>("table", std::move($2), std::move($3), std::string(),
                                     option::String(), Statement());
    }
| explain_alias explain_type explainable_stmt
    {
      $$ = std::make_shared<Explain>("plan", nullptr, nullptr, std::move($2), option::String(),
                                     std::move($3));
    }
| explain_alias explain_type FOR CONNECTION NUMBER
    {
      $$ = std::make_shared<Explain>("plan", nullptr, nullptr, std::move($2),
                                     option::String(std::move($5)), Statement());
    }
;

explain_column_name:
  %empty  { $$ = nullptr; }
| sql_id  { $$ = std::make_shared<ColName>(std::move($1)); }
| STRING  { $$ = std::make_shared<ColName>(std::move($1)); }
;

kill_statement:
  KILL expression                { $$ = std::make_shared<Kill>("connection", std::move($2)); }
| KILL kill_modifier expression  { $$ = std::make_shared<Kill>(std::move($2), std::move($3)); }
;

// ---------------------------------------------------------------------------
// Query pieces.

// Comments reach the parser only between the marker and the end of the list.
// The parser reduces the marker with the token after SELECT or SET already
// read, so in practice the list stays empty.
comment_opt:
  { ctx.tokenizer.set_allow_comments(true); }
  comment_list
    {
      ctx.tokenizer.set_allow_comments(false);
      $$ = std::move($2);
    }
;

comment_list:
  %empty  { $$ = TextList(); }
| comment_list COMMENT
    {
      $$ = std::move($1);
      $$.push_back(std::move($2));
      @$.value = DRAVO_LIST_HEIGHT(@1, @2);
    }
;

query_globals_opt:
  %empty                  { $$ = std::make_shared<QueryGlobals>(false, false); }
| DISTINCT                { $$ = std::make_shared<QueryGlobals>(true, false); }
| STRAIGHT_JOIN           { $$ = std::make_shared<QueryGlobals>(false, true); }
| DISTINCT STRAIGHT_JOIN  { $$ = std::make_shared<QueryGlobals>(true, true); }
| STRAIGHT_JOIN DISTINCT %prec STRAIGHT_JOIN  { $$ = std::make_shared<QueryGlobals>(true, true); }
;

union_op:
  UNION                  { $$ = "union"; }
| UNION ALL %prec UNION  { $$ = "union all"; }
| UNION DISTINCT %prec UNION  { $$ = "union"; }
| MINUS                  { $$ = "minus"; }
| EXCEPT                 { $$ = "except"; }
| INTERSECT              { $$ = "intersect"; }
;

distinct_opt:
  %empty    { $$ = false; }
| DISTINCT  { $$ = true; }
;

separator_opt:
  %empty            { $$ = option::String(); }
| SEPARATOR STRING  { $$ = option::String(std::move($2)); }
;

select_expression_list:
  select_expression
    { $$ = std::make_shared<SelectExprs>(); $$->push_back(std::move($1)); }
| select_expression_list COMMA select_expression
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

select_expression:
  TIMES  { $$ = std::make_shared<StarExpr>(option::String(), option::String()); }
| expression as_opt  { $$ = std::make_shared<NonStarExpr>(std::move($1), std::move($2)); }
| expression as_opt PRECISION
    { $$ = std::make_shared<NonStarExpr>(std::move($1), std::move($2)); }
| sql_id DOT TIMES %prec DOT
    { $$ = std::make_shared<StarExpr>(option::String(), option::String(std::move($1))); }
| sql_id DOT sql_id DOT TIMES %prec DOT
    {
      $$ = std::make_shared<StarExpr>(option::String(std::move($1)),
                                      option::String(std::move($3)));
    }
;

column_expression_list:
  ID
    {
      $$ = std::make_shared<ColumnExprs>();
      $$->push_back(std::make_shared<ColName>(std::move($1)));
    }
| column_expression_list COMMA ID %prec COMMA
    {
      $$ = std::move($1);
      $$->push_back(std::make_shared<ColName>(std::move($3)));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

table_expression_list:
  table_expression  { $$ = std::make_shared<TableExprs>(); $$->push_back(std::move($1)); }
| table_expression_list COMMA table_expression
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

table_expression:
  simple_table_expression as_opt index_hint_list
    {
      $$ = std::make_shared<AliasedTableExpr>(std::move($1), std::move($2), std::move($3));
    }
| LPAREN table_expression RPAREN      { $$ = std::make_shared<ParenTableExpr>(std::move($2)); }
// A parenthesised comma list, MySQL's way to let an ON see every table of the list:
// (a, b) JOIN c ON ... . Its items are cross-joined from the left, each a whole chain.
| LPAREN table_expression_list COMMA table_expression RPAREN
    {
      $2->push_back(std::move($4));
      TableExpr joined = std::move($2->Items[0]);
      for (size_t i = 1; i < $2->Items.size(); ++i) {
        // A chain on the right keeps its parentheses, so the text shows its scope.
        TableExpr item = std::move($2->Items[i]);
        if (item.Is<JoinTableExpr>()) item = std::make_shared<ParenTableExpr>(std::move(item));
        joined = std::make_shared<JoinTableExpr>(std::move(joined), "cross join", std::move(item),
                                                 Expr(), nullptr);
      }
      $$ = std::make_shared<ParenTableExpr>(std::move(joined));
    }
| join_expression                     { $$ = std::move($1); }
| LBRACE OJ join_expression RBRACE    { $$ = std::move($3); }
;

join_expression:
  table_expression join_type table_expression %prec JOIN
    {
      $$ = std::make_shared<JoinTableExpr>(std::move($1), std::move($2), std::move($3), Expr(),
                                           nullptr);
    }
| table_expression STRAIGHT_JOIN table_expression
    {
      $$ = std::make_shared<JoinTableExpr>(std::move($1), "straight_join", std::move($3), Expr(),
                                           nullptr);
    }
| table_expression join_type table_expression ON expression
    {
      $$ = std::make_shared<JoinTableExpr>(std::move($1), std::move($2), std::move($3),
                                           std::move($5), nullptr);
    }
| table_expression STRAIGHT_JOIN table_expression ON expression %prec STRAIGHT_JOIN
    {
      $$ = std::make_shared<JoinTableExpr>(std::move($1), "straight_join", std::move($3),
                                           std::move($5), nullptr);
    }
| table_expression join_type table_expression USING LPAREN column_expression_list RPAREN
    {
      $$ = std::make_shared<JoinTableExpr>(std::move($1), std::move($2), std::move($3), Expr(),
                                           std::move($6));
    }
| join_expression ON expression
    {
      $$ = NestedJoin(std::move($1), std::move($3));
      if (!$$) DRAVO_REFUSE("unexpected ON");
    }
;

// The empty alias outranks the interval-unit words, so such a word after an
// expression is read as the unit of the surrounding form, never as an alias.
as_opt:
  %empty %prec FROM  { $$ = option::String(); }
| sql_id            { $$ = option::String(std::move($1)); }
| AS sql_id         { $$ = option::String(std::move($2)); }
| STRING            { $$ = option::String(std::move($1)); }
| AS STRING         { $$ = option::String(std::move($2)); }
;

join_type:
  JOIN                     { $$ = "join"; }
| LEFT JOIN                { $$ = "left join"; }
| LEFT OUTER JOIN          { $$ = "left join"; }
| RIGHT JOIN               { $$ = "right join"; }
| RIGHT OUTER JOIN         { $$ = "right join"; }
| INNER JOIN               { $$ = "join"; }
| CROSS JOIN               { $$ = "cross join"; }
| NATURAL JOIN %prec NATURAL              { $$ = "natural join"; }
| NATURAL RIGHT JOIN %prec NATURAL        { $$ = "natural right join"; }
| NATURAL RIGHT OUTER JOIN %prec NATURAL  { $$ = "natural right join"; }
| NATURAL LEFT JOIN %prec NATURAL         { $$ = "natural left join"; }
| NATURAL LEFT OUTER JOIN %prec NATURAL   { $$ = "natural left join"; }
;

simple_table_expression:
  table_name  { $$ = std::move($1); }
| subquery    { $$ = std::move($1); }
;

index_hint_list:
  %empty  { $$ = nullptr; }
| USE INDEX LPAREN index_list RPAREN %prec USE
    { $$ = std::make_shared<IndexHints>("use", std::move($4)); }
| IGNORE INDEX LPAREN index_list RPAREN
    { $$ = std::make_shared<IndexHints>("ignore", std::move($4)); }
| FORCE INDEX LPAREN index_list RPAREN %prec FORCE
    { $$ = std::make_shared<IndexHints>("force", std::move($4)); }
;

index_list:
  ID  { $$ = TextList{std::move($1)}; }
| index_list COMMA ID %prec COMMA
    {
      $$ = std::move($1);
      $$.push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

where_expression_opt:
  %empty            { $$ = Expr(); }
| WHERE expression  { $$ = std::move($2); }
;

like_or_where_opt:
  %empty  { $$ = nullptr; }
| LIKE STRING %prec LIKE
    { $$ = std::make_shared<ShowPredicate>(option::String(std::move($2)), Expr()); }
| WHERE expression
    { $$ = std::make_shared<ShowPredicate>(option::String(), std::move($2)); }
;

in_opt:
  %empty         { $$ = Expr(); }
| IN expression  { $$ = std::move($2); }
;

if_not_exists_opt_string:
  %empty                   { $$ = std::string(); }
| IF NOT EXISTS %prec NOT  { $$ = "IF NOT EXISTS"; }
;

from_opt:
  %empty           { $$ = Expr(); }
| FROM expression  { $$ = std::move($2); }
;

for_channel_opt:
  %empty          { $$ = std::string(); }
| FOR CHANNEL ID  { $$ = std::move($3); }
;

for_user_opt:
  %empty  { $$ = std::string(); }
| FOR ID  { $$ = std::move($2); }
;

storage_opt:
  %empty
| STORAGE
;

all_any_some:
  ALL   { $$ = "all"; }
| SOME  { $$ = "some"; }
| ANY   { $$ = "any"; }
;

tuple:
  ROW LPAREN expression_list COMMA expression RPAREN %prec COMMA
    {
      $3->push_back(std::move($5));
      $$ = std::make_shared<ValTuple>(std::move($3->Items));
    }
| LPAREN expression_list RPAREN  { $$ = std::make_shared<ValTuple>(std::move($2->Items)); }
;

subquery:
  LPAREN select_statement RPAREN  { $$ = std::make_shared<Subquery>(std::move($2), true); }
;

// ---------------------------------------------------------------------------
// Expressions.

expression_list:
  expression  { $$ = std::make_shared<Exprs>(); $$->push_back(std::move($1)); }
| expression_list COMMA expression
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

expression:
  expression OR expression   { $$ = std::make_shared<OrExpr>(std::move($1), std::move($3)); }
| expression XOR expression  { $$ = std::make_shared<XorExpr>(std::move($1), std::move($3)); }
| expression AND expression  { $$ = std::make_shared<AndExpr>(std::move($1), std::move($3)); }
| NOT expression             { $$ = std::make_shared<NotExpr>(std::move($2)); }
| bool_pri IS boolean_value
    {
      $$ = std::make_shared<ComparisonExpr>("is", std::move($1), Recast<Family::kExpr>($3),
                                            std::string());
    }
| bool_pri IS NOT boolean_value %prec IS
    {
      $$ = std::make_shared<ComparisonExpr>("is not", std::move($1), Recast<Family::kExpr>($4),
                                            std::string());
    }
| bool_pri  { $$ = std::move($1); }
;

bool_pri:
  bool_pri IS NULL_KWD %prec IS
    { $$ = std::make_shared<ComparisonExpr>("is", std::move($1), std::make_shared<NullVal>(), std::string()); }
| bool_pri IS NOT NULL_KWD %prec IS
    { $$ = std::make_shared<ComparisonExpr>("is not", std::move($1), std::make_shared<NullVal>(), std::string()); }
| bool_pri EQ predicate
    { $$ = std::make_shared<ComparisonExpr>("=", std::move($1), std::move($3), std::string()); }
| bool_pri EQ all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>("=", std::move($1), std::move($4), std::move($3)); }
| bool_pri NE predicate
    { $$ = std::make_shared<ComparisonExpr>("!=", std::move($1), std::move($3), std::string()); }
| bool_pri NE all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>("!=", std::move($1), std::move($4), std::move($3)); }
| bool_pri NULL_SAFE_EQUAL predicate
    { $$ = std::make_shared<ComparisonExpr>("<=>", std::move($1), std::move($3), std::string()); }
| bool_pri NULL_SAFE_EQUAL all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>("<=>", std::move($1), std::move($4), std::move($3)); }
| bool_pri LT predicate
    { $$ = std::make_shared<ComparisonExpr>("<", std::move($1), std::move($3), std::string()); }
| bool_pri LT all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>("<", std::move($1), std::move($4), std::move($3)); }
| bool_pri GT predicate
    { $$ = std::make_shared<ComparisonExpr>(">", std::move($1), std::move($3), std::string()); }
| bool_pri GT all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>(">", std::move($1), std::move($4), std::move($3)); }
| bool_pri LE predicate
    { $$ = std::make_shared<ComparisonExpr>("<=", std::move($1), std::move($3), std::string()); }
| bool_pri LE all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>("<=", std::move($1), std::move($4), std::move($3)); }
| bool_pri GE predicate
    { $$ = std::make_shared<ComparisonExpr>(">=", std::move($1), std::move($3), std::string()); }
| bool_pri GE all_any_some subquery
    { $$ = std::make_shared<ComparisonExpr>(">=", std::move($1), std::move($4), std::move($3)); }
| predicate  { $$ = std::move($1); }
;

predicate:
  bit_expr IN subquery
    { $$ = std::make_shared<ComparisonExpr>("in", std::move($1), std::move($3), "in"); }
| bit_expr IN tuple
    { $$ = std::make_shared<ComparisonExpr>("in", std::move($1), std::move($3), std::string()); }
| bit_expr NOT IN subquery %prec NOT
    { $$ = std::make_shared<ComparisonExpr>("not in", std::move($1), std::move($4), "not in"); }
| bit_expr NOT IN tuple %prec NOT
    {
      $$ = std::make_shared<ComparisonExpr>("not in", std::move($1), std::move($4),
                                            std::string());
    }
| bit_expr BETWEEN bit_expr AND predicate %prec BETWEEN
    {
      $$ = std::make_shared<RangeCond>("between", std::move($1), std::move($3), std::move($5));
    }
| bit_expr NOT BETWEEN bit_expr AND predicate %prec NOT
    {
      $$ = std::make_shared<RangeCond>("not between", std::move($1), std::move($4),
                                       std::move($6));
    }
| bit_expr LIKE simple_expr like_escape_opt
    { $$ = std::make_shared<LikeExpr>("like", std::move($1), std::move($3), std::move($4)); }
| bit_expr NOT LIKE simple_expr like_escape_opt %prec NOT
    { $$ = std::make_shared<LikeExpr>("not like", std::move($1), std::move($4), std::move($5)); }
| bit_expr LIKE BINARY simple_expr like_escape_opt %prec LIKE
    {
      $$ = std::make_shared<LikeExpr>("like binary", std::move($1), std::move($4),
                                      std::move($5));
    }
| bit_expr NOT LIKE BINARY simple_expr like_escape_opt %prec NOT
    {
      $$ = std::make_shared<LikeExpr>("not like binary", std::move($1), std::move($5),
                                      std::move($6));
    }
| bit_expr REGEXP bit_expr
    { $$ = std::make_shared<RegexExpr>(std::move($1), std::move($3)); }
| bit_expr NOT REGEXP bit_expr %prec NOT
    { $$ = std::make_shared<NotExpr>(std::make_shared<RegexExpr>(std::move($1), std::move($4))); }
| bit_expr RLIKE bit_expr
    { $$ = std::make_shared<RLikeExpr>(std::move($1), std::move($3)); }
| bit_expr NOT RLIKE bit_expr %prec NOT
    { $$ = std::make_shared<NotExpr>(std::make_shared<RLikeExpr>(std::move($1), std::move($4))); }
| bit_expr  { $$ = std::move($1); }
;

bit_expr:
  bit_expr BIT_AND bit_expr
    { $$ = std::make_shared<BinaryExpr>("&", std::move($1), std::move($3)); }
| bit_expr BIT_OR bit_expr
    { $$ = std::make_shared<BinaryExpr>("|", std::move($1), std::move($3)); }
| bit_expr PLUS bit_expr
    { $$ = std::make_shared<BinaryExpr>("+", std::move($1), std::move($3)); }
| bit_expr PLUS INTERVAL expression interval_unit %prec PLUS
    {
      $$ = CallWith("date_add",
                    {std::move($1), std::move($4), std::make_shared<KeywordVal>(std::move($5))});
    }
// An amount in parentheses reads as one, not as the INTERVAL function's argument (a
// list of two or more is the function's, as in MySQL).
| bit_expr PLUS INTERVAL LPAREN select_expression RPAREN interval_unit %prec PLUS
    {
      Expr amount = OnlyExpr($5);
      if (!amount) DRAVO_REFUSE("an interval takes one amount");
      $$ = CallWith("date_add",
                    {std::move($1), std::move(amount), std::make_shared<KeywordVal>(std::move($7))});
    }
| INTERVAL LPAREN select_expression RPAREN interval_unit PLUS bit_expr %prec INTERVAL
    {
      Expr amount = OnlyExpr($3);
      if (!amount) DRAVO_REFUSE("an interval takes one amount");
      $$ = CallWith("date_add",
                    {std::move($7), std::move(amount), std::make_shared<KeywordVal>(std::move($5))});
    }
// A sum that begins with an interval is closed before any following operator.
| INTERVAL expression interval_unit PLUS bit_expr %prec INTERVAL
    {
      $$ = CallWith("date_add",
                    {std::move($5), std::move($2), std::make_shared<KeywordVal>(std::move($3))});
    }
| bit_expr SUB bit_expr
    { $$ = std::make_shared<BinaryExpr>("-", std::move($1), std::move($3)); }
| bit_expr SUB INTERVAL expression interval_unit %prec SUB
    {
      $$ = CallWith("subdate",
                    {std::move($1), std::move($4), std::make_shared<KeywordVal>(std::move($5))});
    }
| bit_expr SUB INTERVAL LPAREN select_expression RPAREN interval_unit %prec SUB
    {
      Expr amount = OnlyExpr($5);
      if (!amount) DRAVO_REFUSE("an interval takes one amount");
      $$ = CallWith("subdate",
                    {std::move($1), std::move(amount), std::make_shared<KeywordVal>(std::move($7))});
    }
| bit_expr TIMES bit_expr
    { $$ = std::make_shared<BinaryExpr>("*", std::move($1), std::move($3)); }
| bit_expr DIV bit_expr
    { $$ = std::make_shared<BinaryExpr>("/", std::move($1), std::move($3)); }
| bit_expr IDIV bit_expr
    { $$ = std::make_shared<BinaryExpr>("div", std::move($1), std::move($3)); }
| bit_expr MOD bit_expr
    { $$ = std::make_shared<BinaryExpr>("%", std::move($1), std::move($3)); }
| bit_expr CARET bit_expr
    { $$ = std::make_shared<BinaryExpr>("^", std::move($1), std::move($3)); }
| simple_expr  { $$ = std::move($1); }
;

simple_expr:
  value     { $$ = Recast<Family::kExpr>($1); }
| column_name  { $$ = std::move($1); }
| tuple     { $$ = std::move($1); }
| subquery  { $$ = std::move($1); }
| unary_operator simple_expr  { $$ = ApplyUnary($1, std::move($2)); }
| EXISTS subquery  { $$ = std::make_shared<ExistsExpr>(std::move($2)); }
| case_expression  { $$ = std::move($1); }
| func_expr  { $$ = std::move($1); }
| VALUES LPAREN select_expression_list RPAREN  { $$ = Call("values", std::move($3)); }
| LBRACE FN func_expr RBRACE  { $$ = std::move($3); }
;

// ---------------------------------------------------------------------------
// Function calls: every form becomes one call with a lower-case name.

func_expr:
  func_expr_reserved_keyword  { $$ = std::move($1); }
| func_expr_unconventional    { $$ = std::move($1); }
| func_expr_generic           { $$ = std::move($1); }
| func_expr_conflict          { $$ = std::move($1); }
;

func_expr_reserved_keyword:
  CHAR LPAREN select_expression_list RPAREN  { $$ = Call("char", std::move($3)); }
| CONVERT LPAREN expression COMMA sql_types RPAREN %prec COMMA
    { $$ = CallWith("convert", {std::move($3), std::make_shared<KeywordVal>(std::move($5))}); }
| INSERT LPAREN select_expression_list RPAREN  { $$ = Call("insert", std::move($3)); }
| LEFT LPAREN select_expression_list RPAREN %prec LEFT  { $$ = Call("left", std::move($3)); }
| RIGHT LPAREN select_expression_list RPAREN %prec RIGHT  { $$ = Call("right", std::move($3)); }
;

func_expr_unconventional:
  ADDDATE LPAREN select_expression COMMA INTERVAL select_expression interval_unit RPAREN
  %prec COMMA
    { $$ = DateCall("adddate", std::move($3), std::move($6), std::move($7)); }
| ADDDATE LPAREN select_expression COMMA select_expression RPAREN %prec COMMA
    { $$ = DateCall("adddate", std::move($3), std::move($5), "day"); }
// An amount in parentheses reads as one, not as the INTERVAL function's argument.
| ADDDATE LPAREN select_expression COMMA INTERVAL LPAREN select_expression RPAREN interval_unit
  RPAREN %prec COMMA
    { $$ = DateCall("adddate", std::move($3), std::move($7), std::move($9)); }
| CAST LPAREN expression AS sql_types RPAREN
    { $$ = CallWith("convert", {std::move($3), std::make_shared<KeywordVal>(std::move($5))}); }
| CAST LPAREN expression AS sql_types PRECISION RPAREN
    { $$ = CallWith("convert", {std::move($3), std::make_shared<KeywordVal>(std::move($5))}); }
| CURRENT_DATE optional_parens  { $$ = Call("current_date"); }
| CURRENT_TIMESTAMP optional_parens  { $$ = Call("current_timestamp"); }
| CURRENT_TIMESTAMP LPAREN select_expression RPAREN
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("current_timestamp", std::move(args));
    }
| DATE_ADD LPAREN select_expression COMMA INTERVAL select_expression interval_unit RPAREN
  %prec COMMA
    { $$ = DateCall("date_add", std::move($3), std::move($6), std::move($7)); }
| DATE_SUB LPAREN select_expression COMMA INTERVAL select_expression interval_unit RPAREN
  %prec COMMA
    { $$ = DateCall("date_sub", std::move($3), std::move($6), std::move($7)); }
| EXTRACT LPAREN interval_unit FROM select_expression RPAREN %prec FROM
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(Arg(std::make_shared<KeywordVal>(std::move($3))));
      args->push_back(std::move($5));
      $$ = Call("extract", std::move(args));
    }
| GROUP_CONCAT LPAREN distinct_opt select_expression_list order_by_opt separator_opt RPAREN
    {
      $$ = std::make_shared<FuncExpr>("group_concat", $3, std::move($4), std::move($5),
                                      std::move($6));
    }
| SUBDATE LPAREN select_expression COMMA select_expression RPAREN %prec COMMA
    { $$ = DateCall("subdate", std::move($3), std::move($5), "day"); }
| SUBDATE LPAREN select_expression COMMA INTERVAL LPAREN select_expression RPAREN interval_unit
  RPAREN %prec COMMA
    { $$ = DateCall("subdate", std::move($3), std::move($7), std::move($9)); }
| SUBDATE LPAREN select_expression COMMA INTERVAL select_expression interval_unit RPAREN
  %prec COMMA
    { $$ = DateCall("subdate", std::move($3), std::move($6), std::move($7)); }
| TIMESTAMPADD LPAREN time_interval COMMA select_expression_list RPAREN %prec COMMA
    { $$ = UnitCall("timestampadd", std::move($3), std::move($5)); }
| TIMESTAMPADD LPAREN sql_time_interval COMMA select_expression_list RPAREN %prec COMMA
    { $$ = UnitCall("timestampadd", std::move($3), std::move($5)); }
| TIMESTAMPDIFF LPAREN time_interval COMMA select_expression_list RPAREN %prec COMMA
    { $$ = UnitCall("timestampdiff", std::move($3), std::move($5)); }
| TIMESTAMPDIFF LPAREN sql_time_interval COMMA select_expression_list RPAREN %prec COMMA
    { $$ = UnitCall("timestampdiff", std::move($3), std::move($5)); }
| TRIM LPAREN select_expression RPAREN
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("trim", std::move(args));
    }
| TRIM LPAREN both_leading_trailing_opt select_expression FROM select_expression RPAREN
  %prec FROM
    { $$ = TrimCall(std::move($6), std::move($3), std::move($4)); }
| TRIM LPAREN select_expression FROM select_expression RPAREN %prec FROM
    { $$ = TrimCall(std::move($5), "both", std::move($3)); }
| substr LPAREN select_expression FROM select_expression FOR select_expression RPAREN
  %prec FROM
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      args->push_back(std::move($5));
      args->push_back(std::move($7));
      $$ = Call(std::move($1), std::move(args));
    }
| substr LPAREN select_expression FROM select_expression RPAREN %prec FROM
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      args->push_back(std::move($5));
      $$ = Call(std::move($1), std::move(args));
    }
| substr LPAREN select_expression_list RPAREN  { $$ = Call(std::move($1), std::move($3)); }
// MID is no keyword (a column may be named mid), so its FROM forms are an ID's.
| ID LPAREN select_expression FROM select_expression FOR select_expression RPAREN
  %prec FROM
    {
      if (numutil::AsciiLower($1) != "mid") DRAVO_REFUSE("expecting mid");
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      args->push_back(std::move($5));
      args->push_back(std::move($7));
      $$ = Call("mid", std::move(args));
    }
| ID LPAREN select_expression FROM select_expression RPAREN %prec FROM
    {
      if (numutil::AsciiLower($1) != "mid") DRAVO_REFUSE("expecting mid");
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      args->push_back(std::move($5));
      $$ = Call("mid", std::move(args));
    }
| UTC_TIMESTAMP optional_parens  { $$ = Call("utc_timestamp"); }
| UTC_TIMESTAMP LPAREN select_expression RPAREN
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("utc_timestamp", std::move(args));
    }
| UTC_DATE optional_parens  { $$ = Call("utc_date"); }
// CURRENT_TIME and UTC_TIME are keywords, so they are called without parentheses too.
| CURRENT_TIME optional_parens  { $$ = Call("current_time"); }
| CURRENT_TIME LPAREN select_expression RPAREN
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("current_time", std::move(args));
    }
| UTC_TIME optional_parens  { $$ = Call("utc_time"); }
| UTC_TIME LPAREN select_expression RPAREN
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("utc_time", std::move(args));
    }
;

func_expr_conflict:
  COUNT LPAREN select_expression_list RPAREN
    { $$ = Call("count", std::move($3)); }
| COUNT LPAREN DISTINCT select_expression_list RPAREN
    { $$ = Call("count", std::move($4), true); }
| DATABASE LPAREN RPAREN  { $$ = Call("database"); }
| DATE LPAREN select_expression_list RPAREN
    { $$ = Call("date", std::move($3)); }
| DAY LPAREN select_expression_list RPAREN %prec DAY
    { $$ = Call("day", std::move($3)); }
| HOUR LPAREN select_expression_list RPAREN %prec HOUR
    { $$ = Call("hour", std::move($3)); }
| IF LPAREN select_expression_list RPAREN
    { $$ = Call("if", std::move($3)); }
| INTERVAL LPAREN select_expression RPAREN %prec LEX_ERROR
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      $$ = Call("interval", std::move(args));
    }
// Two or more arguments are the function's wherever they stand, the amount of an
// interval too (x + INTERVAL INTERVAL(n, 5, 100) DAY), as MySQL reads them.
| INTERVAL LPAREN select_expression COMMA select_expression_list RPAREN %prec LEX_ERROR
    {
      auto args = std::make_shared<SelectExprs>();
      args->push_back(std::move($3));
      for (SelectExpr& e : $5->Items) args->push_back(std::move(e));
      $$ = Call("interval", std::move(args));
    }
| MICROSECOND LPAREN select_expression_list RPAREN %prec MICROSECOND
    { $$ = Call("microsecond", std::move($3)); }
| MINUTE LPAREN select_expression_list RPAREN %prec MINUTE
    { $$ = Call("minute", std::move($3)); }
| MOD LPAREN select_expression_list RPAREN %prec MOD
    { $$ = Call("mod", std::move($3)); }
| MONTH LPAREN select_expression_list RPAREN %prec MONTH
    { $$ = Call("month", std::move($3)); }
| QUARTER LPAREN select_expression_list RPAREN %prec QUARTER
    { $$ = Call("quarter", std::move($3)); }
| SCHEMA LPAREN RPAREN  { $$ = Call("schema"); }
| SECOND LPAREN select_expression_list RPAREN %prec SECOND
    { $$ = Call("second", std::move($3)); }
| TIMESTAMP LPAREN select_expression_list RPAREN
    { $$ = Call("timestamp", std::move($3)); }
| WEEK LPAREN select_expression_list RPAREN %prec WEEK
    { $$ = Call("week", std::move($3)); }
| USER LPAREN RPAREN  { $$ = Call("user"); }
| YEAR LPAREN select_expression_list RPAREN %prec YEAR
    { $$ = Call("year", std::move($3)); }
;

func_expr_generic:
  ID LPAREN RPAREN  { $$ = Call(numutil::AsciiLower($1)); }
| ID LPAREN select_expression_list RPAREN  { $$ = Call(numutil::AsciiLower($1), std::move($3)); }
| ID LPAREN DISTINCT select_expression_list RPAREN
    { $$ = Call(numutil::AsciiLower($1), std::move($4), true); }
;

optional_parens:
  %empty
| LPAREN RPAREN
;

like_escape_opt:
  %empty  { $$ = std::make_shared<StrVal>("\\"); }
| ESCAPE simple_expr  { $$ = std::move($2); }
| LBRACE ESCAPE simple_expr RBRACE  { $$ = std::move($3); }
;

both_leading_trailing_opt:
  BOTH      { $$ = "both"; }
| LEADING   { $$ = "leading"; }
| TRAILING  { $$ = "trailing"; }
;

interval_unit:
  time_interval      { $$ = std::move($1); }
| sql_time_unit      { $$ = std::move($1); }
| sql_time_interval  { $$ = std::move($1); }
;

sql_time_interval:
  SQL_TSI_YEAR  { $$ = "year"; }
| SQL_TSI_QUARTER  { $$ = "quarter"; }
| SQL_TSI_MONTH  { $$ = "month"; }
| SQL_TSI_WEEK  { $$ = "week"; }
| SQL_TSI_DAY  { $$ = "day"; }
| SQL_TSI_HOUR  { $$ = "hour"; }
| SQL_TSI_MINUTE  { $$ = "minute"; }
| SQL_TSI_SECOND  { $$ = "second"; }
;

time_interval:
  YEAR  { $$ = "year"; }
| QUARTER  { $$ = "quarter"; }
| MONTH  { $$ = "month"; }
| WEEK  { $$ = "week"; }
| DAY  { $$ = "day"; }
| HOUR  { $$ = "hour"; }
| MINUTE  { $$ = "minute"; }
| SECOND  { $$ = "second"; }
| MICROSECOND  { $$ = "microsecond"; }
;

sql_time_unit:
  SECOND_MICROSECOND  { $$ = "second_microsecond"; }
| MINUTE_MICROSECOND  { $$ = "minute_microsecond"; }
| MINUTE_SECOND  { $$ = "minute_second"; }
| HOUR_MICROSECOND  { $$ = "hour_microsecond"; }
| HOUR_SECOND  { $$ = "hour_second"; }
| HOUR_MINUTE  { $$ = "hour_minute"; }
| DAY_MICROSECOND  { $$ = "day_microsecond"; }
| DAY_SECOND  { $$ = "day_second"; }
| DAY_MINUTE  { $$ = "day_minute"; }
| DAY_HOUR  { $$ = "day_hour"; }
| YEAR_MONTH  { $$ = "year_month"; }
;

sql_types:
  BINARY  { $$ = "binary"; }
| BINARY LPAREN NUMBER RPAREN
    {
      if (!ParseWidth($3).has_value()) DRAVO_REFUSE("the length of BINARY must be an integer");
      $$ = "binary(" + $3 + ")";
    }
| CHAR  { $$ = "char"; }
| CHAR LPAREN NUMBER RPAREN
    {
      if (!ParseWidth($3).has_value()) DRAVO_REFUSE("the length of CHAR must be an integer");
      $$ = "char(" + $3 + ")";
    }
| DATE  { $$ = "date"; }
| DATETIME  { $$ = "datetime"; }
| DECIMAL  { $$ = "decimal"; }
| DECIMAL LPAREN NUMBER RPAREN
    {
      if (!ParseWidth($3).has_value()) DRAVO_REFUSE("the precision of DECIMAL must be an integer");
      $$ = "decimal(" + $3 + ")";
    }
| DECIMAL LPAREN NUMBER COMMA NUMBER RPAREN %prec COMMA
    {
      if (!ParseWidth($3).has_value() || !ParseWidth($5).has_value()) {
        DRAVO_REFUSE("the precision and scale of DECIMAL must be integers");
      }
      $$ = "decimal(" + $3 + "," + $5 + ")";
    }
| NCHAR  { $$ = "char"; }
| NCHAR LPAREN NUMBER RPAREN
    {
      if (!ParseWidth($3).has_value()) DRAVO_REFUSE("the length of NCHAR must be an integer");
      $$ = "char(" + $3 + ")";
    }
| FLOAT  { $$ = "float"; }
| INTEGER  { $$ = "signed"; }
| OBJECT_ID  { $$ = "objectid"; }
| SIGNED  { $$ = "signed"; }
| SIGNED INTEGER  { $$ = "signed"; }
| TIME  { $$ = "time"; }
| UNSIGNED  { $$ = "unsigned"; }
| UNSIGNED INTEGER  { $$ = "unsigned"; }
| SQL_BIGINT  { $$ = "signed"; }
| SQL_VARCHAR  { $$ = "char"; }
| SQL_DATE  { $$ = "date"; }
| SQL_TIMESTAMP  { $$ = "datetime"; }
| SQL_DOUBLE  { $$ = "double"; }
;

unary_operator:
  PLUS   { $$ = '+'; }
| SUB    { $$ = '-'; }
| TILDE  { $$ = '~'; }
| EXCLAMATION  { $$ = '!'; }
;

case_expression:
  CASE expression_opt when_expression_list else_expression_opt END %prec CASE
    { $$ = std::make_shared<CaseExpr>(std::move($2), std::move($3), std::move($4)); }
;

expression_opt:
  %empty      { $$ = Expr(); }
| expression  { $$ = std::move($1); }
;

when_expression_list:
  when_expression  { $$ = std::make_shared<Whens>(); $$->push_back(std::move($1)); }
| when_expression_list when_expression
    {
      $$ = std::move($1);
      $$->push_back(std::move($2));
      @$.value = DRAVO_LIST_HEIGHT(@1, @2);
    }
;

when_expression:
  WHEN expression THEN expression  { $$ = std::make_shared<When>(std::move($2), std::move($4)); }
;

else_expression_opt:
  %empty           { $$ = Expr(); }
| ELSE expression  { $$ = std::move($2); }
;

column_name:
  sql_id  { $$ = std::make_shared<ColName>(std::move($1)); }
| sql_id DOT sql_id
    {
      $$ = std::make_shared<ColName>(option::String(), option::String(std::move($1)),
                                     std::move($3));
    }
| sql_id DOT sql_id DOT sql_id
    {
      $$ = std::make_shared<ColName>(option::String(std::move($1)), option::String(std::move($3)),
                                     std::move($5));
    }
;

// Adjacent texts are one text, as MySQL reads them: 'a' 'b' is 'ab', never 'a' named b
// (the one conflict this adds goes to the shift).
text_literal:
  STRING               { $$ = std::move($1); }
| text_literal STRING  { $$ = std::move($1); $$ += $2; }
;

value:
  text_literal      { $$ = std::make_shared<StrVal>(std::move($1)); }
| NUMBER            { $$ = std::make_shared<NumVal>(std::move($1)); }
| VALUE_ARG         { $$ = std::make_shared<ValArg>(std::move($1)); }
| DATE STRING       { $$ = std::make_shared<DateVal>("date", std::move($2)); }
| TIME STRING       { $$ = std::make_shared<DateVal>("time", std::move($2)); }
| TIMESTAMP STRING  { $$ = std::make_shared<DateVal>("timestamp", std::move($2)); }
| LBRACE ID STRING RBRACE
    {
      // The escape form {d '...'}, {t '...'}, {ts '...'}.
      const std::string kind = numutil::AsciiLower($2);
      if (kind == "d") {
        $$ = std::make_shared<DateVal>("date", std::move($3));
      } else if (kind == "t") {
        $$ = std::make_shared<DateVal>("time", std::move($3));
      } else if (kind == "ts") {
        $$ = std::make_shared<DateVal>("timestamp", std::move($3));
      } else {
        DRAVO_REFUSE("expecting d, t, or ts");
      }
    }
| NULL_KWD       { $$ = std::make_shared<NullVal>(); }
| boolean_value  { $$ = std::move($1); }
;

boolean_value:
  TRUE     { $$ = std::make_shared<TrueVal>(); }
| FALSE    { $$ = std::make_shared<FalseVal>(); }
| UNKNOWN  { $$ = std::make_shared<UnknownVal>(); }
;

// ---------------------------------------------------------------------------
// Clauses.

group_by_opt:
  %empty  { $$ = nullptr; }
| GROUP BY expression_list  { $$ = std::make_shared<GroupBy>(std::move($3->Items)); }
;

having_opt:
  %empty             { $$ = Expr(); }
| HAVING expression  { $$ = std::move($2); }
;

order_by_opt:
  %empty              { $$ = nullptr; }
| ORDER BY order_list  { $$ = std::move($3); }
;

order_list:
  order  { $$ = std::make_shared<OrderBy>(); $$->push_back(std::move($1)); }
| order_list COMMA order
    {
      $$ = std::move($1);
      $$->push_back(std::move($3));
      @$.value = DRAVO_LIST_HEIGHT(@1, @3);
    }
;

order:
  expression asc_desc_opt  { $$ = std::make_shared<Order>(std::move($1), std::move($2)); }
;

asc_desc_opt:
  %empty  { $$ = "asc"; }
| ASC     { $$ = "asc"; }
| DESC    { $$ = "desc"; }
;

limit_opt:
  %empty            { $$ = nullptr; }
| LIMIT expression  { $$ = std::make_shared<Limit>(Expr(), std::move($2)); }
| LIMIT expression COMMA expression
    { $$ = std::make_shared<Limit>(std::move($2), std::move($4)); }
| LIMIT expression OFFSET expression
    { $$ = std::make_shared<Limit>(std::move($4), std::move($2)); }
;

lock_opt:
  %empty      { $$ = std::string(); }
| FOR UPDATE  { $$ = " for update"; }
| LOCK IN ID ID %prec IN
    {
      // Words, like keywords, match in any letter case.
      if (numutil::AsciiLower($3) != "share") DRAVO_REFUSE("expecting share");
      if (numutil::AsciiLower($4) != "mode") DRAVO_REFUSE("expecting mode");
      $$ = " lock in share mode";
    }
;

sql_id:
  ID             { $$ = std::move($1); }
| keyword_as_id  { $$ = std::move($1); }
;

sql_id_or_string:
  sql_id  { $$ = std::move($1); }
| STRING  { $$ = std::move($1); }
;

// Keywords that may also stand where a name is expected; the text is kept as written.
keyword_as_id:
  ANY  { $$ = std::move($1); }
| BINLOG  { $$ = std::move($1); }
| AUTO_INCREMENT  { $$ = std::move($1); }
| BIT  { $$ = std::move($1); }
| BLOB  { $$ = std::move($1); }
| BOOL  { $$ = std::move($1); }
| BTREE  { $$ = std::move($1); }
| CHANNEL  { $$ = std::move($1); }
| CHARSET  { $$ = std::move($1); }
| CODE  { $$ = std::move($1); }
| COLLATION  { $$ = std::move($1); }
| COLUMNS  { $$ = std::move($1); }
| COMMENT_KWD  { $$ = std::move($1); }
| COMMITTED  { $$ = std::move($1); }
| CONNECTION  { $$ = std::move($1); }
| COUNT  { $$ = std::move($1); }
| DATE  { $$ = std::move($1); }
| DATETIME  { $$ = std::move($1); }
| DAY  { $$ = std::move($1); }
| DBS  { $$ = std::move($1); }
| DECIMAL  { $$ = std::move($1); }
| DISABLE  { $$ = std::move($1); }
| ENABLE  { $$ = std::move($1); }
| ENGINE  { $$ = std::move($1); }
| ENGINES  { $$ = std::move($1); }
| ENUM  { $$ = std::move($1); }
| ERRORS  { $$ = std::move($1); }
| EVENT  { $$ = std::move($1); }
| EVENTS  { $$ = std::move($1); }
| EXTENDED  { $$ = std::move($1); }
| FLOAT  { $$ = std::move($1); }
| FORMAT  { $$ = std::move($1); }
| FULL  { $$ = std::move($1); }
| FUNCTION  { $$ = std::move($1); }
| GRANTS  { $$ = std::move($1); }
| HASH  { $$ = std::move($1); }
| HOSTS  { $$ = std::move($1); }
| HOUR  { $$ = std::move($1); }
| INDEXES  { $$ = std::move($1); }
| ISOLATION  { $$ = std::move($1); }
| JSON  { $$ = std::move($1); }
| LEVEL  { $$ = std::move($1); }
| LOCAL  { $$ = std::move($1); }
| LOGS  { $$ = std::move($1); }
| LONGTEXT  { $$ = std::move($1); }
| MASTER  { $$ = std::move($1); }
| MEDIUMBLOB  { $$ = std::move($1); }
| MEDIUMTEXT  { $$ = std::move($1); }
| MICROSECOND  { $$ = std::move($1); }
| MINUTE  { $$ = std::move($1); }
| MONTH  { $$ = std::move($1); }
| MUTEX  { $$ = std::move($1); }
| NAMES  { $$ = std::move($1); }
| NCHAR  { $$ = std::move($1); }
| NUMBER  { $$ = std::move($1); }
| OFFSET  { $$ = std::move($1); }
| OBJECT_ID  { $$ = std::move($1); }
| ONLY  { $$ = std::move($1); }
| OPEN  { $$ = std::move($1); }
| PARTITIONS  { $$ = std::move($1); }
| PLUGINS  { $$ = std::move($1); }
| PRIVILEGES  { $$ = std::move($1); }
| PROCESSLIST  { $$ = std::move($1); }
| PROFILE  { $$ = std::move($1); }
| PROFILES  { $$ = std::move($1); }
| PROXY  { $$ = std::move($1); }
| QUARTER  { $$ = std::move($1); }
| QUERY  { $$ = std::move($1); }
| RELAYLOG  { $$ = std::move($1); }
| REPEATABLE  { $$ = std::move($1); }
| ROW  { $$ = std::move($1); }
| SECOND  { $$ = std::move($1); }
| SERIAL  { $$ = std::move($1); }
| SERIALIZABLE  { $$ = std::move($1); }
| SIGNED  { $$ = std::move($1); }
| SLAVE  { $$ = std::move($1); }
| SMALLINT  { $$ = std::move($1); }
| SOME  { $$ = std::move($1); }
| SQL_TSI_DAY  { $$ = std::move($1); }
| SQL_TSI_HOUR  { $$ = std::move($1); }
| SQL_TSI_MINUTE  { $$ = std::move($1); }
| SQL_TSI_MONTH  { $$ = std::move($1); }
| SQL_TSI_QUARTER  { $$ = std::move($1); }
| SQL_TSI_SECOND  { $$ = std::move($1); }
| SQL_TSI_WEEK  { $$ = std::move($1); }
| SQL_TSI_YEAR  { $$ = std::move($1); }
| STATUS  { $$ = std::move($1); }
| STORAGE  { $$ = std::move($1); }
| TABLES  { $$ = std::move($1); }
| TEMPORARY  { $$ = std::move($1); }
| TIME  { $$ = std::move($1); }
| TIMESTAMP  { $$ = std::move($1); }
| TIMESTAMPADD  { $$ = std::move($1); }
| TIMESTAMPDIFF  { $$ = std::move($1); }
| TINYINT  { $$ = std::move($1); }
| TRANSACTION  { $$ = std::move($1); }
| TRIGGERS  { $$ = std::move($1); }
| UNCOMMITTED  { $$ = std::move($1); }
| UNKNOWN  { $$ = std::move($1); }
| USER  { $$ = std::move($1); }
| VALUE  { $$ = std::move($1); }
| VARIABLES  { $$ = std::move($1); }
| VIEW  { $$ = std::move($1); }
| WARNINGS  { $$ = std::move($1); }
| WEEK  { $$ = std::move($1); }
| YEAR  { $$ = std::move($1); }
;

// ---------------------------------------------------------------------------
// Rules added after the dialect's own, so that these come last in rule order.

// A set operation whose last operand is parenthesised, followed by ORDER BY or
// LIMIT: they order and limit the whole result, while the parenthesised query
// keeps its own clauses.
select_statement:
  select_statement union_op non_derived_subquery ORDER BY order_list limit_opt %prec UNION
    {
      $$ = SetOperation(nullptr, std::move($2), std::move($1), SelectAllFrom(std::move($3)),
                        std::move($6), std::move($7));
    }
| select_statement union_op non_derived_subquery LIMIT expression %prec UNION
    {
      $$ = SetOperation(nullptr, std::move($2), std::move($1), SelectAllFrom(std::move($3)),
                        nullptr, std::make_shared<Limit>(Expr(), std::move($5)));
    }
| select_statement union_op non_derived_subquery LIMIT expression COMMA expression %prec UNION
    {
      $$ = SetOperation(nullptr, std::move($2), std::move($1), SelectAllFrom(std::move($3)),
                        nullptr, std::make_shared<Limit>(std::move($5), std::move($7)));
    }
| select_statement union_op non_derived_subquery LIMIT expression OFFSET expression %prec UNION
    {
      $$ = SetOperation(nullptr, std::move($2), std::move($1), SelectAllFrom(std::move($3)),
                        nullptr, std::make_shared<Limit>(std::move($7), std::move($5)));
    }
| with_statement select_statement union_op non_derived_subquery ORDER BY order_list limit_opt
  %prec UNION
    {
      $$ = SetOperation(std::move($1), std::move($3), std::move($2),
                        SelectAllFrom(std::move($4)), std::move($7), std::move($8));
    }
| with_statement select_statement union_op non_derived_subquery LIMIT expression %prec UNION
    {
      $$ = SetOperation(std::move($1), std::move($3), std::move($2),
                        SelectAllFrom(std::move($4)), nullptr,
                        std::make_shared<Limit>(Expr(), std::move($6)));
    }
| with_statement select_statement union_op non_derived_subquery LIMIT expression COMMA expression
  %prec UNION
    {
      $$ = SetOperation(std::move($1), std::move($3), std::move($2),
                        SelectAllFrom(std::move($4)), nullptr,
                        std::make_shared<Limit>(std::move($6), std::move($8)));
    }
| with_statement select_statement union_op non_derived_subquery LIMIT expression OFFSET
  expression %prec UNION
    {
      $$ = SetOperation(std::move($1), std::move($3), std::move($2),
                        SelectAllFrom(std::move($4)), nullptr,
                        std::make_shared<Limit>(std::move($8), std::move($6)));
    }
;

%%

namespace dravo::parser::grammar {

// The parser's token kinds are the token numbers less a fixed offset; the
// tokenizer's numbers are the ones clients see in no message but the tables use.
inline constexpr int kKindOffset = kFirstTokenNumber + 2 - SqlParser::token::LEX_ERROR;
#define DRAVO_SQL_SPECIAL_TOKEN(id, name)
#define DRAVO_SQL_TOKEN(id, name) \
  static_assert(SqlParser::token::id + kKindOffset == TokenNumber(Token::id));
#include "parser/tokens.def"
#undef DRAVO_SQL_TOKEN

int yylex(SqlParser::value_type* value, SqlParser::location_type* location, ParseContext& ctx) {
  ctx.BeforeLex();
  location->value = 0;
  std::string text;
  const int token = ctx.tokenizer.Lex(&text);
  if (token < kFirstTokenNumber + 2) return SqlParser::token::YYEOF;
  value->emplace<std::string>(std::move(text));
  return token - kKindOffset;
}

void SqlParser::report_syntax_error(const context& yyctx) const {
  const int kind = yyctx.token();
  const int number = kind == symbol_kind::S_YYEOF ? kFirstTokenNumber : kind + kKindOffset;
  ctx.tokenizer.Error("unexpected " + std::string(TokenName(number)));
}

void SqlParser::error(const location_type&, const std::string& message) {
  ctx.tokenizer.Error(message);
}

}  // namespace dravo::parser::grammar
