# Joins a grammar and its extension into one bison input: the declarations of both, then "%%",
# then the rules of both, then the first file's epilogue. Sections are split at lines holding
# only "%%".   awk -f join_grammar.awk main.y extension.y > joined.y
FNR == 1 { file++; section = 0 }
$0 == "%%" { section++; next }
{
    if (section == 0) decls[file] = decls[file] $0 "\n"
    else if (section == 1) rules[file] = rules[file] $0 "\n"
    else epilogue[file] = epilogue[file] $0 "\n"
}
END {
    printf "%s%s%%%%\n%s%s", decls[1], decls[2], rules[1], rules[2]
    if (epilogue[1] != "") printf "%%%%\n%s", epilogue[1]
}
