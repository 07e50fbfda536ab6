#!/usr/bin/env bash
# fwload-cli --json: every command, in success and in failure, against the
# simulated scanner; each line on standard output is checked against the
# definition docs/json.schema.json gives it, and each line on standard error
# against its events. Prints one line per case and ends with "N passed, N failed".
# Usage: json_test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli=$(cd "$1" && pwd)/fwload-cli
schema=$root/docs/json.schema.json
# Debian's python3 with python3-jsonschema (tools/install-deps.sh) when it is there.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

passed=0
failed=0
check() {  # name, then 0 for a pass
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

"$python" "$root/tools/make_samples.py" samples >/dev/null
cp "$root/sim/configs/jq_zt962.conf" scanner.conf
# A bus with devices but no scanner this program loads.
printf 'adapters = 1\ndevice = 0:4 type=0x05 vendor="ACME    " product="CD-ROM DRIVE    "\n' >noscanner.conf
{ cat scanner.conf; echo 'versions_follow_store = no'; } >unchanging.conf
# The scanner already runs kind4_mecha.mot's version 3.00 on its mechanism controller.
{ cat scanner.conf; echo 'unit_versions = "B1003.00T300M400I500F600"'; } >reinstall.conf
mkdir folder
# A history line as older versions wrote it: the file as typed and its facts beside it.
cat >old-history.jsonl <<'OLD'
{"time":"2026-11-02T09:30:00Z","host":"bench","device":{"link":"scsi","address":"0:2","node":null,"port":null,"vendor":"Q.L.Z.  ","product":"JQ-ZT962 n      ","revision":"1.00"},"link":"scsi","file":"fw/kind4_mecha.mot","sha256":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff","kind":4,"unit":1,"fileVersion":"3.00","sumByte":90,"result":"completed","exitCode":0,"versionsBefore":{"mechaUnit":"P200"},"versionsAfter":{"mechaUnit":"P200"}}
OLD
# A completion line whose entry is not in the file: shown as it stands, in today's names.
echo '{"completes":"2026-11-02T09:30:00Z-1","result":"completed","exitCode":0,"versionsAfter":{"mechaUnit":"P201"}}' \
  >orphan-history.jsonl

# run_case NAME EXIT STDERR 'PATTERN...' WORDS...: runs fwload-cli WORDS with
# standard input closed, expects exit status EXIT, standard output to match the
# patterns (json_lines_check.py) and standard error to be JSON events (STDERR
# "events") or text (STDERR "text").
run_case() {
  local name=$1 want=$2 err_kind=$3 patterns=$4; shift 4
  "$cli" "$@" </dev/null >out.txt 2>err.txt
  local status=$? why=""
  [ "$status" -eq "$want" ] || why+="exit status $status, not $want; "
  local wrong
  # shellcheck disable=SC2086  # the patterns are words
  wrong=$("$python" "$here/json_lines_check.py" "$schema" out.txt $patterns) || why+="standard output: $wrong; "
  if [ "$err_kind" = events ]; then
    wrong=$("$python" "$here/json_lines_check.py" "$schema" err.txt 'event*') || why+="standard error: $wrong; "
  elif grep -q '^{' err.txt; then
    why+="standard error holds JSON; "
  fi
  if [ -n "$why" ]; then
    echo "   fwload-cli $*: $why"
    sed 's/^/   out| /' out.txt | head -5
    sed 's/^/   err| /' err.txt | head -5
  fi
  check "$name" $(( ${#why} != 0 ))
  cp out.txt "out-$name.txt"
  cp err.txt "err-$name.txt"
}

mot=samples/kind4_mecha.mot
sim=(--simulate scanner.conf)

# The program itself.
run_case version                  0 events 'versionLine'   --version --json
run_case version-json-first       0 events 'versionLine'   --json -V
run_case help                     0 events 'helpLine'      help --json
run_case help-command             0 events 'helpLine'      help send --json
run_case command-help             0 events 'helpLine'      info --help --json
run_case help-unknown-command     2 events 'errorLine'     help nosuch --json
run_case usage-error              2 events 'errorLine'     about --scsi --wait-ready 5 --json
run_case unknown-option           2 events 'errorLine'     info "$mot" --json --colour

# The file on its own.
run_case info                     0 events 'infoLine'      info "$mot" --json
run_case info-sum-file            0 events 'infoLine'      info samples/kind5_mecha.mot --json --dump image.bin
run_case info-refused             3 events 'errorLine'     info samples/bad_bare_lf.mot --json
run_case info-missing             3 events 'errorLine'     info samples/none.mot --json
run_case info-not-recognised      3 events 'errorLine'     info samples/bad_unknown.mot --json
run_case convert                  0 events 'convertLine'   convert "$mot" out.sum --json
run_case convert-unwritable       1 events 'errorLine'     convert "$mot" folder/missing/out.sum --json
run_case convert-refused          3 events 'errorLine'     convert samples/empty.mot out2.sum --json
run_case verify                   0 events 'verifyLine'    verify "$mot" --json
run_case verify-refused           3 events 'verifyLine errorLine' verify samples/bad_no_end.mot --json
run_case verify-sum               0 events 'verifyLine'    verify out.sum --json

# The scanner: list, about, send.
run_case list                     0 events 'listLine'      list "${sim[@]}" --json
run_case list-no-scanner          0 events 'listLine'      list --simulate noscanner.conf --json
run_case list-bad-config          3 events 'errorLine'     list --simulate samples/none.conf --json
run_case about-scsi               0 events 'aboutLine'     about --scsi "${sim[@]}" --json
run_case about-file               0 events 'aboutLine'     about "$mot" --scsi "${sim[@]}" --json
run_case about-serial             0 events 'aboutLine'     about --serial COM1 "${sim[@]}" --json
run_case about-no-scanner         4 events 'aboutLine errorLine' about --scsi --simulate noscanner.conf --json
run_case send-dry-run             0 events 'summaryLine resultLine' \
  send "$mot" --scsi --dry-run "${sim[@]}" --history h.jsonl --json
run_case send-scsi                0 events 'summaryLine resultLine' \
  send "$mot" --scsi --yes "${sim[@]}" --history h.jsonl --json
run_case send-serial              0 events 'summaryLine resultLine' \
  send "$mot" --serial COM1 --yes "${sim[@]}" --history h.jsonl --json
run_case send-serial-verified     0 events 'summaryLine resultLine' \
  send "$mot" --serial COM1 --yes --verify "${sim[@]}" --history h.jsonl --json
run_case send-not-verified        11 events 'summaryLine resultLine errorLine' \
  send "$mot" --scsi --yes --verify --simulate unchanging.conf --history h.jsonl --json
run_case send-wrong-model         6 events 'resultLine errorLine' \
  send samples/kind7_mecha.mot --scsi --yes "${sim[@]}" --history h.jsonl --json
run_case send-dry-run-wrong-model 6 events 'summaryLine resultLine errorLine' \
  send samples/kind7_mecha.mot --scsi --dry-run "${sim[@]}" --history h.jsonl --json
run_case send-dry-run-verify      0 events 'summaryLine resultLine' \
  send "$mot" --scsi --dry-run --verify "${sim[@]}" --history h.jsonl --json
run_case send-reinstall-dry-run   0 events 'summaryLine resultLine' \
  send "$mot" --scsi --dry-run --simulate reinstall.conf --history h.jsonl --json
run_case send-reinstall-refused   16 events 'summaryLine resultLine errorLine' \
  send "$mot" --scsi --yes --simulate reinstall.conf --history h.jsonl --json
run_case send-missing-port        4 events 'errorLine' \
  send "$mot" --serial /dev/fwload-no-such-port --yes --no-history --json
run_case send-no-scanner          4 events 'errorLine' \
  send "$mot" --scsi --yes --simulate noscanner.conf --history h.jsonl --json
run_case send-refused-file        3 events 'errorLine' \
  send samples/bad_s5.mot --scsi --yes "${sim[@]}" --history h.jsonl --json
run_case send-without-yes         2 events 'errorLine'     send "$mot" --scsi "${sim[@]}" --json

# The history: what the sends above kept, an older line, and a history that cannot be read.
run_case history                  0 events 'historyLine+'  history --history h.jsonl --json
run_case history-device           0 events 'historyLine+'  history --history h.jsonl --device COM1 --json
run_case history-older-line       0 events 'historyLine'   history --history old-history.jsonl --json
run_case history-orphan-completion 0 events 'historyCompletionLine' history --history orphan-history.jsonl --json
run_case history-empty            0 events ''              history --history none.jsonl --json
run_case history-no-file          1 events 'errorLine'     history --history '' --json
run_case history-folder           3 events 'errorLine'     history --history folder --json

# What the schema cannot tell: the facts are this file's and this scanner's.
"$python" - "$root" <<'PY'
import hashlib, json, os, sys
def line(name, n=0):
    return json.loads(open(f"out-{name}.txt").read().splitlines()[n])
bad = []
mot = os.path.abspath("samples/kind4_mecha.mot")
sha = hashlib.sha256(open(mot, "rb").read()).hexdigest()
for name, file in [("info", line("info")["file"]), ("convert", line("convert")["file"]),
                   ("verify", line("verify")["file"]), ("about-file", line("about-file")["file"]),
                   ("send-scsi", line("send-scsi")["summary"]["file"])]:
    if (file["path"], file["sha256"]) != (mot, sha):
        bad.append(f"{name}: file {file['path']} {file['sha256']}, not {mot} {sha}")
history = [json.loads(l) for l in open("out-history.txt")]
kept = [e["file"]["path"] for e in history]
if mot not in kept or not all(os.path.isabs(p) and os.path.exists(p) for p in kept):
    bad.append(f"history: the files' absolute paths are not kept: {kept}")
listed = line("list")["devices"][0]
if (listed["vendor"], listed["product"]) != ("Q.L.Z.", "JQ-ZT962 n"):
    bad.append(f"list: vendor and product {listed['vendor']!r} {listed['product']!r}")
about = line("about-scsi")
if about["device"]["product"] != listed["product"] or list(about["versions"]) != ["mechaUnit", "preImprinter", "postImprinter"]:
    bad.append(f"about: {about['device']} {about['versions']}")
if line("send-scsi", 1)["result"]["versionsBefore"] != about["versions"]:
    bad.append("send and about name the same versions differently")
error = line("info-refused")
if (error["file"], error["line"], error["message"]) != (os.path.abspath("samples/bad_bare_lf.mot"), 1,
                                                         "LineRead Error: Length Code is bad value!"):
    bad.append(f"a refused line's error: {error}")
wrong = line("send-dry-run-wrong-model", 2)
if not wrong["reason"].startswith("the file is for ") or not line("send-dry-run-wrong-model")["summary"]["dryRun"]:
    bad.append(f"a dry run to the wrong model: {wrong}")
if not all(e["simulated"] is True for e in history):
    bad.append("history: a simulated run not marked simulated")
if line("send-dry-run-verify", 1)["result"]["verified"] is not None:
    bad.append("a dry run with --verify verified something")
countdowns = [json.loads(l) for l in open("err-send-scsi.txt") if '"countdown"' in l]
if not countdowns or countdowns[0]["seconds"] != int(countdowns[0]["text"].split()[-2]):
    bad.append(f"the countdown's seconds: {countdowns[:1]}")
if [line(n)["summary"]["reinstall"] for n in ("send-reinstall-dry-run", "send-reinstall-refused", "send-scsi")] != [True, True, False]:
    bad.append("the summary's reinstall: a scanner that already runs the version, then one that does not")
refused = line("send-reinstall-refused", 1)["result"]
if (refused["result"], refused["code"]) != ("reinstall refused", 16):
    bad.append(f"a reinstall refused with --yes alone: {refused}")
old = line("history-older-line")
if old["file"]["path"] != "fw/kind4_mecha.mot" or old["code"] != 0 or old["device"]["product"] != "JQ-ZT962 n":
    bad.append(f"an older history line: {old}")
for message in bad:
    print("   " + message)
sys.exit(1 if bad else 0)
PY
check "the facts are the file's and the scanner's, named alike in every command" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
