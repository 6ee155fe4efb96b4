#include "ui/ale_doc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/con.h"

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Reads the little-endian value of n bytes at *at; false when they are not there.
bool get_le(const std::vector<std::uint8_t>& in, std::size_t* at, int n, std::uint32_t* v) {
    if (in.size() - *at < static_cast<std::size_t>(n)) return false;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= static_cast<std::uint32_t>(in[*at + static_cast<std::size_t>(i)]) << (8 * i);
    *at += static_cast<std::size_t>(n);
    *v = value;
    return true;
}

// One length prefix. *wide is set when it announces 16-bit characters.
bool read_prefix(const std::vector<std::uint8_t>& in, std::size_t* at, std::uint32_t* length, bool* wide,
                 std::string* error) {
    std::uint32_t v = 0;
    *wide = false;
    if (!get_le(in, at, 1, &v)) {
        *error = "the file ends before the text's length";
        return false;
    }
    if (v < 0xFF) {
        *length = v;
        return true;
    }
    if (!get_le(in, at, 2, &v)) {
        *error = "the file ends inside the text's length";
        return false;
    }
    if (v == 0xFFFE) {
        *wide = true;
        return true;
    }
    if (v < 0xFFFF) {
        *length = v;
        return true;
    }
    if (!get_le(in, at, 4, &v)) {
        *error = "the file ends inside the text's length";
        return false;
    }
    *length = v;
    return true;
}

// Puts a text in front of the (empty) log text as it stands, in pieces that
// con_print takes whole; the last piece goes in first.
void put_log_text(const std::string& text) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += kConMaxText) pieces.push_back(text.substr(at, kConMaxText));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) con_print("%s", it->c_str());
}

}  // namespace

std::vector<std::uint8_t> archive_write_string(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::size_t n = text.size();
    if (n < 0xFF) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
        out.push_back(0xFF);
        put_u16(out, static_cast<std::uint32_t>(n));
    } else {
        out.push_back(0xFF);
        put_u16(out, 0xFFFF);
        put_u32(out, static_cast<std::uint32_t>(n));
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

bool archive_read_string(const std::vector<std::uint8_t>& bytes, std::string* text, std::string* error) {
    std::size_t at = 0;
    std::uint32_t length = 0;
    bool wide = false;
    if (!read_prefix(bytes, &at, &length, &wide, error)) return false;
    if (wide) {
        bool wide_again = false;
        if (!read_prefix(bytes, &at, &length, &wide_again, error)) return false;
        if (wide_again) {
            *error = "the text's length is not valid";
            return false;
        }
        if ((bytes.size() - at) / 2 < length) {
            *error = "the text is longer than the file";
            return false;
        }
        std::string out;
        out.reserve(length);
        for (std::uint32_t i = 0; i < length; ++i) {
            unsigned c = bytes[at] | (static_cast<unsigned>(bytes[at + 1]) << 8);
            at += 2;
            out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
        }
        *text = std::move(out);
        return true;
    }
    if (bytes.size() - at < length) {
        *error = "the text is longer than the file";
        return false;
    }
    text->assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    return true;
}

CALEDoc::~CALEDoc() {
    // con_clear_screen writes each text only when it is not empty and
    // leaves both empty.
    con_clear_screen();
}

bool CALEDoc::OnNewDocument() {
    con_clear_screen();
    path_.clear();
    return true;
}

void CALEDoc::SetLogText(const std::string& text) {
    con_clear_screen();
    put_log_text(text);
}

bool CALEDoc::OnOpenDocument(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    std::string text;
    std::string why;
    if (!archive_read_string(bytes, &text, &why)) {
        *error = path + " is not a log document: " + why;
        return false;
    }
    SetLogText(text);
    path_ = path;
    return true;
}

bool CALEDoc::OnSaveDocument(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> bytes = archive_write_string(con_log_text());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + path;
        return false;
    }
    path_ = path;
    return true;
}
