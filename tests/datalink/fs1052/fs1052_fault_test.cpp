// Single faults on the air between two links: whatever one damaged byte
// does to the framing, a message is delivered only as it was sent and the
// sender is told it arrived only when it did.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs1052_channel.h"

namespace {

constexpr long kSecond = 100;  // ticks

struct Fault {
    char from;           // the station whose transmission is damaged
    int transmission;    // its index among that station's transmissions
    int position;        // byte within the transmission (past its end: none)
    std::uint8_t value;  // the byte it becomes
};

struct Outcome {
    bool confirmed = false;
    bool delivered_intact = false;
    int delivered = 0;
    std::string problem;  // empty when nothing wrong happened
};

Outcome run_one(int bytes_per_frame, int message_size, const Fault& fault) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.negotiation_mode = 1;
    p.bytes_per_frame = bytes_per_frame;
    p.trace = 0;
    LinkPair pair(p);
    pair.channel = [&](char from, int index, std::vector<std::uint8_t>& tx) {
        if (from == fault.from && index == fault.transmission && fault.position < static_cast<int>(tx.size()))
            tx[fault.position] = fault.value;
        return true;
    };
    const auto msg = pattern(message_size, 3);
    pair.a.link.fs1052_queue_message(msg.data(), message_size, 0, 5, false);
    pair.run_until(
        [&] {
            return LinkPair::first(pair.ind_a, FS_IND_MESSAGE_CONFIRM) ||
                   LinkPair::first(pair.ind_a, FS_IND_MESSAGE_FAILED);
        },
        3600 * kSecond);
    pair.run(5 * kSecond);

    Outcome out;
    out.confirmed = LinkPair::first(pair.ind_a, FS_IND_MESSAGE_CONFIRM) != nullptr;
    for (const auto& i : pair.ind_b) {
        if (i.type != FS_IND_MESSAGE_RECEIVED) continue;
        ++out.delivered;
        if (i.data == msg) {
            out.delivered_intact = true;
        } else {
            std::size_t at = 0;
            while (at < i.data.size() && at < msg.size() && i.data[at] == msg[at]) ++at;
            char line[120];
            std::snprintf(line, sizeof line, "delivered %zu bytes differing at %zu (%02X, sent %02X)", i.data.size(),
                          at, at < i.data.size() ? i.data[at] : 0, at < msg.size() ? msg[at] : 0);
            out.problem = line;
        }
    }
    if (out.problem.empty() && out.confirmed && !out.delivered_intact) out.problem = "confirmed, never delivered";
    if (out.problem.empty() && out.delivered > 1) out.problem = "delivered twice";
    return out;
}

TEST(Fs1052Fault, DamagedFirstSyncByteNeverDeliversNorConfirmsACorruptedMessage) {
    // One byte per frame, one 334-byte message; the first sync byte of the
    // sender's sixth transmission is hit. The parser then starts one byte
    // late and the modem's flush zeros make a frame whose CRC is 0.
    const Outcome o = run_one(1, 334, {'A', 5, 0, 0x55});
    EXPECT_EQ(o.problem, "");
    EXPECT_TRUE(o.confirmed);
    EXPECT_TRUE(o.delivered_intact);
}

TEST(Fs1052Fault, AllZeroDataFrameIsNotTaken) {
    // Zeros pass the CRC (preset 0, no inversion) but carry frame type 0
    // and sequence number 0.
    CapturedLink reader;
    reader.link.fs1052_set_debug(true);
    reader.link.rx_series_mut().bytes_per_frame = 1;
    reader.link.rx_series_mut().frames = 2;
    reader.link.set_series_invited(true);  // as after its own HERALD ACK
    std::vector<std::uint8_t> bytes = {0x5C, 0x5C, 0x5C, 0x01, 0x02, 0, 0, 0, 0xEF};
    bytes.resize(13);  // room for the CRC of the 6 frame bytes
    fs1052_append_crc32(bytes.data() + 3, 6);
    bytes.push_back(0x5C);
    bytes.push_back(0x5C);
    bytes.resize(bytes.size() + 10, 0);  // a "frame" of zeros
    reader.feed(bytes);
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), 1);  // the first frame only
    EXPECT_EQ(reader.count("DSM STATE 0 EVENT 18\n"), 1);
}

TEST(Fs1052Fault, DataFrameFieldsTheFormatFixesAreChecked) {
    // A frame with a good CRC is still refused when a fixed field is wrong.
    struct Case {
        const char* what;
        std::uint8_t header, sequence, offset_high;
        bool taken;
    } cases[] = {
        {"good frame", 0x01, 2, 0x00, true},
        {"frame type 00", 0x00, 2, 0x00, false},
        {"frame type 11 after a gap", 0x03, 2, 0x00, false},
        {"frame type 10", 0x02, 2, 0x00, false},
        {"sequence number 0", 0x01, 0, 0x00, false},
        {"sequence number above the series", 0x01, 4, 0x00, false},
        {"reserved A set", 0x81, 2, 0x00, false},
        {"reserved B set", 0x01, 2, 0x20, false},
    };
    for (const Case& c : cases) {
        CapturedLink reader;
        reader.link.fs1052_set_debug(true);
        reader.link.rx_series_mut().bytes_per_frame = 4;
        reader.link.rx_series_mut().frames = 3;
        reader.link.set_series_invited(true);  // as after its own HERALD ACK
        // A good first frame, then the frame under test in the gap position.
        std::vector<std::uint8_t> bytes = {0x5C, 0x5C, 0x5C, 0x01, 3, 0, 0, 0, 1, 2, 3, 4};
        bytes.resize(16);
        fs1052_append_crc32(bytes.data() + 3, 9);
        std::vector<std::uint8_t> f = {c.header, c.sequence, 4, 0, c.offset_high, 9, 9, 9, 9};
        f.resize(13);
        fs1052_append_crc32(f.data(), 9);
        bytes.push_back(0x5C);
        bytes.push_back(0x5C);
        bytes.insert(bytes.end(), f.begin(), f.end());
        reader.feed(bytes);
        EXPECT_EQ(reader.count("DSM STATE 0 EVENT 17\n"), c.taken ? 2 : 1) << c.what;
    }
}

TEST(Fs1052Fault, EverySingleByteFaultInTheFramingIsHarmless) {
    // Each case damages one byte of the sync, header or first fields of one
    // transmission of either station, at small frame sizes where the
    // framing is most of what is sent.
    const std::uint8_t values[] = {0x00, 0x55, 0x5C, 0xFF, 0x01, 0x03};
    int cases = 0, confirmed = 0;
    std::vector<std::string> failures;
    for (int bpf : {1, 2, 5}) {
        for (char from : {'A', 'B'}) {
            for (int t = 0; t < 8; ++t) {
                for (int pos = 0; pos < 6; ++pos) {
                    for (std::uint8_t v : values) {
                        const Outcome o = run_one(bpf, 334, {from, t, pos, v});
                        ++cases;
                        confirmed += o.confirmed;
                        if (!o.problem.empty()) {
                            char line[200];
                            std::snprintf(line, sizeof line, "bpf %d %c tx %d byte %d := %02X: %s", bpf, from, t, pos,
                                          v, o.problem.c_str());
                            failures.emplace_back(line);
                        }
                    }
                }
            }
        }
    }
    std::string all;
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) all += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " cases:\n" << all;
    // Most single faults are recovered by the ARQ.
    EXPECT_GT(confirmed, cases * 9 / 10);
}

}  // namespace
