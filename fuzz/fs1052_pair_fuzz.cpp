// Two data links over a faulty channel. The input chooses the settings,
// the messages and the faults (a transmission lost, bytes changed, cut
// short or doubled); whatever happens, every message delivered must be one
// that was sent, byte for byte, and every message confirmed to the sender
// must have been delivered.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datalink/fs1052/fs1052_channel.h"

namespace {

struct Fault {
    char from;
    int transmission;
    int kind;  // 0 lost, 1 byte changed, 2 cut, 3 byte doubled
    int position;
    std::uint8_t value;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fs1052 pair: %s\n", what);
    std::abort();
}

}  // namespace

// Each input makes two links, whose frame slots and send buffers are
// large: the C library is told to keep that memory for the next input
// instead of giving it back and faulting it in again. (AddressSanitizer
// has an allocator of its own and takes no notice.)
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.trace = 0;
    const int bpf_choice[8] = {1, 2, 3, 5, 8, 32, 100, 1023};
    p.bytes_per_frame = bpf_choice[data[0] & 7];
    p.negotiation_mode = (data[0] >> 3) & 1;
    p.immediate_mode = (data[0] >> 4) & 1;
    p.start_mode = data[1] % 14;
    p.retries = 3 + (data[1] >> 4);
    const int messages = 1 + (data[2] & 1);
    const int length = 1 + ((data[3] | ((data[2] >> 2) << 8)) % 400);

    std::vector<Fault> faults;
    for (std::size_t i = 4; i + 4 < size && faults.size() < 32; i += 5) {
        faults.push_back({(data[i] & 1) ? 'B' : 'A', (data[i] >> 1) & 31, (data[i] >> 6) & 3,
                          data[i + 1] | (data[i + 2] << 8), data[i + 3]});
        if (data[i + 4] & 1) faults.back().position %= 16;  // the framing, most of the time
    }

    // Ticks where neither link has work are passed over; the herald's
    // random resend delay is drawn from a seed the input gives, so a run
    // can be repeated from its input.
    LinkPair pair(p, true);
    std::srand(data[1] | (data[3] << 8));
    pair.channel = [&](char from, int index, std::vector<std::uint8_t>& tx) {
        for (const Fault& f : faults) {
            if (f.from != from || f.transmission != index || tx.empty()) continue;
            const std::size_t at = static_cast<std::size_t>(f.position) % tx.size();
            switch (f.kind) {
                case 0: return false;
                case 1: tx[at] = f.value; break;
                case 2: tx.resize(at); break;
                case 3: tx.insert(tx.begin() + static_cast<long>(at), tx[at]); break;
            }
        }
        return true;
    };
    std::vector<std::vector<std::uint8_t>> sent;
    for (int m = 0; m < messages; ++m) {
        sent.push_back(pattern(length + m * 37, m + data[3]));
        pair.a.link.fs1052_queue_message(sent.back().data(), static_cast<int>(sent.back().size()), 0, 100 + m,
                                         false);
    }
    auto settled = [&] {
        return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) + LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED) >=
               messages;
    };
    pair.run_until(settled, 100000);
    pair.run(500);

    std::vector<bool> delivered(sent.size(), false);
    for (const auto& ind : pair.ind_b) {
        if (ind.type != FS_IND_MESSAGE_RECEIVED) continue;
        bool known = false;
        for (std::size_t m = 0; m < sent.size(); ++m)
            if (ind.data == sent[m]) {
                known = true;
                delivered[m] = true;
            }
        if (!known) fail("a message was delivered that was never sent");
    }
    for (const auto& ind : pair.ind_a) {
        if (ind.type != FS_IND_MESSAGE_CONFIRM) continue;
        const int m = ind.user_message_id - 100;
        if (m < 0 || m >= messages) fail("a confirmation for no message");
        if (!delivered[static_cast<std::size_t>(m)]) fail("a message was confirmed that was never delivered");
    }
    return 0;
}
