#pragma once
// The peer program of the JACK rig (an instrument with two inputs and a keyboard), run as a
// child process and spoken to over its stdin and stdout.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The peer program, spoken to over its stdin and stdout.
class PeerProcess
{
public:
    bool start(const char* path)
    {
        int toPeer[2];
        int fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) {
            return false;
        }
        mPid = fork();
        if (mPid == 0) {
            dup2(toPeer[0], STDIN_FILENO);
            dup2(fromPeer[1], STDOUT_FILENO);
            ::close(toPeer[1]);
            ::close(fromPeer[0]);
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        mIn = fdopen(toPeer[1], "w");
        mOut = fdopen(fromPeer[0], "r");
        return mPid > 0 && readLine() == "ready";
    }

    ~PeerProcess() { stop(); }

    // Ends the peer; its JACK ports are gone when this returns.
    void stop()
    {
        if (mIn != nullptr) {
            std::fputs("quit\n", mIn);
            std::fclose(mIn);
            mIn = nullptr;
        }
        if (mOut != nullptr) {
            std::fclose(mOut);
            mOut = nullptr;
        }
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
            mPid = -1;
        }
    }

    // Ends the peer at once, without a word to it (its server died under it).
    void kill()
    {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
        }
        stop();
    }

    std::string command(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), mIn);
        std::fflush(mIn);
        return readLine();
    }

    // What instrument port 1 or 2 received, one message a line, bytes in hex, no times.
    std::vector<std::string> received(int port)
    {
        std::fputs(("dump " + std::to_string(port) + "\n").c_str(), mIn);
        std::fflush(mIn);
        std::vector<std::string> messages;
        for (std::string line = readLine(); line != "end" && !line.empty(); line = readLine()) {
            messages.push_back(line.substr(line.find(' ') + 1));
        }
        return messages;
    }

    // The same as bytes.
    std::vector<std::vector<uint8_t>> receivedBytes(int port)
    {
        std::vector<std::vector<uint8_t>> messages;
        for (const std::string& line : received(port)) {
            std::istringstream words(line);
            std::vector<uint8_t> bytes;
            unsigned int byte = 0;
            while (words >> std::hex >> byte)
                bytes.push_back(static_cast<uint8_t>(byte));
            messages.push_back(std::move(bytes));
        }
        return messages;
    }

    // The same with the peer's arrival time of each message, in microseconds.
    std::vector<std::pair<long long, std::string>> receivedWithTimes(int port)
    {
        std::fputs(("dump " + std::to_string(port) + "\n").c_str(), mIn);
        std::fflush(mIn);
        std::vector<std::pair<long long, std::string>> messages;
        for (std::string line = readLine(); line != "end" && !line.empty(); line = readLine()) {
            const size_t blank = line.find(' ');
            messages.emplace_back(std::stoll(line.substr(0, blank)), line.substr(blank + 1));
        }
        return messages;
    }

    // A dump command's lines as (number, bytes in hex): "frames PORT", "sentlog", ...
    std::vector<std::pair<uint64_t, std::string>> numbered(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), mIn);
        std::fflush(mIn);
        std::vector<std::pair<uint64_t, std::string>> result;
        for (std::string text = readLine(); text != "end" && !text.empty(); text = readLine()) {
            const size_t blank = text.find(' ');
            result.emplace_back(std::stoull(text.substr(0, blank)),
                                blank == std::string::npos ? std::string() : text.substr(blank + 1));
        }
        return result;
    }
    // What instrument port 1 or 2 received, each message with the JACK frame it arrived at.
    std::vector<std::pair<uint64_t, std::string>> frames(int port)
    {
        return numbered("frames " + std::to_string(port));
    }
    // What the keyboard sent, each with the frame it went out at.
    std::vector<std::pair<uint64_t, std::string>> sentLog() { return numbered("sentlog"); }
    // Cycles the server reported late so far: a measurement across one is the machine's.
    uint64_t xruns() { return std::stoull(command("xruns")); }
    // Cycles the editor's own process callback did not run for (JackPlatform tells them):
    // the test hands them here, so that nearXrun covers every party on the wire.
    void addMissedCycles(const std::vector<uint64_t>& frames)
    {
        mEditorMissed.insert(mEditorMissed.end(), frames.begin(), frames.end());
    }
    // Whether a cycle that the editor or a client of the peer did not run for lies within
    // margin frames of frame: what crossed the wire then was at the mercy of the machine,
    // not of the editor.
    bool nearXrun(uint64_t frame, uint64_t margin)
    {
        const uint64_t now = xruns();
        if (mXrunsSeen != now) {
            mXrunFrames.clear();
            for (const auto& entry : numbered("xrunframes")) {
                mXrunFrames.push_back(entry.first);
            }
            mXrunsSeen = now;
        }
        for (const std::vector<uint64_t>* list : {&mXrunFrames, &mEditorMissed}) {
            for (uint64_t x : *list) {
                if (x + margin >= frame && x <= frame + margin) {
                    return true;
                }
            }
        }
        return false;
    }
    // The server's sample rate and period, in frames.
    std::pair<uint32_t, uint32_t> rate()
    {
        std::istringstream words(command("rate"));
        uint32_t rate = 0;
        uint32_t period = 0;
        words >> rate >> period;
        return {rate, period};
    }

    std::string readLine()
    {
        std::string line;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, mOut) != nullptr) {
            line += buffer;
            if (line.back() == '\n') {
                break;
            }
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        return line;
    }

private:
    std::vector<uint64_t> mXrunFrames;
    std::vector<uint64_t> mEditorMissed;
    uint64_t mXrunsSeen = ~uint64_t{0};
    pid_t mPid = -1;
    FILE* mIn = nullptr;
    FILE* mOut = nullptr;
};
