// Receive fixture of the data-message tests: the station KLM hears frames
// from XYZ, either as records fed to the frame parser or through the whole
// word layer (composed words and coded slots played from the transmit
// symbol queue into the word receiver).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/con.h"
#include "core/queue.h"
#include "fake_demod.h"
#include "frame_fixture.h"

// A piece as the queueing functions make it (freed by the fixture).
inline AleTxItem* make_piece(std::int32_t type, std::int32_t flags, const void* data, int length) {
    void* block = std::calloc(1, sizeof(DataMsgRecord) + static_cast<std::size_t>(length));
    auto* r = static_cast<DataMsgRecord*>(block);
    r->item.type = type;
    std::strcpy(r->destination, "KLM");
    r->flags = flags;
    r->length = length;
    if (length > 0) std::memcpy(r + 1, data, static_cast<std::size_t>(length));
    return &r->item;
}

class DataRxFixture : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        add_own("KLM");
        add_other("XYZ");
        demod.attach();
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
        ale_tx_init();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
        data_rx_reset();
        dtm_rx_init();
        dbm_rx_init();
    }
    void TearDown() override {
        for (AleTxItem* p : pieces) ale_item_free(p);
        ale_flush_tx_queues();
        ale_rx_attach_demodulator(nullptr);
        FrameFixture::TearDown();
    }

    AleTxItem* piece(std::int32_t type, std::int32_t flags, const void* data, int length) {
        pieces.push_back(make_piece(type, flags, data, length));
        return pieces.back();
    }

    // ---- Record level ----
    // A received word with its vote errors (a damaged one carries many).
    static void feed_word(AleWord w, int votes = 0) {
        RxWordRecord r{};
        r.word = w & kAleWordMask;
        r.vote_errors = votes;
        r.signal_quality = 10.0;
        ale_on_word(r);
    }
    static void feed_slot(const std::uint8_t* bits) {
        RxWordRecord r{};
        r.poor = 1;
        std::memcpy(r.raw_bits, bits, kCodedBitsPerWord);
        ale_on_word(r);
    }
    void frame_start() {
        begin();
        for (int i = 0; i < 2; ++i) feed_word(ale_make_word(PRE_TO, 'K', 'L', 'M'));
    }
    void frame_end() {
        for (int i = 0; i < 2; ++i) feed_word(ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
        end_frame();
    }
    // The words of a DTM piece as the sender builds them behind a TO section.
    static std::vector<AleWord> dtm_words(const AleTxItem* item) {
        AleWord words[kAleFrameWords];
        ale_crc_reset();
        const int n = ale_build_item(item, words, kAleFrameWords);
        return {words, words + n};
    }

    // ---- Word layer ----
    void pump() {
        for (const auto& ev : drain_ring())
            if (ev.id == EV_ALE_WORD) ale_on_word(ev.record);
    }
    void noise(int words) {
        for (int w = 0; w < words; ++w) {
            for (int i = 0; i < kSymbolsPerWord; ++i) demod.tribit(static_cast<int>(rng() & 7), kOffset);
            pump();
        }
    }
    // Sends one in-link frame of the items to KLM from XYZ, plays it into
    // the receiver and lets the frame end.
    void air_frame(std::initializer_list<const AleTxItem*> items) {
        const char* to[] = {"KLM"};
        ale_crc_reset();
        ale_compose_to_section(1, to);
        for (const AleTxItem* item : items) {
            AleWord words[kAleFrameWords];
            const int n = ale_build_item(item, words, kAleFrameWords);
            ale_send_words(words, n);
        }
        ale_compose_tis("XYZ");
        std::vector<std::uint8_t> tones;
        for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol())
            if (s < 8) tones.push_back(static_cast<std::uint8_t>(s));
        ASSERT_EQ(tones.size() % kSymbolsPerWord, 0u);
        for (std::size_t i = 0; i < tones.size(); i += kSymbolsPerWord) {
            for (std::size_t j = 0; j < kSymbolsPerWord; ++j) demod.tribit(tones[i + j], kOffset);
            pump();
        }
        noise(2);
    }

    // The acknowledgement items waiting in the response queue, as values
    // (type · 0x10000 + A, B and NAK bits), oldest first.
    static std::vector<int> acks() {
        std::vector<int> out;
        RingQueue* q = ale_tx_response_queue();
        for (int i = 0; i < queue_count(q); ++i) {
            auto* item = static_cast<AleTxItem*>(queue_peek_at(q, i));
            out.push_back(item->type * 0x10000 + ale_item_int(item, 0));
        }
        return out;
    }
    static int count_containing(const std::vector<std::string>& lines, const std::string& s) {
        int n = 0;
        for (const auto& l : lines) n += l.find(s) != std::string::npos;
        return n;
    }

    static constexpr int kOffset = 16;
    FakeDemod demod;
    std::mt19937 rng{11};
    std::vector<AleTxItem*> pieces;
};
