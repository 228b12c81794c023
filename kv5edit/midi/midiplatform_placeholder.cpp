// Replaced by the MIDI backends.
