# What every command in scripts/ shares; sourced first, before the command
# changes folder:
#
#   . "$(dirname "$0")/lib/common.sh"
#   USAGE="bash scripts/NAME [ARGUMENT]"    the one-line form, for the messages
#
# A command's --help is its USAGE line and the comment at the top of its file.

# NOTE: Debian's python3-* packages (pefile, Xlib) are seen only by Debian's
# own interpreter; a python3 earlier on PATH (pyenv, a virtual environment)
# lacks them. The commands run the tests' Python with this one.
PYTHON=/usr/bin/python3

# The command as its messages name it, and its file, wherever it is run from.
command_name=$(basename "$0")
command_file=$(cd "$(dirname "$0")" && pwd)/$command_name

# Its usage line, then the comment block under the #! line.
usage() {
    echo "usage: $USAGE"
    echo
    sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//p}' "$command_file"
}

# usage_error MESSAGE: one line on stderr, exit 2.
usage_error() {
    echo "$command_name: $1; usage: $USAGE" >&2
    exit 2
}

is_help() {
    [ "$1" = --help ] || [ "$1" = -h ]
}

# unknown_argument ARG: --help and -h print the usage and end the command;
# anything else is refused.
unknown_argument() {
    if is_help "$1"; then
        usage
        exit 0
    fi
    usage_error "unknown argument '$1'"
}

# no_arguments "$@": for a command that takes none.
no_arguments() {
    [ $# -eq 0 ] || unknown_argument "$1"
}

# step TEXT: the heading of one part of a long command's output.
step() {
    printf '\n== %s\n' "$*"
}

# job_count [MAX]: how many jobs a build runs at once: one per core this
# process may use (taskset counts), at most MAX.
job_count() {
    local n
    n=$(nproc)
    if [ $# -gt 0 ] && [ "$n" -gt "$1" ]; then n=$1; fi
    echo "$n"
}

# find_sudo: sets SUDO to what runs a command as root: nothing for root,
# sudo for anyone else; without sudo the command ends here.
find_sudo() {
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            SUDO="sudo"
        else
            echo "$command_name: run as root or install sudo" >&2
            exit 1
        fi
    fi
}

# become_root "$@": runs the whole command again as root through sudo, with
# the caller's environment, unless it is root already.
become_root() {
    if [ "$(id -u)" -ne 0 ]; then
        exec sudo -E bash "$command_file" "$@"
    fi
}
