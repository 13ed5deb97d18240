#!/usr/bin/env bash
# The bash completion of tresorix-cli, run as bash runs it at a Tab press:
# commands and options, and stored vault paths listed from the vault itself
# (folders go on without a blank, names with blanks come whole, nothing is
# offered and nothing waits when no password is known).
#
#   tests/completion-test.sh CLI COMPLETION-FILE
set -euo pipefail
export LC_ALL=C
cli=${1:?path of tresorix-cli}
completion=${2:?path of the completion file}
framework=/usr/share/bash-completion/bash_completion
[[ -r $framework ]] || { echo "bash-completion is missing ($framework): scripts/setup-deps installs it" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tresorix-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/vault" "$work/src/Reise 2021" "$work/src/Rechnungen"
ln -s "$(realpath "$cli")" "$work/bin/tresorix-cli"
export PATH="$work/bin:$PATH" HOME="$work" TEMP="$work" TMPDIR="$work"
printf x >"$work/src/Reise 2021/Strand bild.jpg"
printf x >"$work/src/Reise 2021/Stadt.jpg"
printf x >"$work/src/Rechnungen/r1.pdf"
printf geheim123 >"$work/password"
unset TRESORIX_VAULT TRESORIX_PASSWORD
tresorix-cli --vault "$work/vault" --password-file "$work/password" import "$work/src/Reise 2021" "$work/src/Rechnungen" >/dev/null

# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

failures=0
# complete_line WORD...: the replies for a command line of these words as
# typed (quotes and backslashes kept), completed at the end of the last one;
# one reply a line, sorted, then "nospace" when no blank follows.
complete_line() {
    COMP_WORDS=("$@")
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    compopt() { [[ $* != *"-o nospace"* ]] || nospace=1; }
    local nospace=0
    _tresorix_cli tresorix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    unset -f compopt
    if ((${#COMPREPLY[@]})); then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
    ((nospace)) && echo nospace
    return 0
}
# check EXPECTED WORD...
check() {
    local expected=$1 actual
    shift
    actual=$(complete_line "$@")
    if [[ "$actual" != "$expected" ]]; then
        echo "FAIL: $*"
        diff <(echo "$expected") <(echo "$actual") || true
        failures=$((failures + 1))
    fi
}

v=(--vault "$work/vault")
pw=(--password-file "$work/password")
# replies | words
check "ls" tresorix-cli l
check $'--help\n-0\n-R\n-l' tresorix-cli "${v[@]}" "${pw[@]}" ls -
check $'--help\n-r' tresorix-cli "${v[@]}" "${pw[@]}" rm -
check $'Rechnungen/\nReise 2021/\nnospace' tresorix-cli "${v[@]}" "${pw[@]}" ls ""
check $'Reise 2021/\nnospace' tresorix-cli "${v[@]}" "${pw[@]}" cat Reis
check $'Reise 2021/Stadt.jpg\nReise 2021/Strand bild.jpg' tresorix-cli "${v[@]}" "${pw[@]}" cat 'Reise\ 2021/St'
check "Reise 2021/Strand bild.jpg" tresorix-cli "${v[@]}" "${pw[@]}" cat '"Reise 2021/Str'
check "Reise 2021/Strand bild.jpg" tresorix-cli "${v[@]}" "${pw[@]}" cat "'Reise 2021/Strand"
check "Rechnungen/r1.pdf" tresorix-cli "${v[@]}" "${pw[@]}" rm -r Rechnungen/
check $'Rechnungen/\nnospace' tresorix-cli "${v[@]}" "${pw[@]}" import --to Rech
check $'Rechnungen/\nnospace' tresorix-cli "${v[@]}" "${pw[@]}" archive-export out.trx Rech
check "" tresorix-cli "${v[@]}" "${pw[@]}" cat Nichts
# The password and the vault from the environment.
TRESORIX_PASSWORD=geheim123 TRESORIX_VAULT="$work/vault" check $'Rechnungen/\nnospace' tresorix-cli mv Rech
# No password known: nothing offered, and nothing waits for one.
start=$SECONDS
check "" tresorix-cli "${v[@]}" cat Reis
((SECONDS - start < 5)) || { echo "FAIL: completion without a password waited"; failures=$((failures + 1)); }
# Another password lists nothing of this vault.
printf anders123 >"$work/other"
check "" tresorix-cli "${v[@]}" --password-file "$work/other" cat Reis

((failures == 0)) && echo "completion: all cases passed"
exit $((failures > 0))
