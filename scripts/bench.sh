#!/usr/bin/env bash
# Builds the release preset with the benchmarks and runs them all, then prints one markdown
# table: every figure beside its baseline and the ratio between them. Figures, never a
# pass/fail: nothing here fails on a slow machine.
# Usage: scripts/bench.sh [idle seconds, default 5]
# Needs jackd for the JACK figures (started here on a server name of its own, always stopped).
set -euo pipefail
cd "$(dirname "$0")/.."
idle_seconds=${1:-5}
runs=5

cmake --preset release -DKV5_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j2 --target bench_window bench_throughput bench_midi bench_upload \
  bench_speech bench_lane >/dev/null
bin=build-release/bin

work=$(mktemp -d)
# A fixed server name: JACK frees a dead server's slot only when the same name starts again,
# so a run that ends badly (Ctrl+C, a crash) must not leave a slot of a name never seen again.
server="kv5edit-bench"
cleanup() {
  if [ -f "$work/jackd.pid" ]; then
    kill "$(cat "$work/jackd.pid")" 2>/dev/null || true
    wait "$(cat "$work/jackd.pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime folder; one of the run's own keeps it quiet.
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo "== start-up and resident memory ($runs fresh processes each)" >&2
# The editor starts with a data folder of its own: without kept recordings, and with 20 of
# 3 MB each, which the start lists by name and does not read.
mkdir -p "$work/data-none" "$work/data-kept"
XDG_DATA_HOME="$work/data-kept" "$bin/bench_window" keep-recordings 20 3 >/dev/null
for i in $(seq "$runs"); do
  XDG_DATA_HOME="$work/data-none" "$bin/bench_window" startup editor >>"$work/startup_editor.txt"
  XDG_DATA_HOME="$work/data-kept" "$bin/bench_window" startup editor >>"$work/startup_kept.txt"
  "$bin/bench_window" startup bare >>"$work/startup_bare.txt"
done

echo "== idle with the clock running ($idle_seconds s each)" >&2
"$bin/bench_window" idle editor "$idle_seconds" >"$work/idle_editor.txt"
"$bin/bench_window" idle editor-noclock "$idle_seconds" >"$work/idle_noclock.txt"
"$bin/bench_window" idle bare "$idle_seconds" >"$work/idle_bare.txt"

echo "== formatter and stream throughput" >&2
"$bin/bench_throughput" --benchmark_min_time=0.2 --benchmark_format=json \
  >"$work/throughput.json" 2>/dev/null

echo "== MIDI latency (virtual platform)" >&2
"$bin/bench_midi" --benchmark_format=json >"$work/midi.json" 2>/dev/null || true

echo "== what the instrument hears over JACK, in frames (dummy server '$server')" >&2
# 64 frames at 48 kHz: a cycle of 1.33 ms, so that the cycle does not hide what the editor does.
jack_period=64
: >"$work/lane.txt"
if command -v jackd >/dev/null &&
  tests/integration/midi/start_jack.sh "$server" "$work/jackd.pid" "$work/jackd.log" \
    "$jack_period"; then
  for what in "clock 10" "clock 10 load" "through 400" "upload"; do
    # shellcheck disable=SC2086
    JACK_DEFAULT_SERVER="$server" "$bin/bench_lane" $what >>"$work/lane.txt" 2>/dev/null || true
  done
  tests/integration/midi/stop_jack.sh "$work/jackd.pid"
else
  echo "jackd did not start: the JACK rows stay empty" >&2
fi

echo "== upload pacing" >&2
"$bin/bench_upload" >"$work/upload.txt"

echo "== speech rules: loading and translating" >&2
"$bin/bench_speech" >"$work/speech.txt"

python3 - "$work" "$idle_seconds" "$runs" "$jack_period" <<'PY'
import json, os, re, statistics, sys

work, idle_seconds, runs, jack_period = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]

def pairs(line):
    return dict(p.split("=", 1) for p in line.split())

def lines(name):
    with open(os.path.join(work, name)) as f:
        return [pairs(l) for l in f if l.strip()]

def median(name, key):
    return statistics.median(float(r[key]) for r in lines(name))

def bench(name):
    path = os.path.join(work, name)
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    # Names without the run's decorations: "JackDirectLoopback/iterations:300/real_time".
    def plain(name):
        return re.sub(r"/(iterations:\d+|real_time|min_time:[\d.]+)", "", name)
    return {plain(b["name"]): b for b in data.get("benchmarks", []) if not b.get("error_occurred")}

rows = []
def row(figure, value, baseline_name="", baseline=None, unit=""):
    def show(v):
        if v is None:
            return "n/a"
        if isinstance(v, str):
            return v
        return f"{v:,.1f} {unit}".strip() if v >= 10 else f"{v:.3g} {unit}".strip()
    ratio = ""
    if isinstance(value, (int, float)) and isinstance(baseline, (int, float)) and baseline > 0:
        ratio = f"{value / baseline:.2f}×"
    base = f"{baseline_name}: {show(baseline)}" if baseline_name else ""
    rows.append((figure, show(value), base, ratio))

# Start-up and memory.
row("start-up to exposed window, editor (median)", median("startup_editor.txt", "startup_ms"),
    "bare QDialog", median("startup_bare.txt", "startup_ms"), "ms")
row("resident memory after start, editor (median VmRSS)",
    median("startup_editor.txt", "rss_kb") / 1024, "bare QDialog",
    median("startup_bare.txt", "rss_kb") / 1024, "MiB")
row("start-up to exposed window, editor with 20 kept recordings of 3 MB (median)",
    median("startup_kept.txt", "startup_ms"), "no kept recordings",
    median("startup_editor.txt", "startup_ms"), "ms")
row("resident memory after start, editor with 20 kept recordings of 3 MB (median VmRSS)",
    median("startup_kept.txt", "rss_kb") / 1024, "no kept recordings",
    median("startup_editor.txt", "rss_kb") / 1024, "MiB")

# Idle CPU and clock jitter.
idle = lines("idle_editor.txt")[0]
noclock = lines("idle_noclock.txt")[0]
bare = lines("idle_bare.txt")[0]
row(f"CPU while idle, clock on at 130 bpm ({idle_seconds} s)", float(idle["cpu_ms_per_s"]),
    "bare QDialog idle", float(bare["cpu_ms_per_s"]), "ms CPU/s")
row(f"CPU while idle, clock off ({idle_seconds} s)", float(noclock["cpu_ms_per_s"]),
    "bare QDialog idle", float(bare["cpu_ms_per_s"]), "ms CPU/s")
ideal = float(idle["ideal_us"])
# The window's own clock timer, as it runs where a backend has no real-time lane.
row(f"clock tick interval without a lane, mean over {idle['ticks']} ticks",
    float(idle["mean_us"]), "ideal 60e6/(130·24)", ideal, "µs")
for q in ("p50", "p99", "max"):
    row(f"clock tick interval without a lane, {q}", float(idle[f"interval_{q}_us"]), "ideal",
        ideal, "µs")
for q in ("p50", "p99", "max"):
    row(f"clock tick deviation without a lane, {q}", float(idle[f"dev_{q}_us"]),
        "ideal period", ideal, "µs")

# Formatter beside snprintf: nanoseconds a call.
t = bench("throughput.json")
for case, fmt in (("ControllerLine", '"%3d %s"'), ("Hex", '"%02X"'), ("Decimal", '"%d"')):
    core = t.get(f"FormatCore_{case}")
    libc = t.get(f"FormatSnprintf_{case}")
    row(f"formatToBuffer {fmt}, time a call", core and core["real_time"], "snprintf",
        libc and libc["real_time"], "ns")

# Stream building and decoding per speed mode: MB/s, and µs per stream.
modes = {0: "fast", 1: "normal", 2: "safe"}
for kind, label in (("BuildStream", "buildStream (patch + encode)"),
                    ("StreamEncode", "stream encoder"), ("StreamDecode", "stream decoder")):
    for m, mname in modes.items():
        b = t.get(f"{kind}/{m}")
        if b is None:
            row(f"{label}, {mname}", None)
            continue
        us = b["real_time"] / 1000 if b.get("time_unit") == "ns" else b["real_time"]
        rate = b.get("bytes_per_second", 0) / 1e6
        rows.append((f"{label}, {mname} ({int(b['stream_bytes'])} bytes)",
                     f"{us:.1f} µs a stream, {rate:,.0f} MB/s", "", ""))

# MIDI latency on the virtual platform.
m = bench("midi.json")
def p(name, q):
    b = m.get(name)
    return b and b.get(f"{q}_us")
for name, label in (("VirtualInputToOutput", "virtual platform, same thread"),
                    ("VirtualInputFromAnotherThread", "virtual platform, input thread to UI thread")):
    for q in ("p50", "p99"):
        row(f"MIDI in→out, {label}, {q}", p(name, q), "", None, "µs")

# Over JACK, in frames at the peer (period jack_period): the clock idle and under 1,000
# controllers a second, notes through beside a direct connection, a fast upload.
lane = lines("lane.txt")
for u in lane:
    if u["case"] == "clock":
        under = "under 1,000 controllers/s" if u["load"] == "1" else "window idle"
        for q in ("p50", "p99", "max"):
            row(f"JACK clock at 130 BPM, {under}, tick deviation {q} ({u['ticks']} ticks, "
                f"{u['xruns']} late server cycles)", float(u[f"dev_{q}_us"]), "one frame",
                float(u["frame_us"]), "µs")
        for q in ("p50", "p99", "max"):
            row(f"JACK clock at 130 BPM, {under}, tick deviation {q} away from late cycles "
                f"({u['away_intervals']} intervals)", float(u[f"away_{q}_us"]), "one frame",
                float(u["frame_us"]), "µs")
        row(f"JACK clock at 130 BPM, {under}, mean interval", float(u["mean_us"]),
            "ideal 60e6/(130·24)", float(u["ideal_us"]), "µs")
    elif u["case"] == "through":
        for q in ("p50", "p99", "max"):
            row(f"JACK note through the editor, {q} ({u['editor_got']} of {u['sent']}, "
                f"{u['xruns']} late server cycles)", float(u[f"editor_{q}_us"]),
                "direct JACK connection", float(u[f"direct_{q}_us"]), "µs")
    elif u["case"] == "upload":
        row(f"JACK upload, fast ({u['bytes']} bytes, {u['pieces']} pieces): first piece to "
            f"last wire end; start to result {float(u['total_ms']) / 1000:.2f} s "
            f"({u['fixed_ms']} ms fixed waits), {u['result']}", float(u["measured_ms"]),
            "pacing bound (320 µs a byte)", float(u["bound_ms"]), "ms")

# Upload: the stream's time (first piece out to last piece done, simulated clock) against the
# pacing bound; the whole upload with its fixed waits in the figure's name.
for u in lines("upload.txt"):
    measured = u["measured_ms"]
    value = float(measured) if measured not in ("pending", "-1.0") else "measurement pending"
    row(f"upload, {u['mode']} ({u['bytes']} bytes, {u['pieces']} pieces; start to result "
        f"{float(u.get('total_ms', 0)) / 1000:.2f} s, {u.get('result', '?')})", value,
        f"pacing bound ({u['wire_ms']} ms wire + {u['pause_ms']} ms pauses)",
        float(u["bound_ms"]), "ms")

# Speech rules: loading many sets, and translating with rules built to be slow beside the
# shipped rules on the same amount of text (the slow ones end at the translator's work limit).
for u in lines("speech.txt"):
    if u["case"] == "load":
        row(f"speech rules, load {int(u['sets']):,} sets ({int(u['bytes']):,} bytes)",
            float(u["ms"]), "", None, "ms")
speech = [u for u in lines("speech.txt") if u["case"] == "translate"]
for u in speech:
    if u["rules"] != "slow":
        continue
    shipped = next((v for v in speech
                    if v["rules"] == "shipped" and v["text_bytes"] == u["text_bytes"]), None)
    row(f"translate {int(u['text_bytes']) // 1024} KiB with slow rules (ends: {u['end']})",
        float(u["ms"]), "shipped rules, same length", shipped and float(shipped["ms"]), "ms")

print("| figure | value | baseline | ratio |")
print("|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
