# Prints the columns of cmake/machines.txt that COLUMNS names, found by the names of its heading
# line ("# triplet emulator ..."), space-separated, a line for each machine, or for TRIPLET's alone.
# Usage: awk -v columns='NAME...' [-v triplet=TRIPLET] -f cmake/machines.awk cmake/machines.txt
/^# triplet +emulator / {
    for (i = 2; i <= NF; i++)
        at[$i] = i - 1
    count = split(columns, wanted, " ")
    for (j = 1; j <= count; j++)
        if (!(wanted[j] in at)) {
            print "machines.awk: no column " wanted[j] " in " FILENAME > "/dev/stderr"
            failed = 1
            exit 1
        }
    next
}
/^#/ || NF == 0 { next }
triplet == "" || $1 == triplet {
    if (!count) {
        print "machines.awk: no heading line before the machines in " FILENAME > "/dev/stderr"
        failed = 1
        exit 1
    }
    for (j = 1; j <= count; j++)
        printf "%s%s", $(at[wanted[j]]), j < count ? " " : "\n"
}
END { exit failed }
