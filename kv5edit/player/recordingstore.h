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

    struct Stored
    {
        int number;
        std::vector<SongEvent> events;
    };

    // Every recording in the folder, by number. A file that cannot be read or is no recording
    // is left where it is and named in problems.
    [[nodiscard]] std::vector<Stored> loadAll(std::vector<std::string>& problems) const;
    // Writes the recording (creating the folder first); channel is the one its notes carry.
    [[nodiscard]] FileResult save(int number, std::span<const SongEvent> events, int channel) const;
    // A recording that is not there counts as removed.
    [[nodiscard]] FileResult remove(int number) const;

    [[nodiscard]] std::string pathOf(int number) const;
    // The number of a recording's file name; 0 for any other name.
    [[nodiscard]] static int numberOf(const std::string& fileName);

private:
    std::string mFolder;
};
