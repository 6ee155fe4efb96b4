// Catches the words the composer sends, tags included (the symbol queue
// drops the tags), and lays a small station out in the database.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/send/ale_compose.h"
#include "ale_test_settings.h"
#include "core/db.h"

inline std::vector<AleWord>& captured_words() {
    static std::vector<AleWord> words;
    return words;
}

struct WordCapture {
    WordCapture() {
        captured_words().clear();
        ale_set_word_sender([](AleWord w) { captured_words().push_back(w); });
    }
    ~WordCapture() { ale_set_word_sender(nullptr); }
    std::vector<AleWord>& words() { return captured_words(); }
};

// A word as the test tables write it: preamble, three characters, tag.
struct W {
    int pre;
    const char* chars;
    int tag;
};
inline AleWord make(const W& w) {
    return ale_word_with_tag(ale_make_word(w.pre, w.chars[0], w.chars[1], w.chars[2]), w.tag);
}
inline std::vector<AleWord> make_all(const std::vector<W>& ws) {
    std::vector<AleWord> out;
    out.reserve(ws.size());
    for (const auto& w : ws) out.push_back(make(w));
    return out;
}

// Channels 1..n in use in scan group 0, the current channel `current`.
inline void lay_out_channels(int n, int current = 1) {
    db_clear_channels();
    db_set_scan_group(0);
    for (int c = 1; c <= n; ++c) {
        ChannelRecord r{};
        r.number = static_cast<std::uint8_t>(c);
        r.groups = 1;
        r.permission = kPermTxRx;
        r.rx_freq = r.tx_freq = 5000000 + c * 1000;
        db_put_channel(&r, c);
    }
    db_select_channel(current);
}

inline OtherAddressRecord* add_station(const char* name) {
    OtherAddressRecord r{};
    std::strncpy(r.name, name, sizeof r.name - 1);
    return db_add_other(&r);
}
