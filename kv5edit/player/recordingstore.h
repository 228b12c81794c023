#pragma once
// Keeps the recordings of the song list in a folder of their own, one Standard MIDI File each
// ("recording-<n>.mid" for "Recording #n"), so that they are there again at the next start
// until the user deletes them.
#include "common/fileio.h"
#include "player/song.h"

#include <span>
#include <string>
#include <vector>

class RecordingStore
{
public:
    explicit RecordingStore(std::string folder) : mFolder(std::move(folder)) {}

    // The numbers of the recordings in the folder, in order, by their file names alone:
    // nothing is read, so that many large recordings cost the start nothing.
    [[nodiscard]] std::vector<int> list() const;
    // Reads a recording when it is wanted: its events, end marker included, or why it cannot
    // be played (a file that is no recording is left where it is).
    [[nodiscard]] FileResult load(int number, std::vector<SongEvent>& events) const;
    // Writes the recording (creating the folder first); channel is the one its notes carry.
    [[nodiscard]] FileResult save(int number, std::span<const SongEvent> events, int channel) const;
    // A recording that is not there counts as removed; its name goes with it.
    [[nodiscard]] FileResult remove(int number) const;

    // The name a recording is listed by when it is not "Recording #n" (an imported file keeps
    // its file's name): a small text file beside the recording, read at the start with the
    // list. An empty name takes the file away.
    [[nodiscard]] FileResult saveName(int number, const std::string& name) const;
    // The kept name, or empty where there is none (or it cannot be read).
    [[nodiscard]] std::string nameOf(int number) const;

    [[nodiscard]] std::string pathOf(int number) const;
    [[nodiscard]] std::string namePathOf(int number) const;
    // The number of a recording's file name; 0 for any other name.
    [[nodiscard]] static int numberOf(const std::string& fileName);

private:
    std::string mFolder;
};
