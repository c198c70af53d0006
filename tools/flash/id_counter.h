// --id-from FILE: the next board's ID as a decimal number in a file that several runs, in one
// gang or at several stations, share. Each take reads it and writes the next one back under
// the file's lock, so no two boards get one ID; an ID that went to no board is given back
// when no one has taken one since.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace teldo::flash {

constexpr int kMaxId = 255;  // the information block keeps one byte

class IdCounter {
public:
    explicit IdCounter(std::string path) : path_(std::move(path)) {}

    // The ID the next take would give, for the check before any port opens.
    bool peek(int& id, std::string& error);
    // Takes the file's ID and writes back the next one; false with the reason (a file that
    // cannot be read or written, no number, an ID beyond 255).
    bool take(int& id, std::string& error);
    // The board that took id got nothing: the file goes back to id if it still says id + 1.
    void giveBack(int id);

private:
    // change(text) is the new text, or nothing to leave the file as it is; all of it under
    // the file's lock. false with the system's reason.
    bool update(const std::function<std::optional<std::string>(const std::string&)>& change,
                std::string& error);

    std::string path_;
    std::mutex mutex_;  // the runs of one gang (each update opens the file on its own)
};

// The decimal number of a counter file's text (blanks and a line end around it allowed);
// -1 when it is none.
int parseIdText(const std::string& text);

}  // namespace teldo::flash
