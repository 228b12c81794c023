#!/usr/bin/env python3
"""Writes songscripts.cpp, the two test songs of the song list: "Bass" and "Theme".

Both are in A minor, 145 bars of 4/4 (one bar = one whole note), over the same chords:
an intro of four bars on Am, eight choruses of the 16-bar progression below, a coda of
seven bars ending on Am, and five bars of silence before both start again together.
The bass plays figures built on each bar's chord with a chromatic approach to the next
root; the theme, an octave up through its transpose, holds a quiet E over the intro and
then plays its melody, a legato variation and a break that leaves the bass alone.

Run it from this folder: python3 makesongscripts.py > songscripts.cpp
"""

BARS = 145
PROGRESSION = ["Am", "F", "C", "G", "Am", "F", "E", "E", "Am", "F", "C", "G", "Dm", "E", "Am", "Am"]
CODA = ["F", "G", "Am", "Dm", "E", "E", "Am"]
CHORDS = ["Am"] * 5 + PROGRESSION * 8 + CODA + [""] * 5

# Root, third and fifth of each chord in the bass register (code 29 is F1).
CHORD_TONES = {"Am": (33, 36, 40), "F": (29, 33, 36), "C": (36, 40, 43), "G": (31, 35, 38),
               "E": (40, 44, 47), "Dm": (38, 41, 45)}

# Bass figures: r, t, f the chord's root, third and fifth; o, T, F, O one and two octaves up;
# a a semitone next to the following bar's root; R a rest. The digit is the length divisor.
BASS_FIGURES = {
    "fig": "r4 o8 f8 r4 o8 f8",
    "figw": "r4 o8 f8 r8 t8 f8 o8",
    "figa": "r4 o8 f8 r4 o8 a8",
    "figr": "r4 o8 f8 r4 R8 f8",
    "drive": "r8 r8 o8 r8 f8 r8 o8 a8",
    "walk": "r8 t8 f8 o8 f8 t8 r8 a8",
    "climb": "r8 f8 o8 T8 F8 O8 F8 o8",
    "sync": "r4 R8 r8 o8 R8 f8 a8",
    "sync1": "r4 R8 r8 o8 f8 o8 a8",
    "sparse": "r4 R4 f4 R4",
    "sparse2": "r4 R8 r8 f4 R8 a8",
    "whole": "r1",
    "rest": "R1",
}


def cycle(names, bars=16):
    return [names[i % len(names)] for i in range(bars)]


BASS_CHORUSES = [
    cycle(["fig", "figw", "figr", "figa"]),
    cycle(["drive", "figa", "figw", "fig"]),
    cycle(["sparse", "sparse2"]),
    ["walk", "climb", "figw", "climb", "walk", "climb", "figw", "drive"] + cycle(["sync", "sparse2"], 8),
    cycle(["fig", "figr", "fig", "figa"]),
    cycle(["sync", "sparse"]),
    cycle(["figw", "figa", "figr", "fig"]),
    cycle(["figr", "fig", "fig", "figa"]),
]
BASS_PLAN = (["rest", "fig", "figw", "fig", "figw"] + sum(BASS_CHORUSES, [])
             + ["figw", "figa", "climb", "sync1", "figw", "figa", "whole"] + ["rest"] * 5)

# Theme bars as code/divisor; code 0 is a rest. The codes sound an octave higher.
MELODY = [
    "57/8 0/8 52/8 0/8 48/8 0/8 52/8 0/8", "45/4 0/4 48/8 0/8 53/8 0/8",
    "55/8 0/8 52/8 0/8 48/4 52/8 55/8", "59/4 0/4 55/8 0/8 50/8 0/8",
    "57/8 0/8 60/8 0/8 64/4 0/4", "65/8 0/8 64/8 0/8 60/8 0/8 57/8 0/8",
    "56/4 0/4 59/8 0/8 62/8 0/8", "64/2 0/4 59/8 0/8",
    "57/8 0/8 52/8 0/8 48/8 0/8 52/8 0/8", "45/4 0/4 48/8 0/8 53/8 0/8",
    "60/8 0/8 64/8 0/8 67/8 0/8 64/8 0/8", "62/4 0/4 59/8 0/8 55/8 0/8",
    "62/8 0/8 65/8 0/8 69/8 0/8 65/8 0/8", "68/4 0/4 64/8 0/8 59/8 0/8",
    "69/2 0/4 64/8 0/8", "57/4 0/4 57/8 0/8 55/8 0/8",
]
MELODY_HIGH = [
    "57/8 0/8 60/8 0/8 64/8 0/8 60/8 0/8", "65/4 0/4 64/8 0/8 60/8 0/8",
    "67/8 0/8 64/8 0/8 60/8 0/8 64/8 0/8", "71/4 0/4 67/8 0/8 62/8 0/8",
    "69/8 0/8 64/8 0/8 60/4 0/4", "65/8 0/8 60/8 0/8 57/8 0/8 60/8 0/8",
    "68/4 0/4 71/8 0/8 68/8 0/8", "64/2 0/4 62/8 0/8",
] + MELODY[8:12] + ["65/8 0/8 69/8 0/8 65/4 62/8 0/8"] + MELODY[13:]
LEGATO = [
    "64/2 60/4 57/4", "60/2 0/4 57/4", "64/2 67/4 64/4", "62/2 0/2",
    "60/2 64/4 69/4", "69/2 65/4 60/4", "68/4 0/4 64/4 59/4", "64/2 0/2",
    "64/2 60/4 57/4", "57/2 60/4 65/4", "67/2 64/4 60/4", "59/4 0/4 62/4 67/4",
    "65/2 62/4 57/4", "56/2 59/4 64/4", "57/2 0/2", "0/2 57/8 0/8 55/8 0/8",
]
BREAK = ["0/1"] * 8
THEME_CODA = [
    "65/4 0/4 64/8 0/8 60/8 0/8", "62/4 0/4 59/8 0/8 55/8 0/8", "57/8 0/8 60/8 0/8 64/4 0/4",
    "65/4 0/4 62/8 0/8 57/8 0/8", "56/2 59/4 62/4", "64/2 68/4 71/4", "69/1",
]
THEME_CHORUSES = [MELODY, MELODY_HIGH, LEGATO, BREAK + MELODY[8:], MELODY_HIGH, LEGATO, MELODY, MELODY_HIGH]
THEME_INTRO = ["64/1"] * 4 + ["64/2 57/8 0/8 55/8 0/8"]
THEME_PLAN = THEME_INTRO + sum(THEME_CHORUSES, []) + THEME_CODA + ["0/1"] * 5

# Velocity changes of the theme, before the notes of the given bar and entry.
THEME_VELOCITIES = {(0, 0): 20, (4, 0): 50, (4, 1): 70}


def bass_bar(figure, chord, next_chord):
    root, third, fifth = CHORD_TONES[chord]
    next_root = CHORD_TONES[next_chord][0]
    tones = {"r": root, "t": third, "f": fifth, "o": root + 12, "T": third + 12, "F": fifth + 12,
             "O": root + 24, "a": next_root + 1 if next_root == 29 else next_root - 1}
    bar = []
    for token in BASS_FIGURES[figure].split():
        bar.append((0 if token[0] == "R" else tones[token[0]], int(token[1:])))
    return bar


def theme_bar(text):
    return [tuple(int(x) for x in token.split("/")) for token in text.split()]


def bass_bars():
    bars = []
    for i, figure in enumerate(BASS_PLAN):
        chord = CHORDS[i] or "Am"
        next_chord = CHORDS[i + 1] if i + 1 < BARS and CHORDS[i + 1] else "Am"
        bars.append(bass_bar(figure, chord, next_chord))
    return bars


def check(bars, events, rests, lowest, highest, lengths):
    assert len(bars) == BARS
    assert all(sum(8 // d for _, d in bar) == 8 for bar in bars)
    flat = [e for bar in bars for e in bar]
    notes = [c for c, _ in flat if c > 0]
    assert len(flat) == events, len(flat)
    assert len(flat) - len(notes) == rests, len(flat) - len(notes)
    assert (min(notes), max(notes)) == (lowest, highest), (min(notes), max(notes))
    assert sorted({d for _, d in flat}) == lengths


def sounding(bars, transpose):
    spans, start = [], 0
    for bar in bars:
        for code, divisor in bar:
            if code > 0:
                spans.append((start, start + 8 // divisor, code + transpose))
            start += 8 // divisor
    return spans


def emit_entries(name, bars, prefix, velocities):
    lines = [f"constexpr SongScriptEntry {name}[] = {{"]
    lines += [f"    {entry}," for entry in prefix]
    for i, bar in enumerate(bars):
        cells = []
        for j, (code, divisor) in enumerate(bar):
            if (i, j) in velocities:
                cells.append(f"{{kScriptVelocity, {velocities[(i, j)]}, 0}}")
            cells.append(f"{{{code}, {divisor}, 0}}")
        lines.append(f"    {', '.join(cells)}, // {i} {CHORDS[i] or '-'}")
    lines.append("    {kScriptEnd, -1, 0},")
    lines.append("};")
    return lines


def main():
    bass = bass_bars()
    theme = [theme_bar(text) for text in THEME_PLAN]
    check(bass, 856, 103, 29, 57, [1, 4, 8])
    check(theme, 718, 324, 45, 71, [1, 2, 4, 8])
    # The one pitch both voices can reach, A3, must not sound in both at once: the second
    # note-on would be dropped and the first note-off would end both.
    for b in sounding(bass, 0):
        for t in sounding(theme, 12):
            assert not (b[2] == t[2] and b[0] < t[1] and t[0] < b[1]), (b, t)

    out = [
        "// Generated by makesongscripts.py: edit the generator, not this file.",
        "// One line per bar of 4/4 with its number and chord; the theme's codes sound an octave up.",
        '#include "player/songscript.h"',
        "",
        "namespace {",
        "",
        "// clang-format off",
    ]
    out += emit_entries("kBass", bass, ["{kScriptVelocity, 100, 0}"], {})
    out.append("")
    out += emit_entries("kTheme", theme, ["{kScriptTranspose, 12, 0}"], THEME_VELOCITIES)
    out += [
        "// clang-format on",
        "",
        "} // namespace",
        "",
        "const SongScript& bassScript()",
        "{",
        '    static const SongScript script{"Bass", kBass};',
        "    return script;",
        "}",
        "",
        "const SongScript& themeScript()",
        "{",
        '    static const SongScript script{"Theme", kTheme};',
        "    return script;",
        "}",
    ]
    print("\n".join(out))


if __name__ == "__main__":
    main()
