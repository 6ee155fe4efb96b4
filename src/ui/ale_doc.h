// The document: the event log text and the message text of the two panes.
//
// The texts themselves are kept by the console (con_print puts lines in
// front of the log text, con_message appends to the message text), under
// the console lock; the document gives them their file form and hands them
// to the daily logs when it goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The framework's archive string: a length prefix (1 byte below 255; 0xFF
// and 16 bits below 0xFFFE; else 0xFF, 0xFFFF and 32 bits; little-endian)
// and the characters, one byte each.
std::vector<std::uint8_t> archive_write_string(const std::string& text);

// Reads one archive string from the start of the bytes, also the 16-bit
// character form (0xFF, 0xFFFE, then a second prefix counting characters of
// two bytes, turned into 8-bit text; a character above 0xFF becomes "?").
// Every length is checked against the bytes left before anything is
// allocated. Returns false with a reason in *error.
bool archive_read_string(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error);

class CALEDoc {
public:
    CALEDoc() = default;
    // Hands the log text to the ".ow" daily log and the message text to the
    // ".da" daily log (each when not empty), then empties both.
    ~CALEDoc();
    CALEDoc(const CALEDoc&) = delete;
    CALEDoc& operator=(const CALEDoc&) = delete;

    // File New (and start-up): the current texts go to the daily logs
    // first, then both panes are empty.
    bool OnNewDocument();
    // File Open: reads the whole file and checks it before anything
    // changes; on success the current texts go to the daily logs and the
    // log text becomes the file's string. On failure the document is kept
    // and *error says why.
    bool OnOpenDocument(const std::string& path, std::string* error);
    // File Save: the log text alone, as one archive string.
    bool OnSaveDocument(const std::string& path, std::string* error);

    // Loading half of Serialize: replaces the log text.
    void SetLogText(const std::string& text);

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
