#!/bin/sh
# ardour_session.sh BUNDLE KIND WAV_CHECK STEP : the module in headless Ardour 7 sessions
# (ardour7-lua with the dummy backend, scripts in ardour/), one private HOME per run.
#   render: the 18 parameters with their names, defaults and ranges; a reported latency of 50
#           samples at 48 kHz; the step stimulus (-30 dBFS, then -6 dBFS from 0.5 s) exported to
#           a 32-bit float WAV: finite, and with MIX at 100 % the loud half rises clearly less
#           than the input's 24 dB; with POWER off the output is the input 50 samples later.
#   state:  parameters of every kind changed while no audio cycle runs, the session saved at once,
#           closed and reopened in a new process: the plug-in's saved state holds the changes, the
#           changed values come back, the others keep their defaults.
#   sidechain: EXTERNAL SIDECHAIN with a key on the plug-in's sidechain input in Ardour (its
#           plug-in sidechain, fed by a send from a second track), MIX at 100 %: with a quiet main
#           input and a loud key the output is at least 10 dB below the same session with `ext`
#           off; with a loud main input and a silent key it is at least 10 dB above it (the
#           key, not the main input, drives the gain reduction).
# KIND (product or test) only names the module in the messages.
set -u
bundle=$1
kind=$2
wav_check=$3
step=$4
here=$(cd "$(dirname "$0")" && pwd)
"$here/require_host.sh" ardour || exit $?
scanner=/usr/lib/ardour7/ardour-vst3-scanner
command -v ardour7-lua >/dev/null && [ -x "$scanner" ] || { echo "FAIL: no ardour7-lua or $scanner"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home LD_LIBRARY_PATH=/usr/lib/ardour7
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/scripts" "$HOME/.config/ardour7/export"
cp -r "$bundle" "$HOME/.vst3/"
cp "$here/ardour/stepgen.lua" "$here/ardour/tone.lua" "$HOME/.config/ardour7/scripts/"
cp "$here/ardour/f32.preset" "$HOME/.config/ardour7/export/"
# ardour7-lua reads only the scanner's cache, and takes an entry as stale unless every file
# of the bundle is older than it.
find "$HOME/.vst3/KES-MOR.vst3" -exec touch -d '-1 min' {} +
timeout 60 "$scanner" -f "$HOME/.vst3/KES-MOR.vst3" >"$work/scan.log" 2>&1
grep -q "Found Plugin: KES-MOR" "$work/scan.log" || { cat "$work/scan.log"; echo "FAIL: the scanner does not find the $kind module"; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }

# A session run takes a few seconds; on a machine loaded by parallel builds it has taken over a
# minute, so the limit only catches a run that hangs.
session_limit=180

# session STEP NAME SET [SESSION] : one ardour7-lua run on the session folder sess-SESSION
# (default NAME); its output in $work/NAME.log, its export in $work/out-NAME.
session() {
  STEP=$1 SESS=$work/sess-${4:-$2} OUT=$work/out-$2 SET=$3 timeout "$session_limit" ardour7-lua "$here/ardour/session.lua" >"$work/$2.log" 2>&1
  rc=$?
  grep -E '^(count|param|latency|sidechain|Error)' "$work/$2.log"
  [ $rc -eq 0 ] || { grep -iE 'error|assert' "$work/$2.log" | head -20; fail "ardour7-lua $1 exits with $rc"; }
}

# check_params LOG TABLE : each "index|name|value|min|max" line of TABLE against the plug-in's
# printed parameters (values to 1e-4 of the range).
check_params() {
  count=$(sed -n 's/^count //p' "$1")
  [ "$count" = 18 ] && echo "ok: 18 parameters" || fail "parameter count '$count', expected 18"
  printf '%s\n' "$2" | while IFS='|' read -r i name value lo hi; do
    [ -n "$i" ] || continue
    line=$(grep "^param $i|" "$1")
    printf '%s\n' "$line" | awk -F'|' -v name="$name" -v value="$value" -v lo="$lo" -v hi="$hi" '
      function off(a, b) { d = a - b; return (d < 0 ? -d : d) > 1e-4 * (hi - lo) }
      { bad = $2 != name || $3 != "in" || off($4, value) || off($5, lo) || off($6, hi) }
      END { exit NR != 1 || bad }' &&
      echo "ok: $i $name = $value in $lo .. $hi" || { echo "FAIL: expected $i|$name|in|$value|$lo|$hi, got '$line'"; echo x >>"$work/param-failures"; }
  done
  [ -e "$work/param-failures" ] && { rm -f "$work/param-failures"; status=1; }
}

defaults='0|INPUT|4|-24|24
1|Capsule|5|0|9
2|Feed|4|0|6
3|TRIM|0.5|0|0.6
4|MIC GAIN|15|0|40
5|THRESHOLD|5|0|10
6|RATIO|6.5|0|10
7|RELEASE|3|0|10
8|GAIN|2|0|10
9|MIX|0.785|0|1
10|Opto|0|0|7
11|Reference 0 dBFS|16|4|24
12|Feedback sidechain|1|0|1
13|External sidechain|0|0|1
14|Oversampling|1|0|2
15|Stereo link|1|0|1
16|Light memory|1|0|1
17|POWER|1|0|1'

case $step in
render)
  echo "--- the $kind module: parameters, latency, the stimulus with MIX at 100 %"
  session render wet "9=1"
  check_params "$work/wet.log" "$defaults"
  grep -qx "latency 50" "$work/wet.log" && echo "ok: latency 50" || fail "latency is not 50 samples"
  "$wav_check" compress "$work/out-wet/out.wav" 22 || fail "no clear gain reduction"
  echo "--- POWER off: the input, 50 samples later"
  session render off "17=0"
  "$wav_check" dry "$work/out-off/out.wav" 50 || fail "the output with POWER off is not the delayed input"
  ;;
state)
  # THRESHOLD (float), Capsule (enumerated), Oversampling (integer), Light memory (on/off)
  changed="5=7.3,1=2,14=2,16=0"
  echo "--- the $kind module: $changed, saved and reopened"
  session save saved "$changed"
  # The plug-in's own state in the session file carries the changes, not only Ardour's values.
  state=$(sed -n 's/.*<chunk>\([^<]*\).*/\1/p' "$work/sess-saved/kesmor.ardour" | base64 -d 2>/dev/null | tr -d '\000')
  for want in '"caps":{"string":"n387"}' '"lmem":{"bool":false}' '"os":{"i32":2}' '"thr":{"f32":7.3}'; do
    case $state in *"$want"*) echo "ok: saved state has $want" ;; *) fail "saved state lacks $want" ;; esac
  done
  session reopen reopened "" saved
  expected=$(printf '%s\n' "$defaults" | awk -F'|' -v OFS='|' '
    BEGIN { new[5] = 7.3; new[1] = 2; new[14] = 2; new[16] = 0 }
    ($1 in new) { $3 = new[$1] } { print }')
  check_params "$work/reopened.log" "$expected"
  ;;
sidechain)
  # MIX (9) at 100 %, External sidechain (13) off or on; tone peaks 0.03 (-30 dBFS) and 0.5 (-6 dBFS)
  echo "--- the $kind module: a quiet main input, a loud key"
  export MAIN=0.03 KEY=0.5
  session sidechain quiet-off "9=1,13=0"
  session sidechain quiet-ext "9=1,13=1"
  "$wav_check" quieter "$work/out-quiet-ext/out.wav" "$work/out-quiet-off/out.wav" 10 ||
    fail "a loud key on the sidechain does not reduce the gain with External sidechain on"
  echo "--- the $kind module: a loud main input, a silent key"
  export MAIN=0.5 KEY=0
  session sidechain loud-off "9=1,13=0"
  session sidechain loud-ext "9=1,13=1"
  "$wav_check" quieter "$work/out-loud-off/out.wav" "$work/out-loud-ext/out.wav" 10 ||
    fail "the main input still drives the gain reduction with External sidechain on"
  ;;
*)
  echo "unknown step $step"; exit 2 ;;
esac
exit $status
