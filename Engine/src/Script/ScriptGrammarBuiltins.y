/* The built-in statements and functions of the script language: joined to ScriptGrammar.y by
   the build, declarations first, then a line "%%", then the rules. */

%%

builtin_stmt
    : MESSAGE '(' str_expr ')' NL { $$ = MPrsMakeStatementMessage(parser, $3); }
    ;

builtin_int
    : ABS '(' int_expr ')' { $$ = MPrsMakeUnary(parser, 65, $3); }
    | REAL_TO_INT '(' real_expr ')' { $$ = MPrsMakeRealToInt(parser, 97, $3); }
    ;

builtin_real
    : ABS '(' real_expr ')' { $$ = MPrsMakeRealUnary(parser, 65, $3); }
    ;

builtin_bool
    : IN_RANGE '(' int_expr ',' int_expr ',' int_expr ')' { $$ = MPrsMakeTernary(parser, 114, $3, $5, $7); }
    ;

builtin_string
    : GROUP_NAME '(' int_expr ')' { $$ = MPrsMakeStringExpr(parser, 103, nullptr, $3, nullptr, nullptr, nullptr); }
    ;
