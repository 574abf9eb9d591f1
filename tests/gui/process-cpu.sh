# Helpers that measure the CPU a process costs together with every process it started (the web
# view's helper and WebKit's processes), as a share of one core (sourced, not run on its own).

# Prints "pid ticks" for the process and each of its descendants, ticks being its user and system
# CPU time so far in clock ticks.
tree_ticks() { # pid
    local pids
    pids=$(ps -e -o pid=,ppid= | awk -v root="$1" '
        { parent[$1] = $2 }
        END {
            for (p in parent) {
                for (q = p; q != "" && q != 0 && q != 1; q = parent[q])
                    if (q == root) { print p; break }
            }
        }')
    for p in $pids; do
        # the fields after the command's closing parenthesis: state is the first, utime the 12th
        sed 's/^.*) //' "/proc/$p/stat" 2> /dev/null | awk -v p="$p" '{ print p, $12 + $13 }'
    done
}

# Prints the CPU share (% of one core, one decimal) of the process and its descendants over the
# given seconds; a process that ends during the interval is left out.
cpu_share() { # pid seconds
    local before after start end
    start=$(date +%s%N)
    before=$(tree_ticks "$1")
    sleep "$2"
    after=$(tree_ticks "$1")
    end=$(date +%s%N)
    awk -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) '
        NR == FNR { was[$1] = $2; next }
        { used += $2 - ($1 in was ? was[$1] : 0) }
        END { printf "%.1f\n", 100 * used / hz / (ns / 1e9) }' <(echo "$before") <(echo "$after")
}
