# Shared part of every stub of the simulated router (sourced, POSIX sh).
# A stub logs its argument vector to the root's command log and prints the canned answer
# for it; it never runs the host's real tool. See sim/README.md.

stub_name=${stub_name:-${0##*/}}
stub_root=${TQ_SYSROOT:-}
if [ -z "$stub_root" ] || [ ! -d "$stub_root/sim" ]; then
    echo "$stub_name: simulated-router stub called without a simulated root (TQ_SYSROOT)" >&2
    exit 127
fi
stub_answers=$stub_root/sim/answers/$stub_name
stub_nl='
'

# One line per call: argv[0]'s base name and the arguments, joined by single blanks.
# A line end inside an argument is written as the two characters \n.
stub_log() {
    _line=$stub_name
    for _a in "$@"; do
        case $_a in
            *"$stub_nl"*) _a=$(printf '%s' "$_a" | awk 'BEGIN{ORS=""} NR>1{print "\\n"} {print}') ;;
        esac
        _line="$_line $_a"
    done
    [ -d "$stub_root/var/log" ] || mkdir -p "$stub_root/var/log"
    printf '%s\n' "$_line" >>"$stub_root/var/log/tq-commands.log"
}

# Sets _key to the text with every "/" replaced by "%".
stub_slashes() {
    _s=$1 _key=
    while :; do
        case $_s in
            */*) _key="$_key${_s%%/*}%"; _s=${_s#*/} ;;
            *) _key="$_key$_s"; return ;;
        esac
    done
}

stub_exists() { [ -f "$1" ] || [ -f "$1.rc" ] || [ -f "$1.err" ]; }

# Sets stub_file to the answer file for these arguments (empty when there is none).
stub_find() {
    stub_file=
    if [ $# -gt 0 ]; then
        _all=$1
        _first=$1
        shift
        for _a in "$@"; do _all="${_all}_$_a"; done
        stub_slashes "$_all"
        if [ -n "$_key" ] && stub_exists "$stub_answers/$_key"; then
            stub_file=$stub_answers/$_key
            return
        fi
        stub_slashes "$_first"
        if [ -n "$_key" ] && stub_exists "$stub_answers/$_key"; then
            stub_file=$stub_answers/$_key
            return
        fi
    elif stub_exists "$stub_answers/noargs"; then
        stub_file=$stub_answers/noargs
        return
    fi
    if stub_exists "$stub_answers/default"; then
        stub_file=$stub_answers/default
    fi
}

# Prints the answer for these arguments; returns its exit status.
stub_answer() {
    stub_find "$@"
    [ -n "$stub_file" ] || return 0
    # A tool that takes its time (or hangs): the answer after that many seconds.
    if [ -f "$stub_file.delay" ]; then
        read -r _delay <"$stub_file.delay" || :
        sleep "${_delay:-0}"
    fi
    [ -f "$stub_file" ] && cat "$stub_file"
    [ -f "$stub_file.err" ] && cat "$stub_file.err" >&2
    _rc=0
    if [ -f "$stub_file.rc" ]; then
        read -r _rc <"$stub_file.rc" || :
        case $_rc in '' | *[!0-9]*) _rc=1 ;; esac
    fi
    return "$_rc"
}

# The usual stub: log, answer, exit with the answer's status.
stub_main() {
    stub_log "$@"
    stub_answer "$@"
    exit $?
}
