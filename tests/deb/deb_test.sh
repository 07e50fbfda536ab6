#!/usr/bin/env bash
# The Debian packages fwload-cli and fwload-sim as dpkg and a user see them:
# their fields and files, the programs run from a scratch root they were
# unpacked into (the command line against the simulated scanner's shipped
# samples), the manual pages, completion, the documents the manual page names,
# copyright and changelog in Debian's form, the udev rule's syntax, the
# postinst's handling of the scanner group, and lintian at --pedantic with no
# override left unexplained.
# Prints one line per check and ends with "N passed, N failed".
# Usage: deb_test.sh DEB   (fwload-cli's package; fwload-sim's is the one beside it)
set -uo pipefail
deb=$(realpath "$1")
sim_deb=$(ls "$(dirname "$deb")"/fwload-sim_*.deb 2>/dev/null | head -1)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/tests/release_checks.sh"
field() { dpkg-deb -f "$deb" "$1"; }

version=$(field Version)
upstream=${version%-*}
name_ok=1
[ "$(basename "$deb")" = "fwload-cli_${version}_amd64.deb" ] && [ "$(field Package)" = fwload-cli ] &&
  [ "$(field Architecture)" = amd64 ] && name_ok=0
dpkg-deb -I "$deb" >"$work/out.txt"
check "the package is fwload-cli $version for amd64, named for both" $name_ok

# Every file with its owner and mode; nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3 >"$work/files.txt"
sort -k3 >"$work/expected.txt" <<'EOF'
-rwxr-xr-x root/root ./usr/bin/fwload-cli
-rw-r--r-- root/root ./usr/lib/udev/rules.d/60-fwload-scanner.rules
-rw-r--r-- root/root ./usr/share/bash-completion/completions/fwload-cli
-rw-r--r-- root/root ./usr/share/doc/fwload-cli/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/fwload-cli/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/fwload-cli/copyright
-rw-r--r-- root/root ./usr/share/doc/fwload-cli/json.md.gz
-rw-r--r-- root/root ./usr/share/doc/fwload-cli/json.schema.json.gz
-rw-r--r-- root/root ./usr/share/lintian/overrides/fwload-cli
-rw-r--r-- root/root ./usr/share/man/man1/fwload-cli.1.gz
EOF
diff "$work/expected.txt" "$work/files.txt" >"$work/out.txt"
check "the package holds exactly its ten files, owned by root, with their modes" $?
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' >"$work/out.txt"
[ ! -s "$work/out.txt" ]
check "every folder is root's and 0755" $?

# Control fields dpkg and apt rely on.
dpkg-deb -I "$deb" postinst >/dev/null 2>&1
has_postinst=$?
{ [ "$(field Depends)" = adduser ] && [[ "$(field Installed-Size)" =~ ^[0-9]+$ ]] &&
  [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] && [ "$has_postinst" -eq 0 ]; }
check "Depends names adduser (the postinst's addgroup), Installed-Size, Maintainer, a postinst" $?

# The maintainer is the project itself: the licence's copyright holder, with an address.
holder=$(sed -n 's/^Copyright (c) [0-9-]* //p' "$root/LICENSE")
echo "Maintainer: $(field Maintainer); holder: $holder" >"$work/out.txt"
[ -n "$holder" ] && [[ "$(field Maintainer)" =~ ^"$holder"\ \<[^@\ ]+@[^@\ ]+\>$ ]] &&
  ! field Maintainer | grep -q 'example\.org'
check "Maintainer is the licence's copyright holder with the project's address" $?

# The program from a scratch root.
dpkg -x "$deb" "$work/root"
"$work/root/usr/bin/fwload-cli" --version >"$work/out.txt" 2>&1
status=$?
head -1 "$work/out.txt" | grep -q "^fwload-cli $upstream "
check "the installed fwload-cli --version names $upstream" $(( status != 0 || $? != 0 ))
readelf -lW "$work/root/usr/bin/fwload-cli" >"$work/elf.txt" 2>&1
! grep -q 'Requesting program interpreter' "$work/elf.txt" && ! readelf -dW "$work/root/usr/bin/fwload-cli" | grep -q NEEDED
check "the installed program needs no loader and no shared library" $?
! readelf -SW "$work/root/usr/bin/fwload-cli" | grep -q '\.symtab'
check "the installed program is stripped" $?

# gzip -9n: no name and no time in the header (bytes 4-7 zero), as Debian wants.
gz_ok=0
for gz in usr/share/man/man1/fwload-cli.1.gz usr/share/doc/fwload-cli/changelog.Debian.gz; do
  header=$(od -An -tx1 -N10 "$work/root/$gz" | tr -d ' \n')
  if ! gzip -t "$work/root/$gz" || [ "${header:6:10}" != 0000000000 ]; then
    gz_ok=1; echo "$gz: header $header" >>"$work/out.txt"
  fi
done
check "the manual page and changelog are gzip -9n (no name, no time)" $gz_ok

warnings=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/fwload-cli.1.gz" 2>&1 >"$work/man.txt")
echo "$warnings" >"$work/out.txt"
grep -q 'fwload-cli' "$work/man.txt" && [ -z "$warnings" ]
check "the installed manual page renders without warnings" $?

zcat "$work/root/usr/share/doc/fwload-cli/changelog.Debian.gz" >"$work/out.txt"
head -1 "$work/out.txt" | grep -q "^fwload-cli ($version) " &&
  grep -Eq '^ -- .+ <.+@.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} \+0000$' "$work/out.txt"
check "the changelog's entry is for $version, with a signature line" $?

copyright=$work/root/usr/share/doc/fwload-cli/copyright
holder=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
cp "$copyright" "$work/out.txt"
# The licence paragraphs in Debian's form: each line indented, blank lines as " .".
sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /' >"$work/licence.txt"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' &&
  grep -q '^License: Expat$' "$copyright" && [ -n "$holder" ] && grep -qxF "Copyright: $holder" "$copyright" &&
  [ "$(tail -n "$(wc -l <"$work/licence.txt")" "$copyright")" = "$(cat "$work/licence.txt")" ]
check "copyright is machine-readable and carries the whole licence" $?

bash --norc --noprofile -c 'source "$1" && complete -p fwload-cli' _ \
  "$work/root/usr/share/bash-completion/completions/fwload-cli" >"$work/out.txt" 2>&1
check "the installed completion registers for fwload-cli in a plain bash" $?

# The udev rule: udevadm verify where this udev has it, and always a parse of
# every line: comma-separated KEY{attr}OP"value" pairs, match keys compared
# (== or !=), assigned keys assigned (=, += or :=).
rules=$work/root/usr/lib/udev/rules.d/60-fwload-scanner.rules
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules" >"$work/out.txt" 2>&1
  check "udevadm verify accepts the udev rule" $?
fi
python3 - "$rules" >"$work/out.txt" 2>&1 <<'PY'
import re, sys
MATCH = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS",
         "DRIVER", "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "ENV", "TAG", "TAGS", "TEST", "PROGRAM", "RESULT", "CONST"}
ASSIGN = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "SECLABEL", "ATTR", "SYSCTL", "ENV", "TAG",
          "RUN", "LABEL", "GOTO", "IMPORT", "OPTIONS"}
WITH_ATTR = {"ATTR", "ATTRS", "SYSCTL", "ENV", "TEST", "CONST", "SECLABEL", "RUN", "IMPORT"}
pair = re.compile(r'\s*([A-Z]+)(?:\{([^}]+)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*')
problems, rules = [], []
for number, line in enumerate(open(sys.argv[1], encoding="utf-8"), 1):
    text = line.rstrip("\n")
    if not text.strip() or text.lstrip().startswith("#"):
        continue
    if text.endswith("\\"):
        problems.append(f"{number}: continued lines are not expected here")
        continue
    keys, pos = [], 0
    while pos < len(text):
        found = pair.match(text, pos)
        if not found:
            problems.append(f"{number}: no KEY OP \"value\" at column {pos + 1}: {text[pos:]!r}")
            break
        key, attr, op, value = found.groups()
        if op in ("==", "!=") and key not in MATCH:
            problems.append(f"{number}: {key} cannot be compared")
        if op not in ("==", "!=") and key not in ASSIGN:
            problems.append(f"{number}: {key} cannot be assigned")
        if (attr is not None) != (key in WITH_ATTR):
            problems.append(f"{number}: {key} {'needs' if attr is None else 'takes no'} {{attribute}}")
        keys.append((key, attr, op, value))
        pos = found.end()
        if pos < len(text):
            if text[pos] != ",":
                problems.append(f"{number}: expected ',' at column {pos + 1}")
                break
            pos += 1
    rules.append(keys)
# What the rule is for: sg nodes of SCSI type-6 devices, given to the scanner group, 0660.
wanted = {("SUBSYSTEM", None, "==", "scsi_generic"), ("ATTRS", "type", "==", "6"),
          ("GROUP", None, "=", "scanner"), ("MODE", None, "=", "0660")}
if not any(wanted <= set(keys) for keys in rules):
    problems.append("no rule gives scsi_generic nodes of type-6 devices to group scanner, mode 0660")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
check "every line of the udev rule parses, and it gives type-6 sg nodes to group scanner, mode 0660" $?

# The postinst against stand-ins for getent, addgroup and udevadm that log their calls.
dpkg-deb -e "$deb" "$work/control"
mkdir -p "$work/bin"
for tool in getent addgroup udevadm; do
  printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n[ "%s" != getent ] || [ -n "$GROUP_EXISTS" ]\n' "$tool" "$tool" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
postinst_case() {  # argument, GROUP_EXISTS value: prints the addgroup calls
  : >"$work/calls.txt"
  CALLS=$work/calls.txt GROUP_EXISTS=$2 PATH=$work/bin:/usr/bin:/bin sh "$work/control/postinst" "$1" >>"$work/out.txt" 2>&1 ||
    echo "postinst $1 failed" >>"$work/calls.txt"
  grep -E '^addgroup|failed' "$work/calls.txt"
}
sh -n "$work/control/postinst" >"$work/out.txt" 2>&1 &&
  [ "$(postinst_case configure '')" = "addgroup --system scanner" ] &&
  [ -z "$(postinst_case configure yes)" ] &&
  [ -z "$(postinst_case abort-upgrade '')" ]
check "postinst configure adds the system group scanner only when it is missing" $?

# Every document the manual page's SEE ALSO names is installed, by one of the packages.
[ -n "$sim_deb" ] && dpkg -x "$sim_deb" "$work/root"
MANWIDTH=250 man -l "$work/root/usr/share/man/man1/fwload-cli.1.gz" 2>/dev/null | sed -n '/^SEE ALSO/,$p' >"$work/seealso.txt"
named=$(grep -o '/usr/share/doc/[^ ]*' "$work/seealso.txt" | sed 's/[,.;]$//' | sort -u)
cp "$work/seealso.txt" "$work/out.txt"
missing=0
for doc in $named; do
  [ -f "$work/root$doc" ] || { echo "missing: $doc" >>"$work/out.txt"; missing=1; }
done
[ -n "$named" ] && [ "$missing" -eq 0 ]
check "every document the manual page names is installed ($(echo $named | wc -w) of them)" $?

# fwload-sim: its programs, manual page, configurations and samples.
echo "fwload-sim package: ${sim_deb:-none beside $deb}" >"$work/out.txt"
[ -n "$sim_deb" ] && [ "$(dpkg-deb -f "$sim_deb" Package)" = fwload-sim ] &&
  [ "$(dpkg-deb -f "$sim_deb" Version)" = "$version" ] &&
  [ "$(dpkg-deb -f "$sim_deb" Maintainer)" = "$(field Maintainer)" ]
check "fwload-sim $version is beside it, with the same maintainer" $?
for path in usr/bin/fwsim-serial usr/bin/fwsim-iscsi usr/share/man/man1/fwsim-serial.1.gz \
  usr/share/man/man1/fwsim-iscsi.1.gz usr/share/fwload-sim/configs/line.conf \
  usr/share/fwload-sim/configs/default.conf usr/share/fwload-sim/samples/kind5_mecha.mot \
  usr/share/doc/fwload-sim/simulator.md.gz usr/share/doc/fwload-sim/copyright; do
  [ -e "$work/root/$path" ] || echo "missing: $path" >>"$work/out.txt"
done
[ -n "$sim_deb" ] && ! grep -q missing "$work/out.txt"
check "fwload-sim holds fwsim-serial, fwsim-iscsi, their manual page, configurations, samples and simulator.md" $?
for page in fwsim-serial fwsim-iscsi; do
  warnings=$(MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/man.txt")
  echo "$warnings" >"$work/out.txt"
  grep -q "$page" "$work/man.txt" && [ -z "$warnings" ]
  check "the manual page of $page renders without warnings" $?
done

# The quick start's production line: the installed command line against the
# installed configuration and sample, nothing but the scratch root.
cli=$work/root/usr/bin/fwload-cli
share=$work/root/usr/share/fwload-sim
"$cli" list --simulate "$share/configs/line.conf" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] && grep -q '0:2 .*JQ-Z4077 nfb' "$work/out.txt" && grep -q '0:4 .*JQ-Z4077 f ' "$work/out.txt"
check "fwload-cli list --simulate line.conf shows the line's two scanners" $?
"$cli" send "$share/samples/kind5_mecha.mot" --scsi --device 0:4 --simulate "$share/configs/line.conf" \
  --yes --no-history >"$work/out.txt" 2>&1
check "fwload-cli sends the installed kind 5 sample to the line's scanner at 0:4" $?

# The installed serial peer answers the installed command line over a pseudo-terminal.
link=$work/ttyFW0
"$work/root/usr/bin/fwsim-serial" --config "$share/configs/jq_zt962.conf" --link "$link" >"$work/peer.txt" 2>&1 &
peer=$!
for _ in $(seq 1 50); do [ -e "$link" ] && break; sleep 0.1; done
timeout 120 "$cli" send "$share/samples/kind4_mecha.mot" --serial "$link" --yes --no-history >"$work/out.txt" 2>&1
status=$?
kill "$peer" 2>/dev/null; wait "$peer" 2>/dev/null
cat "$work/peer.txt" >>"$work/out.txt"
[ "$status" -eq 0 ]
check "the installed fwsim-serial takes the installed kind 4 sample from fwload-cli over a pseudo-terminal" $?

# lintian at its most particular: nothing but what an override explains, and
# every override has its reason in a comment right above it.
timeout 300 lintian --pedantic --display-info "$deb" ${sim_deb:+"$sim_deb"} >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] && ! grep -q '^[EWIPX]:' "$work/out.txt"
check "lintian --pedantic reports nothing for either package" $?
unexplained=0
for overrides in "$root"/tools/deb/*.lintian-overrides; do
  awk -v f="$(basename "$overrides")" '/^#/ { why = 1; next } /^[^ ]/ { if (!why) { print f ": " $0; bad = 1 } } { why = 0 }
    END { exit bad }' "$overrides" >>"$work/out.txt" || unexplained=1
done
check "every lintian override says why in a comment above it" $unexplained

finish_checks
