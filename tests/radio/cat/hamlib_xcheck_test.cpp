// The station's command bytes and serial lines against Hamlib's rigctl, an independent
// implementation of the same radios' protocols. For every model both know,
// the same operations (tune 7,000,000 Hz and 14,070,500 Hz, mode USB, PTT
// on and off) are done by the station (on its CAT port) and by rigctl (on
// a pseudo-terminal, a small fake radio answering at the other end). The
// table below holds, per model and operation, the frame each side sends;
// where they differ the row gives the reason. Any other difference fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/yaesu.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

// What the fake radio answers.
enum class Proto {
    kSilent,       // answers nothing (five-byte Yaesu sets, most receivers)
    kCiv,          // echoes each frame, then FB (or the frequency/mode asked for)
    kKenwood,      // answers ID, IF, MD, FA, PS and AI reads
    kFt767,        // echoes each block; after the acknowledgement, the 86-byte status
    kYaesuStatus,  // answers each five-byte block with a status block (32 bytes)
    kLineReply,    // answers each CR-ended line with the peer's reply text
};

enum Op { kF7, kF14, kUsb, kPttOn, kPttOff, kOps };
const char* const kOpName[kOps] = {"F 7000000", "F 14070500", "M USB", "T 1", "T 0"};
const char* const kRigctl[kOps] = {"F 7000000", "F 14070500", "M USB 0", "T 1", "T 0"};

struct Peer {
    const char* name;
    int station_model;
    int hamlib_model;
    Proto proto;
    const char* id_reply;  // kKenwood: answer to ID; kLineReply: answer to every line
};

// The frame each side sends for one operation (hex, blank between bytes).
// hamlib null: rigctl sends the same frame; hamlib "": rigctl sends no such
// frame. station "": the station sends nothing for the operation. Where
// rigctl's frame is not the station's, the reason says why the difference
// stays.
struct Row {
    const char* name;
    Op op;
    const char* station;
    const char* hamlib;
    const char* reason;
};

const Peer kPeers[] = {
    {"IC-78", 4, 3045, Proto::kCiv, nullptr},
    {"IC-703", 5, 3055, Proto::kCiv, nullptr},
    {"IC-706", 6, 3009, Proto::kCiv, nullptr},
    {"IC-706MkII", 7, 3010, Proto::kCiv, nullptr},
    {"IC-706MkIIG", 8, 3011, Proto::kCiv, nullptr},
    {"IC-707", 9, 3012, Proto::kCiv, nullptr},
    {"IC-718", 10, 3013, Proto::kCiv, nullptr},
    {"IC-725", 11, 3014, Proto::kCiv, nullptr},
    {"IC-726", 12, 3015, Proto::kCiv, nullptr},
    {"IC-728", 13, 3016, Proto::kCiv, nullptr},
    {"IC-729", 14, 3017, Proto::kCiv, nullptr},
    {"IC-735", 15, 3019, Proto::kCiv, nullptr},
    {"IC-736", 16, 3020, Proto::kCiv, nullptr},
    {"IC-737", 17, 3021, Proto::kCiv, nullptr},
    {"IC-738", 18, 3022, Proto::kCiv, nullptr},
    {"IC-746", 19, 3023, Proto::kCiv, nullptr},
    {"IC-746PRO", 20, 3046, Proto::kCiv, nullptr},
    {"IC-751", 21, 3024, Proto::kCiv, nullptr},
    {"IC-756", 22, 3026, Proto::kCiv, nullptr},
    {"IC-756PRO", 23, 3027, Proto::kCiv, nullptr},
    {"IC-756PROII", 24, 3047, Proto::kCiv, nullptr},
    {"IC-756PROIII", 25, 3057, Proto::kCiv, nullptr},
    {"IC-761", 26, 3028, Proto::kCiv, nullptr},
    {"IC-765", 27, 3029, Proto::kCiv, nullptr},
    {"IC-775", 28, 3030, Proto::kCiv, nullptr},
    {"IC-781", 29, 3031, Proto::kCiv, nullptr},
    {"IC-7000", 30, 3060, Proto::kCiv, nullptr},
    {"IC-7800", 31, 3056, Proto::kCiv, nullptr},
    {"IC-R71", 32, 3037, Proto::kCiv, nullptr},
    {"IC-R72", 33, 3038, Proto::kCiv, nullptr},
    {"IC-R75", 34, 3039, Proto::kCiv, nullptr},
    {"IC-R7000", 35, 3040, Proto::kCiv, nullptr},
    {"IC-R7100", 36, 3041, Proto::kCiv, nullptr},
    {"IC-R8500", 37, 3042, Proto::kCiv, nullptr},
    {"IC-R9000", 38, 3043, Proto::kCiv, nullptr},
    {"TS-2000", 49, 2014, Proto::kKenwood, "ID019;"},
    {"TS-480", 49, 2028, Proto::kKenwood, "ID020;"},
    {"TS-590S", 49, 2031, Proto::kKenwood, "ID021;"},
    {"TS-870S", 49, 2010, Proto::kKenwood, "ID015;"},
    {"TS-570D", 49, 2004, Proto::kKenwood, "ID017;"},
    {"TS-940S", 49, 2011, Proto::kKenwood, "ID003;"},
    {"TS-450S", 49, 2003, Proto::kKenwood, "ID010;"},
    {"IC-M700PRO", 39, 30001, Proto::kSilent, nullptr},
    {"IC-M710", 40, 30003, Proto::kSilent, nullptr},
    {"IC-M802", 43, 30002, Proto::kSilent, nullptr},
    {"505DSP", 47, 18001, Proto::kSilent, nullptr},
    {"FT-650", 59, 1047, Proto::kSilent, nullptr},
    {"FT-767GX", 61, 1009, Proto::kFt767, nullptr},
    {"FT-757GX", 60, 1006, Proto::kSilent, nullptr},
    {"FT-600", 62, 1039, Proto::kSilent, nullptr},
    {"FT-817", 63, 1020, Proto::kSilent, nullptr},
    {"FT-847", 65, 1001, Proto::kSilent, nullptr},
    {"FT-890", 66, 1015, Proto::kSilent, nullptr},
    {"FT-920", 67, 1014, Proto::kSilent, nullptr},
    {"FT-990", 70, 1016, Proto::kYaesuStatus, nullptr},
    {"FT-1000MP", 71, 1024, Proto::kYaesuStatus, nullptr},
    {"FTDX-9000", 73, 1030, Proto::kSilent, nullptr},
    {"FRG-100", 74, 1017, Proto::kSilent, nullptr},
    {"FRG-8800", 75, 1019, Proto::kSilent, nullptr},
    {"VR-5000", 76, 1026, Proto::kSilent, nullptr},
    {"FT-897", 119, 1023, Proto::kSilent, nullptr},
    {"NRD-525", 79, 6005, Proto::kSilent, nullptr},
    {"NRD-535D", 81, 6006, Proto::kSilent, nullptr},
    {"NRD-545", 82, 6007, Proto::kSilent, nullptr},
    {"TT-516", 91, 16007, Proto::kSilent, nullptr},
    {"TT-538", 92, 16002, Proto::kSilent, nullptr},
    {"TT-550", 93, 16001, Proto::kLineReply, "RADIO START\r"},
    {"TT-585", 96, 16009, Proto::kSilent, nullptr},
    {"RA6790", 98, 11003, Proto::kSilent, nullptr},
    {"RX-320", 105, 16003, Proto::kSilent, nullptr},
    {"RX-331", 107, 16012, Proto::kSilent, nullptr},
    {"RX-340", 108, 16004, Proto::kSilent, nullptr},
    {"RX-350", 109, 16005, Proto::kSilent, nullptr},
    {"EK-890", 112, 27004, Proto::kSilent, nullptr},
    {"AR7030", 115, 5003, Proto::kSilent, nullptr},
    {"DX-77", 3, 17001, Proto::kSilent, nullptr},
};

const Row kRows[] = {
    {"IC-78", kF7, "FE FE 62 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-78", kF14, "FE FE 62 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-78", kUsb, "FE FE 62 E0 06 01 FD", nullptr, nullptr},
    {"IC-78", kPttOn, "FE FE 62 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-78", kPttOff, "FE FE 62 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-703", kF7, "FE FE 68 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-703", kF14, "FE FE 68 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-703", kUsb, "FE FE 68 E0 06 01 FD", nullptr, nullptr},
    {"IC-703", kPttOn, "FE FE 68 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-703", kPttOff, "FE FE 68 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706", kF7, "FE FE 48 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-706", kF14, "FE FE 48 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-706", kUsb, "FE FE 48 E0 06 01 FD", "FE FE 48 E0 06 01 01 FD FE FE 48 E0 1A 03 28 FD",
     "Hamlib adds the filter byte (01, wide); without it the radio keeps its filter, both are accepted"},
    {"IC-706", kPttOn, "FE FE 48 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706", kPttOff, "FE FE 48 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706MkII", kF7, "FE FE 4E E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-706MkII", kF14, "FE FE 4E E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-706MkII", kUsb, "FE FE 4E E0 06 01 FD", "FE FE 4E E0 06 01 01 FD FE FE 4E E0 1A 03 28 FD",
     "Hamlib adds the filter byte (01, wide); without it the radio keeps its filter, both are accepted"},
    {"IC-706MkII", kPttOn, "FE FE 4E E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706MkII", kPttOff, "FE FE 4E E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706MkIIG", kF7, "FE FE 58 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-706MkIIG", kF14, "FE FE 58 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-706MkIIG", kUsb, "FE FE 58 E0 06 01 FD", "FE FE 58 E0 06 01 01 FD FE FE 58 E0 1A 03 28 FD",
     "Hamlib adds the filter byte (01, wide); without it the radio keeps its filter, both are accepted"},
    {"IC-706MkIIG", kPttOn, "FE FE 58 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-706MkIIG", kPttOff, "FE FE 58 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-707", kF7, "FE FE 3E E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-707", kF14, "FE FE 3E E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-707", kUsb, "FE FE 3E E0 06 01 FD", nullptr, nullptr},
    {"IC-707", kPttOn, "", nullptr, nullptr},
    {"IC-707", kPttOff, "", nullptr, nullptr},
    {"IC-718", kF7, "FE FE 5E E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-718", kF14, "FE FE 5E E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-718", kUsb, "FE FE 5E E0 06 01 FD", nullptr, nullptr},
    {"IC-718", kPttOn, "FE FE 5E E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-718", kPttOff, "FE FE 5E E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-725", kF7, "FE FE 28 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-725", kF14, "FE FE 28 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-725", kUsb, "FE FE 28 E0 06 01 FD", nullptr, nullptr},
    {"IC-725", kPttOn, "FE FE 28 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-725", kPttOff, "FE FE 28 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-726", kF7, "FE FE 30 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-726", kF14, "FE FE 30 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-726", kUsb, "FE FE 30 E0 06 01 FD", nullptr, nullptr},
    {"IC-726", kPttOn, "FE FE 30 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-726", kPttOff, "FE FE 30 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-728", kF7, "FE FE 38 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-728", kF14, "FE FE 38 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-728", kUsb, "FE FE 38 E0 06 01 FD", nullptr, nullptr},
    {"IC-728", kPttOn, "FE FE 38 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-728", kPttOff, "FE FE 38 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-729", kF7, "FE FE 3A E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-729", kF14, "FE FE 3A E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-729", kUsb, "FE FE 3A E0 06 01 FD", nullptr, nullptr},
    {"IC-729", kPttOn, "FE FE 3A E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-729", kPttOff, "FE FE 3A E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-735", kF7, "FE FE 04 E0 05 00 00 00 07 FD", nullptr, nullptr},
    {"IC-735", kF14, "FE FE 04 E0 05 00 05 07 14 FD", nullptr, nullptr},
    {"IC-735", kUsb, "FE FE 04 E0 06 01 FD", nullptr, nullptr},
    {"IC-735", kPttOn, "", nullptr, nullptr},
    {"IC-735", kPttOff, "", nullptr, nullptr},
    {"IC-736", kF7, "FE FE 40 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-736", kF14, "FE FE 40 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-736", kUsb, "FE FE 40 E0 06 01 FD", nullptr, nullptr},
    {"IC-736", kPttOn, "FE FE 40 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-736", kPttOff, "FE FE 40 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-737", kF7, "FE FE 3C E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-737", kF14, "FE FE 3C E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-737", kUsb, "FE FE 3C E0 06 01 FD", nullptr, nullptr},
    {"IC-737", kPttOn, "FE FE 3C E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-737", kPttOff, "FE FE 3C E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-738", kF7, "FE FE 44 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-738", kF14, "FE FE 44 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-738", kUsb, "FE FE 44 E0 06 01 FD", nullptr, nullptr},
    {"IC-738", kPttOn, "FE FE 44 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-738", kPttOff, "FE FE 44 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-746", kF7, "FE FE 56 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-746", kF14, "FE FE 56 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-746", kUsb, "FE FE 56 E0 06 01 FD", nullptr, nullptr},
    {"IC-746", kPttOn, "FE FE 56 E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-746", kPttOff, "FE FE 56 E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-746PRO", kF7, "FE FE 66 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-746PRO", kF14, "FE FE 66 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-746PRO", kUsb, "FE FE 66 E0 06 01 FD", nullptr, nullptr},
    {"IC-746PRO", kPttOn, "FE FE 66 E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-746PRO", kPttOff, "FE FE 66 E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-751", kF7, "FE FE 1C E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-751", kF14, "FE FE 1C E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-751", kUsb, "FE FE 1C E0 06 01 FD", nullptr, nullptr},
    {"IC-751", kPttOn, "FE FE 1C E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-751", kPttOff, "FE FE 1C E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-756", kF7, "FE FE 50 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-756", kF14, "FE FE 50 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-756", kUsb, "FE FE 50 E0 06 01 FD", nullptr, nullptr},
    {"IC-756", kPttOn, "FE FE 50 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-756", kPttOff, "FE FE 50 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-756PRO", kF7, "FE FE 5C E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-756PRO", kF14, "FE FE 5C E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-756PRO", kUsb, "FE FE 5C E0 06 01 FD", nullptr, nullptr},
    {"IC-756PRO", kPttOn, "FE FE 5C E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-756PRO", kPttOff, "FE FE 5C E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-756PROII", kF7, "FE FE 64 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-756PROII", kF14, "FE FE 64 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-756PROII", kUsb, "FE FE 64 E0 06 01 FD", nullptr, nullptr},
    {"IC-756PROII", kPttOn, "FE FE 64 E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-756PROII", kPttOff, "FE FE 64 E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-756PROIII", kF7, "FE FE 6E E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-756PROIII", kF14, "FE FE 6E E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-756PROIII", kUsb, "FE FE 6E E0 06 01 FD", nullptr, nullptr},
    {"IC-756PROIII", kPttOn, "FE FE 6E E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-756PROIII", kPttOff, "FE FE 6E E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-761", kF7, "FE FE 1E E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-761", kF14, "FE FE 1E E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-761", kUsb, "FE FE 1E E0 06 01 FD", nullptr, nullptr},
    {"IC-761", kPttOn, "FE FE 1E E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-761", kPttOff, "FE FE 1E E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-765", kF7, "FE FE 2C E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-765", kF14, "FE FE 2C E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-765", kUsb, "FE FE 2C E0 06 01 FD", nullptr, nullptr},
    {"IC-765", kPttOn, "FE FE 2C E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-765", kPttOff, "FE FE 2C E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-775", kF7, "FE FE 46 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-775", kF14, "FE FE 46 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-775", kUsb, "FE FE 46 E0 06 01 FD", nullptr, nullptr},
    {"IC-775", kPttOn, "FE FE 46 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-775", kPttOff, "FE FE 46 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-781", kF7, "FE FE 26 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-781", kF14, "FE FE 26 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-781", kUsb, "FE FE 26 E0 06 01 FD", nullptr, nullptr},
    {"IC-781", kPttOn, "FE FE 26 E0 1C 00 01 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-781", kPttOff, "FE FE 26 E0 1C 00 00 FD", "",
     "Hamlib keys this model by the RTS/DTR line only; the station's CI-V 1C 00 frame is the one later sets take, and "
     "older ones ignore it"},
    {"IC-7000", kF7, "FE FE 70 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-7000", kF14, "FE FE 70 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-7000", kUsb, "FE FE 70 E0 06 01 FD", nullptr, nullptr},
    {"IC-7000", kPttOn, "FE FE 70 E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-7000", kPttOff, "FE FE 70 E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-7800", kF7, "FE FE 6A E0 05 00 00 00 07 00 FD", "FE FE 6A E0 18 FD FE FE 6A E0 25 00 00 00 00 07 00 FD",
     "Hamlib uses the newer 25 (frequency of a VFO) command; the IC-7800 takes 05 as well"},
    {"IC-7800", kF14, "FE FE 6A E0 05 00 05 07 14 00 FD", "FE FE 6A E0 25 00 00 05 07 14 00 FD",
     "Hamlib uses the newer 25 (frequency of a VFO) command; the IC-7800 takes 05 as well"},
    {"IC-7800", kUsb, "FE FE 6A E0 06 01 FD",
     "FE FE 6A E0 04 FD FE FE 6A E0 1A 03 FD FE FE 6A E0 26 00 01 00 01 FD FE FE 6A E0 1A 06 00 00 FD FE FE 6A E0 1A "
     "03 28 FD",
     "Hamlib uses the newer 26 (mode of a VFO) command; the IC-7800 takes 06 as well"},
    {"IC-7800", kPttOn, "FE FE 6A E0 1C 00 01 FD", nullptr, nullptr},
    {"IC-7800", kPttOff, "FE FE 6A E0 1C 00 00 FD", nullptr, nullptr},
    {"IC-R71", kF7, "FE FE 1A E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R71", kF14, "FE FE 1A E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R71", kUsb, "FE FE 1A E0 06 01 FD", nullptr, nullptr},
    {"IC-R71", kPttOn, "", nullptr, nullptr},
    {"IC-R71", kPttOff, "", nullptr, nullptr},
    {"IC-R72", kF7, "FE FE 32 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R72", kF14, "FE FE 32 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R72", kUsb, "FE FE 32 E0 06 01 FD", nullptr, nullptr},
    {"IC-R72", kPttOn, "", nullptr, nullptr},
    {"IC-R72", kPttOff, "", nullptr, nullptr},
    {"IC-R75", kF7, "FE FE 5A E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R75", kF14, "FE FE 5A E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R75", kUsb, "FE FE 5A E0 06 01 FD", nullptr, nullptr},
    {"IC-R75", kPttOn, "", nullptr, nullptr},
    {"IC-R75", kPttOff, "", nullptr, nullptr},
    {"IC-R7000", kF7, "FE FE 08 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R7000", kF14, "FE FE 08 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R7000", kUsb, "FE FE 08 E0 06 05 00 FD", nullptr, nullptr},
    {"IC-R7000", kPttOn, "", nullptr, nullptr},
    {"IC-R7000", kPttOff, "", nullptr, nullptr},
    {"IC-R7100", kF7, "FE FE 34 E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R7100", kF14, "FE FE 34 E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R7100", kUsb, "FE FE 34 E0 06 01 FD", nullptr, nullptr},
    {"IC-R7100", kPttOn, "", nullptr, nullptr},
    {"IC-R7100", kPttOff, "", nullptr, nullptr},
    {"IC-R8500", kF7, "FE FE 4A E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R8500", kF14, "FE FE 4A E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R8500", kUsb, "FE FE 4A E0 06 01 FD", nullptr, nullptr},
    {"IC-R8500", kPttOn, "", nullptr, nullptr},
    {"IC-R8500", kPttOff, "", nullptr, nullptr},
    {"IC-R9000", kF7, "FE FE 2A E0 05 00 00 00 07 00 FD", nullptr, nullptr},
    {"IC-R9000", kF14, "FE FE 2A E0 05 00 05 07 14 00 FD", nullptr, nullptr},
    {"IC-R9000", kUsb, "FE FE 2A E0 06 01 FD", nullptr, nullptr},
    {"IC-R9000", kPttOn, "", nullptr, nullptr},
    {"IC-R9000", kPttOff, "", nullptr, nullptr},
    {"TS-2000", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-2000", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-2000", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-2000", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-2000", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-480", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-480", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-480", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-480", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-480", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-590S", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-590S", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-590S", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-590S", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-590S", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-870S", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-870S", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-870S", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-870S", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-870S", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-570D", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-570D", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-570D", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-570D", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-570D", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-940S", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-940S", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-940S", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-940S", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-940S", kPttOff, "52 58 3B", nullptr, nullptr},
    {"TS-450S", kF7, "46 41 30 30 30 30 37 30 30 30 30 30 30 3B", nullptr, nullptr},
    {"TS-450S", kF14, "46 41 30 30 30 31 34 30 37 30 35 30 30 3B", nullptr, nullptr},
    {"TS-450S", kUsb, "4D 44 32 3B", nullptr, nullptr},
    {"TS-450S", kPttOn, "54 58 3B", nullptr, nullptr},
    {"TS-450S", kPttOff, "52 58 3B", nullptr, nullptr},
    {"IC-M700PRO", kF7, "24 50 49 43 4F 41 2C 39 30 2C 30 32 2C 52 58 46 2C 37 2E 30 30 30 30 30 30 2A 30 41 0D 0A",
     nullptr, nullptr},
    {"IC-M700PRO", kF14, "24 50 49 43 4F 41 2C 39 30 2C 30 32 2C 52 58 46 2C 31 34 2E 30 37 30 35 30 30 2A 33 41 0D 0A",
     nullptr, nullptr},
    {"IC-M700PRO", kUsb, "24 50 49 43 4F 41 2C 39 30 2C 30 32 2C 4D 4F 44 45 2C 55 53 42 2A 31 38 0D 0A", nullptr,
     nullptr},
    {"IC-M700PRO", kPttOn, "24 50 49 43 4F 41 2C 39 30 2C 30 32 2C 54 52 58 2C 54 58 2A 30 44 0D 0A", nullptr, nullptr},
    {"IC-M700PRO", kPttOff, "24 50 49 43 4F 41 2C 39 30 2C 30 32 2C 54 52 58 2C 52 58 2A 30 42 0D 0A", nullptr,
     nullptr},
    {"IC-M710", kF7, "24 50 49 43 4F 41 2C 39 30 2C 30 31 2C 54 58 46 2C 37 2E 30 30 30 30 30 30 2A 30 46 0D 0A",
     nullptr, nullptr},
    {"IC-M710", kF14, "24 50 49 43 4F 41 2C 39 30 2C 30 31 2C 54 58 46 2C 31 34 2E 30 37 30 35 30 30 2A 33 46 0D 0A",
     nullptr, nullptr},
    {"IC-M710", kUsb, "24 50 49 43 4F 41 2C 39 30 2C 30 31 2C 4D 4F 44 45 2C 55 53 42 2A 31 42 0D 0A", nullptr,
     nullptr},
    {"IC-M710", kPttOn, "24 50 49 43 4F 41 2C 39 30 2C 30 31 2C 54 52 58 2C 54 58 2A 30 45 0D 0A", nullptr, nullptr},
    {"IC-M710", kPttOff, "24 50 49 43 4F 41 2C 39 30 2C 30 31 2C 54 52 58 2C 52 58 2A 30 38 0D 0A", nullptr, nullptr},
    {"IC-M802", kF7, "24 50 49 43 4F 41 2C 39 30 2C 30 38 2C 52 58 46 2C 37 2E 30 30 30 30 30 30 2A 30 30 0D 0A",
     nullptr, nullptr},
    {"IC-M802", kF14, "24 50 49 43 4F 41 2C 39 30 2C 30 38 2C 52 58 46 2C 31 34 2E 30 37 30 35 30 30 2A 33 30 0D 0A",
     nullptr, nullptr},
    {"IC-M802", kUsb, "24 50 49 43 4F 41 2C 39 30 2C 30 38 2C 4D 4F 44 45 2C 55 53 42 2A 31 32 0D 0A", nullptr,
     nullptr},
    {"IC-M802", kPttOn, "24 50 49 43 4F 41 2C 39 30 2C 30 38 2C 54 52 58 2C 54 58 2A 30 37 0D 0A", nullptr, nullptr},
    {"IC-M802", kPttOff, "24 50 49 43 4F 41 2C 39 30 2C 30 38 2C 54 52 58 2C 52 58 2A 30 31 0D 0A", nullptr, nullptr},
    {"505DSP", kF7, "02 52 4A EE EE EE 03", nullptr, nullptr},
    {"505DSP", kF14, "02 52 4B E0 45 E7 03", nullptr, nullptr},
    {"505DSP", kUsb, "02 4D 04 03", nullptr, nullptr},
    {"505DSP", kPttOn, "02 78 01 03", "", "Hamlib drives the 505DSP as a receiver and has no PTT for it"},
    {"505DSP", kPttOff, "02 78 00 03", "", "Hamlib drives the 505DSP as a receiver and has no PTT for it"},
    {"FT-650", kF7, "00 70 00 00 01", nullptr, nullptr},
    {"FT-650", kF14, "01 40 70 50 01", nullptr, nullptr},
    {"FT-650", kUsb, "01 00 00 00 07", nullptr, nullptr},
    {"FT-650", kPttOn, "00 00 00 00 08", nullptr, nullptr},
    {"FT-650", kPttOff, "00 00 00 00 88", "00 00 00 01 88",
     "Hamlib's unkey block carries 01 in P3; the radio reads only the opcode 88"},
    {"FT-757GX", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-757GX", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-757GX", kUsb, "00 00 70 00 0A", "",
     "the FT-757GX has no mode command; Hamlib sends nothing, the station only the frequency"},
    {"FT-757GX", kPttOn, "", nullptr, nullptr},
    {"FT-757GX", kPttOff, "", nullptr, nullptr},
    {"FT-767GX", kF7, "00 00 70 00 08", nullptr, nullptr},
    {"FT-767GX", kF14, "50 70 40 01 08", nullptr, nullptr},
    {"FT-767GX", kUsb, "00 00 00 11 0A", nullptr, nullptr},
    {"FT-767GX", kPttOn, "", nullptr, nullptr},
    {"FT-767GX", kPttOff, "", nullptr, nullptr},
    {"FT-600", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-600", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-600", kUsb, "00 00 00 01 0C", nullptr, nullptr},
    {"FT-600", kPttOn, "00 00 00 01 0F", nullptr, nullptr},
    {"FT-600", kPttOff, "00 00 00 00 0F", nullptr, nullptr},
    {"FT-817", kF7, "00 70 00 00 01", nullptr, nullptr},
    {"FT-817", kF14, "01 40 70 50 01", nullptr, nullptr},
    {"FT-817", kUsb, "01 00 00 00 07", nullptr, nullptr},
    {"FT-817", kPttOn, "00 00 00 00 08", nullptr, nullptr},
    {"FT-817", kPttOff, "00 00 00 00 88", nullptr, nullptr},
    {"FT-847", kF7, "00 70 00 00 01", nullptr, nullptr},
    {"FT-847", kF14, "01 40 70 50 01", nullptr, nullptr},
    {"FT-847", kUsb, "01 00 00 00 07", nullptr, nullptr},
    {"FT-847", kPttOn, "00 00 00 00 08", nullptr, nullptr},
    {"FT-847", kPttOff, "00 00 00 00 88", "00 00 00 01 88",
     "Hamlib's unkey block carries 01 in P3; the radio reads only the opcode 88"},
    {"FT-890", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-890", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-890", kUsb, "00 00 00 01 0C", "",
     "Hamlib reads the mode back first and stops when the fake radio does not answer; the station's mode block is the "
     "radio's"},
    {"FT-890", kPttOn, "00 00 00 01 0F", nullptr, nullptr},
    {"FT-890", kPttOff, "00 00 00 00 0F", nullptr, nullptr},
    {"FT-920", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-920", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-920", kUsb, "00 00 00 01 0C", nullptr, nullptr},
    {"FT-920", kPttOn, "00 00 00 01 0F", nullptr, nullptr},
    {"FT-920", kPttOff, "00 00 00 00 0F", nullptr, nullptr},
    {"FT-990", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-990", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-990", kUsb, "00 00 00 01 0C", nullptr, nullptr},
    {"FT-990", kPttOn, "00 00 00 01 0F", nullptr, nullptr},
    {"FT-990", kPttOff, "00 00 00 00 0F", nullptr, nullptr},
    {"FT-1000MP", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FT-1000MP", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FT-1000MP", kUsb, "00 00 00 01 0C", nullptr, nullptr},
    {"FT-1000MP", kPttOn, "00 00 00 01 0F", nullptr, nullptr},
    {"FT-1000MP", kPttOff, "00 00 00 00 0F", nullptr, nullptr},
    {"FTDX-9000", kF7, "46 41 30 37 30 30 30 30 30 30 3B", "",
     "Hamlib reads the mode (MD0;) first and stops when the fake radio does not answer; the station's FA is the "
     "radio's"},
    {"FTDX-9000", kF14, "46 41 31 34 30 37 30 35 30 30 3B", "",
     "Hamlib reads the mode (MD0;) first and stops when the fake radio does not answer; the station's FA is the "
     "radio's"},
    {"FTDX-9000", kUsb, "4D 44 30 32 3B", nullptr, nullptr},
    {"FTDX-9000", kPttOn, "54 58 31 3B", nullptr, nullptr},
    {"FTDX-9000", kPttOff, "54 58 30 3B", nullptr, nullptr},
    {"FRG-100", kF7, "00 00 70 00 0A", nullptr, nullptr},
    {"FRG-100", kF14, "50 70 40 01 0A", nullptr, nullptr},
    {"FRG-100", kUsb, "00 00 00 01 0C", nullptr, nullptr},
    {"FRG-100", kPttOn, "", nullptr, nullptr},
    {"FRG-100", kPttOff, "", nullptr, nullptr},
    {"FRG-8800", kF7, "01 00 70 00 01", nullptr, nullptr},
    {"FRG-8800", kF14, "51 70 40 01 01", nullptr, nullptr},
    {"FRG-8800", kUsb, "00 00 00 02 80", nullptr, nullptr},
    {"FRG-8800", kPttOn, "", nullptr, nullptr},
    {"FRG-8800", kPttOff, "", nullptr, nullptr},
    {"VR-5000", kF7, "00 0A AE 60 01", nullptr, nullptr},
    {"VR-5000", kF14, "00 15 78 4A 01", "48 04 00 00 07 00 15 78 18 01",
     "Hamlib rounds to the tuning step it selected (1 kHz); the radio takes 10 Hz steps"},
    {"VR-5000", kUsb, "01 21 00 00 07", nullptr, nullptr},
    {"VR-5000", kPttOn, "", nullptr, nullptr},
    {"VR-5000", kPttOff, "", nullptr, nullptr},
    {"FT-897", kF7, "00 70 00 00 01", nullptr, nullptr},
    {"FT-897", kF14, "01 40 70 50 01", nullptr, nullptr},
    {"FT-897", kUsb, "01 00 00 00 07", nullptr, nullptr},
    {"FT-897", kPttOn, "00 00 00 00 08", nullptr, nullptr},
    {"FT-897", kPttOff, "00 00 00 00 88", nullptr, nullptr},
    {"NRD-525", kF7, "46 30 30 37 30 30 30 30 30", nullptr, nullptr},
    {"NRD-525", kF14, "46 30 31 34 30 37 30 35 30", nullptr, nullptr},
    {"NRD-525", kUsb, "44 32", nullptr, nullptr},
    {"NRD-525", kPttOn, "", nullptr, nullptr},
    {"NRD-525", kPttOff, "", nullptr, nullptr},
    {"NRD-535D", kF7, "46 30 37 30 30 30 30 30 30 0D", nullptr, nullptr},
    {"NRD-535D", kF14, "46 31 34 30 37 30 35 30 30 0D", nullptr, nullptr},
    {"NRD-535D", kUsb, "44 32 0D", nullptr, nullptr},
    {"NRD-535D", kPttOn, "", nullptr, nullptr},   // rigctl only reads the status,
    {"NRD-535D", kPttOff, "", nullptr, nullptr},  // rigctl only reads the status,
    {"NRD-545", kF7, "46 30 30 30 37 30 30 30 30 30 30 0D", nullptr, nullptr},
    {"NRD-545", kF14, "46 30 30 31 34 30 37 30 35 30 30 0D", nullptr, nullptr},
    {"NRD-545", kUsb, "44 32 0D", nullptr, nullptr},
    {"NRD-545", kPttOn, "", nullptr, nullptr},   // rigctl only reads the status,
    {"NRD-545", kPttOff, "", nullptr, nullptr},  // rigctl only reads the status,
    {"TT-516", kF7, "2A 4A 30 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"TT-516", kF14, "2A 4A 30 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"TT-516", kUsb, "2A 4A 30 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"TT-516", kPttOn, "23 31 0D", nullptr, nullptr},
    {"TT-516", kPttOff, "23 30 0D", nullptr, nullptr},
    {"TT-538", kF7, "2A 41 00 6A CF C0 0D", "2A 41 00 6A CF C0",
     "Hamlib leaves out the CR after the frequency; the radio takes the station's CR-terminated form too"},
    {"TT-538", kF14, "2A 41 00 D6 B2 E4 0D", "2A 41 00 D6 B2 E4",
     "Hamlib leaves out the CR after the frequency; the radio takes the station's CR-terminated form too"},
    {"TT-538", kUsb, "2A 42 00 6A CF C0 0D", "",
     "Hamlib reads the mode and filter first (?M) and stops when the fake radio does not answer"},
    {"TT-538", kPttOn, "", "51 31 0D", "the station keys the TT-538 by its keying lines only; Hamlib sends Q1/Q0"},
    {"TT-538", kPttOff, "", "51 30 0D", "the station keys the TT-538 by its keying lines only; Hamlib sends Q1/Q0"},
    {"TT-550", kF7, "4E 51 40 09 98 67 71 0D", "4E 51 3E 32 1F 64 3E 0D",
     "the coarse, fine and BFO words follow each side's own filter (the station's W0A, Hamlib's current one)"},
    {"TT-550", kF14, "4E 5C 4C 14 42 67 71 0D", "4E 5C 4B 07 76 64 3E 0D",
     "the coarse, fine and BFO words follow each side's own filter (the station's W0A, Hamlib's current one)"},
    {"TT-550", kUsb, "4D 31 31 0D", nullptr, nullptr},
    {"TT-550", kPttOn, "51 31 0D", nullptr, nullptr},
    {"TT-550", kPttOff, "51 30 0D", nullptr, nullptr},
    {"TT-585", kF7, "30", nullptr, nullptr},
    {"TT-585", kF14, "31", nullptr, nullptr},
    {"TT-585", kUsb, "4F", nullptr, nullptr},
    {"TT-585", kPttOn, "", nullptr, nullptr},
    {"TT-585", kPttOff, "", nullptr, nullptr},
    {"RA6790", kF7, "24 31 46 37 2E 30 30 30 30 30 30 0D", "24 30 46 37 0D",
     "different receiver addresses: the station's $1 reaches a receiver set to address 1, Hamlib's default $0 one set "
     "to 0 (each is a setting of its side); Hamlib trims the MHz decimals, which the receiver reads either way"},
    {"RA6790", kF14, "24 31 46 31 34 2E 30 37 30 35 30 30 0D", "24 30 46 31 34 2E 30 37 30 35 0D",
     "different receiver addresses: the station's $1 reaches a receiver set to address 1, Hamlib's default $0 one set "
     "to 0 (each is a setting of its side); Hamlib trims the MHz decimals, which the receiver reads either way"},
    {"RA6790", kUsb, "24 31 44 37 0D", "24 30 44 37 49 33 0D",
     "different receiver addresses ($1 against Hamlib's default $0, a setting of each side); Hamlib adds the IF "
     "bandwidth (I3), the station leaves the receiver's own"},
    {"RA6790", kPttOn, "", nullptr, nullptr},
    {"RA6790", kPttOff, "", nullptr, nullptr},
    {"RX-320", kF7, "4E 51 40 06 65 65 D7 0D", "4E 51 3F 1A A9 77 70 0D",
     "the coarse, fine and BFO factors follow each side's own filter choice"},
    {"RX-320", kF14, "4E 5C 4C 11 0F 65 D7 0D", "4E 5C 4B 25 53 77 70 0D",
     "the coarse, fine and BFO factors follow each side's own filter choice"},
    {"RX-320", kUsb, "4D 31 0D", nullptr, nullptr},
    {"RX-320", kPttOn, "", nullptr, nullptr},
    {"RX-320", kPttOff, "", nullptr, nullptr},
    {"RX-331", kF7, "24 31 46 37 2E 30 30 30 30 30 30 0D", "24 30 46 37 2E 30 30 30 30 30 30 0D",
     "different receiver addresses: the station's $1 reaches a receiver set to address 1, Hamlib's default $0 one set "
     "to 0 (each is a setting of its side)"},
    {"RX-331", kF14, "24 31 46 31 34 2E 30 37 30 35 30 30 0D", "24 30 46 31 34 2E 30 37 30 35 30 30 0D",
     "different receiver addresses: the station's $1 reaches a receiver set to address 1, Hamlib's default $0 one set "
     "to 0 (each is a setting of its side)"},
    {"RX-331", kUsb, "24 31 44 37 0D", "24 30 44 37 49 33 2E 32 30 0D",
     "different receiver addresses ($1 against Hamlib's default $0, a setting of each side); Hamlib adds the "
     "bandwidth (I3.20), the station leaves the receiver's own"},
    {"RX-331", kPttOn, "", nullptr, nullptr},
    {"RX-331", kPttOff, "", nullptr, nullptr},
    {"RX-340", kF7, "46 37 2E 30 30 30 30 30 30 0D", nullptr, nullptr},
    {"RX-340", kF14, "46 31 34 2E 30 37 30 35 30 30 0D", nullptr, nullptr},
    {"RX-340", kUsb, "4B 33 0D", "44 37 49 33 2E 32 30 0D",
     "Hamlib adds the bandwidth (I3.20) to the mode command; the station sets the bandwidth at set-up"},
    {"RX-340", kPttOn, "", nullptr, nullptr},
    {"RX-340", kPttOff, "", nullptr, nullptr},
    {"RX-350", kF7, "2A 41 00 6A CF C0 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"RX-350", kF14, "2A 41 00 D6 B2 E4 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"RX-350", kUsb, "2A 4D 31 31 0D", "",
     "Hamlib reads the VFO (?E, ?A) first and stops when the fake radio does not answer"},
    {"RX-350", kPttOn, "", nullptr, nullptr},
    {"RX-350", kPttOff, "", nullptr, nullptr},
    {"EK-890", kF7, "0A 41 30 30 46 37 30 30 30 30 30 30 2C 49 32 0D", "0A 46 37 30 30 30 30 30 30 0D",
     "the station sends frequency and mode in one addressed line (A00F...,I2); Hamlib sends F alone"},
    {"EK-890", kF14, "0A 41 30 30 46 31 34 30 37 30 35 30 30 2C 49 32 0D", "0A 46 31 34 30 37 30 35 30 30 0D",
     "the station sends frequency and mode in one addressed line (A00F...,I2); Hamlib sends F alone"},
    {"EK-890", kUsb, "0A 41 30 30 46 37 30 30 30 30 30 30 2C 49 32 0D", "0A 49 31 35 0D 0A 57 38 30 0D",
     "the station sends frequency and mode in one addressed line (A00F...,I2); Hamlib sends I15 and W80"},
    {"EK-890", kPttOn, "", nullptr, nullptr},
    {"EK-890", kPttOff, "", nullptr, nullptr},
    {"AR7030", kF7, "81 50 31 4A 32 68 33 6A 39 6F 67 24 80", "50 32 4E 71 81 50 31 4A 32 68 33 6A 39 6E 24 80",
     "the frequency word differs by one step of 2.7 Hz (rounding); the radio takes both"},
    {"AR7030", kF14, "81 50 31 4A 35 60 3D 6C 3F 66 67 24 80", "81 50 31 4A 35 60 3D 6C 3F 65 24 80",
     "the frequency word differs by one step of 2.7 Hz (rounding); the radio takes both"},
    {"AR7030", kUsb, "81 50 31 4A 32 68 33 6A 39 6F 67 24 80", "81 50 31 4D 30 67 24 80 81 50 33 44 30 63 24 80",
     "the station writes the mode with the frequency; Hamlib writes the mode register alone"},
    {"AR7030", kPttOn, "", nullptr, nullptr},
    {"AR7030", kPttOff, "", nullptr, nullptr},
    {"DX-77", kF7, "41 4C 30 41 30 37 30 30 30 30 30 30 0D",
     "41 4C 30 42 37 30 30 30 30 30 30 0D 41 4C 33 47 0D 41 4C 31 41 31 0D",
     "the station sets both VFOs (AL0A, AL0B) with eight digits and then the mode; Hamlib sets one with the digits it "
     "needs; the radio takes both"},
    {"DX-77", kF14, "41 4C 30 42 31 34 30 37 30 35 30 30 0D", nullptr, nullptr},
    {"DX-77", kUsb, "41 4C 32 47 31 0D", nullptr, nullptr},
    {"DX-77", kPttOn, "", nullptr, nullptr},
    {"DX-77", kPttOff, "", nullptr, nullptr},
};

// Models both know that rigctl does not open against the fake radio: it
// waits for answers this fake does not give (status blocks, echoes) or
// stops on its own.
const char* const kNotCompared[][2] = {
    {"JST-245", "rigctl 4.5 aborts at the open (stack smashing detected)"},
    {"R-8", "rigctl 4.5 aborts at the open (stack smashing detected)"},
    {"FT-980", "rigctl needs the radio's status block before it opens"},
    {"PCR-1000", "rigctl needs the receiver's answers before it opens"},
    {"PCR-1500", "rigctl needs the receiver's answers before it opens"},
};

// ---- rigctl on a pseudo-terminal -------------------------------------------------

std::string to_hex(const std::string& bytes) { return wire_hex(bytes); }

std::string bcd_le(long long hz, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        int lo = static_cast<int>(hz % 10);
        hz /= 10;
        int hi = static_cast<int>(hz % 10);
        hz /= 10;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Answers what each protocol needs on the master side, recording every
// byte rigctl writes.
class FakeRadio {
public:
    FakeRadio(TestPty& pty, const Peer& peer) : pty_(pty), peer_(peer) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeRadio() {
        stop_ = true;
        thread_.join();
    }
    // Waits until the line has been quiet for a while (the last bytes of a
    // command read and answered), at most 3 s.
    void settle() {
        const long long until = plat_monotonic_ms() + 3000;
        while (plat_monotonic_ms() < until) {
            const long long quiet_since = last_byte_ms_.load();
            const int empty = empty_reads_.load();
            usleep(20000);
            if (plat_monotonic_ms() - last_byte_ms_.load() >= 120 && empty_reads_.load() > empty &&
                last_byte_ms_.load() == quiet_since) {
                return;
            }
        }
    }
    // Bytes received since the last take().
    std::string take() {
        std::lock_guard<std::mutex> lock(lock_);
        std::string out;
        out.swap(got_);
        return out;
    }

private:
    void run() {
        std::string pending;
        while (!stop_) {
            std::vector<std::uint8_t> in = pty_.read(1, 20);
            if (in.empty()) {
                ++empty_reads_;
                continue;
            }
            last_byte_ms_ = plat_monotonic_ms();
            std::string s(in.begin(), in.end());
            {
                std::lock_guard<std::mutex> lock(lock_);
                got_ += s;
            }
            pending += s;
            if (peer_.proto == Proto::kCiv) answer_civ(pending);
            else if (peer_.proto == Proto::kKenwood) answer_kenwood(pending);
            else if (peer_.proto == Proto::kFt767) answer_ft767(pending);
            else if (peer_.proto == Proto::kYaesuStatus) answer_status(pending);
            else if (peer_.proto == Proto::kLineReply) answer_line(pending);
            else pending.clear();
        }
    }
    void answer_civ(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\xFD')) != std::string::npos) {
            std::string frame = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            std::size_t start = frame.find("\xFE\xFE");
            if (start == std::string::npos || frame.size() - start < 6) continue;
            frame.erase(0, start);
            pty_.write(frame);  // the bus echo
            std::string head = "\xFE\xFE";
            head += frame[3];
            head += frame[2];
            std::uint8_t cmd = static_cast<std::uint8_t>(frame[4]);
            if (cmd == 0x03 && frame.size() == 6) {
                pty_.write(head + '\x03' + bcd_le(3500000, 5) + '\xFD');
            } else if (cmd == 0x04 && frame.size() == 6) {
                pty_.write(head + std::string("\x04\x03\x01\xFD", 4));
            } else if (cmd == 0x18 && frame.size() == 6) {
                pty_.write(head + std::string("\x18\x01\xFD", 3));  // powered on
            } else if (cmd == 0x25 || cmd == 0x26) {
                pty_.write(head + "\xFA\xFD");  // not known to the older sets
            } else {
                pty_.write(head + "\xFB\xFD");
            }
        }
    }
    void answer_ft767(std::string& pending) {
        while (pending.size() >= 5) {
            std::string block = pending.substr(0, 5);
            pending.erase(0, 5);
            if (block == std::string("\0\0\0\0\x0B", 5)) pty_.write(std::string(86, '\0'));
            else pty_.write(block);
        }
    }
    void answer_status(std::string& pending) {
        while (pending.size() >= 5) {
            pending.erase(0, 5);
            pty_.write(std::string(32, '\0'));
        }
    }
    void answer_line(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            pending.erase(0, end + 1);
            pty_.write(std::string(peer_.id_reply));
        }
    }
    void answer_kenwood(std::string& pending) {
        std::size_t end;
        while ((end = pending.find(';')) != std::string::npos) {
            std::string cmd = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (cmd == "ID;") pty_.write(peer_.id_reply);
            else if (cmd == "IF;") pty_.write("IF00003500000     +00000000003000000 ;");
            else if (cmd == "MD;") pty_.write("MD3;");
            else if (cmd == "FA;") pty_.write("FA00003500000;");
            else if (cmd == "FB;") pty_.write("FB00003500000;");
            else if (cmd == "PS;") pty_.write("PS1;");
            else if (cmd == "AI;") pty_.write("AI0;");
            else if (cmd == "FR;") pty_.write("FR0;");
            else if (cmd == "FT;") pty_.write("FT0;");
        }
    }

    TestPty& pty_;
    Peer peer_;
    std::mutex lock_;
    std::string got_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> last_byte_ms_{0};
    std::atomic<int> empty_reads_{0};
    std::thread thread_;
};

struct Capture {
    std::string ops[kOps];
    std::string error;  // why rigctl's capture is incomplete
};

// Runs rigctl interactively: its prompt "Rig command: " shows that the open
// (or the previous command) is done, so the bytes between two prompts
// belong to one command.
Capture run_rigctl(const Peer& peer) {
    Capture cap;
    TestPty pty;
    if (!pty.ok()) {
        cap.error = "no pseudo-terminal";
        return cap;
    }
    FakeRadio radio(pty, peer);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        cap.error = "no pipe";
        return cap;
    }
    std::string model = std::to_string(peer.hamlib_model);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        execlp("rigctl", "rigctl", "-m", model.c_str(), "-r", pty.slave_path().c_str(), "-C",
               "timeout=250,retry=0,write_delay=0,post_write_delay=0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);

    std::string text;
    int prompts = 0;
    auto wait_prompt = [&](int want) {
        long long deadline = plat_monotonic_ms() + 15000;
        while (prompts < want && plat_monotonic_ms() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            ::poll(&p, 1, 100);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            if (n == 0) break;
            prompts = 0;
            for (std::size_t at = 0; (at = text.find("Rig command: ", at)) != std::string::npos; ++at) ++prompts;
        }
        return prompts >= want;
    };
    if (!wait_prompt(1)) {
        cap.error = "rigctl did not open the rig: " + text.substr(0, 300);
    } else {
        radio.settle();
        radio.take();  // the open's queries
        for (int op = 0; op < kOps; ++op) {
            std::string line = std::string(kRigctl[op]) + "\n";
            if (::write(in[1], line.data(), line.size()) < 0) break;
            if (!wait_prompt(op + 2)) {
                cap.error = std::string("rigctl did not finish ") + kRigctl[op];
                break;
            }
            radio.settle();  // the last bytes of the command on the line
            cap.ops[op] = radio.take();
        }
    }
    close(in[1]);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return cap;
}

bool rigctl_present() { return std::system("rigctl --version >/dev/null 2>&1") == 0; }

// True when frame (hex) is a whole run of bytes in stream (hex).
// The station's stream keeps its writes apart with " | ".
bool holds(const std::string& stream, const std::string& frame) {
    if (frame.empty()) return stream.empty();
    std::string s = " " + stream + " ";
    if (stream.find('|') != std::string::npos)
        return (" | " + stream + " | ").find(" | " + frame + " | ") != std::string::npos;
    return s.find(" " + frame + " ") != std::string::npos;
}

// ---- the station's side ----------------------------------------------------------

class HamlibCrossCheck : public FamilyFixture {
protected:
    // The station's writes for each operation, as one hex stream per
    // operation (writes joined by a blank).
    std::vector<std::string> station_ops(const Peer& peer) {
        FamilyFixture::TearDown();
        FamilyFixture::SetUp();
        cat_yaesu_reset_for_test();
        cfg().radio_model = peer.station_model;
        cfg().tuner_type = TUNER_Z100;
        cfg().antsw_type = 0;
        allow_tx();
        std::size_t seen = 0;
        auto take = [&] {
            std::vector<std::string> w = sent();
            std::string out;
            for (std::size_t i = seen; i < w.size(); ++i) out += (out.empty() ? "" : " | ") + wire_hex(w[i]);
            seen = w.size();
            return out;
        };
        auto tune = [&](int hz, int mode) {
            ChannelRecord ch = *db_channel(7);
            ch.rx_freq = ch.tx_freq = hz;
            ch.rx_mode = ch.tx_mode = mode;
            ch.attn = 0;
            ch.antenna = 0;
            ch.atu = 0;
            db_put_channel(&ch, 7);
            radio_tune_channel(*db_channel(7));
        };
        std::vector<std::string> out(kOps);
        tune(3500000, 5);  // AM elsewhere, so that both later steps are sent
        take();
        tune(7000000, 1);
        out[kF7] = out[kUsb] = take();
        tune(14070500, 1);
        out[kF14] = take();
        radio_ptt_on();
        out[kPttOn] = take();
        radio_ptt_off();
        out[kPttOff] = take();
        return out;
    }
};

TEST_F(HamlibCrossCheck, EveryCommonModelAgreesOrTheDifferenceIsListed) {
    if (!rigctl_present()) {
        GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed: the cross-check "
                        "against Hamlib did not run";
    }
    const bool dump = std::getenv("HAMLIB_XCHECK_DUMP") != nullptr;
    for (const auto& nc : kNotCompared) std::printf("not compared: %s: %s\n", nc[0], nc[1]);
    const std::size_t n = sizeof kPeers / sizeof kPeers[0];

    // rigctl in parallel (each waits on its own short timeouts).
    std::vector<Capture> caps(n);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < n;) caps[i] = run_rigctl(kPeers[i]);
        });
    }
    for (std::thread& t : workers) t.join();

    for (std::size_t i = 0; i < n; ++i) {
        const Peer& peer = kPeers[i];
        std::vector<std::string> st = station_ops(peer);
        if (dump) {
            for (int op = 0; op < kOps; ++op) {
                std::printf("%-12s %-10s station: %s\n%-12s %-10s rigctl:  %s\n", peer.name, kOpName[op],
                            st[op].c_str(), "", "", to_hex(caps[i].ops[op]).c_str());
            }
            if (!caps[i].error.empty()) std::printf("%-12s error: %s\n", peer.name, caps[i].error.c_str());
        }
        EXPECT_EQ(caps[i].error, "") << peer.name;
        for (int op = 0; op < kOps; ++op) {
            const Row* row = nullptr;
            for (const Row& r : kRows) {
                if (std::string(r.name) == peer.name && r.op == op) row = &r;
            }
            SCOPED_TRACE(std::string(peer.name) + " " + kOpName[op]);
            if (!row) {
                ADD_FAILURE() << "no row; station: " << st[op] << "\nrigctl: " << to_hex(caps[i].ops[op]);
                continue;
            }
            std::string hamlib = row->hamlib ? row->hamlib : row->station;
            EXPECT_TRUE(holds(st[op], row->station)) << "station sent: " << st[op];
            const std::string rig = to_hex(caps[i].ops[op]);
            if (hamlib.empty() && !row->station[0]) {
                // neither side sends anything of its own for the operation
            } else if (hamlib.empty()) {
                EXPECT_FALSE(holds(rig, row->station)) << "rigctl sends the station's frame now: " << rig;
            } else {
                EXPECT_TRUE(holds(rig, hamlib)) << "rigctl sent: " << rig;
            }
            if (hamlib == row->station) {
                EXPECT_EQ(row->reason, nullptr) << "the two agree now: drop the reason";
            } else {
                EXPECT_NE(row->reason, nullptr) << "a difference without a reason";
            }
        }
    }
}

// ---- the serial line ------------------------------------------------------------

// The line a model's set-up opens, against the settings Hamlib gives the
// same radio (rigctl --dump-caps: its speed range, data bits, parity,
// stop bits and handshake). Where the station keeps its own, the row says
// why; a reason on a model that agrees fails.
struct LinePeer {
    const char* name;
    int station_model;
    int hamlib_model;
    const char* reason;
};

constexpr const char* kOwnKenwood =
    "KENWOOD (49) is the plain 4800 baud line without RTS/CTS for radios whose cable has no flow control; "
    "KENWOOD_HS (53) is the same with RTS/CTS";
constexpr const char* kStopBits =
    "one stop bit against two: a UART reads only the first stop bit, so the radio and the station each take the "
    "other's bytes either way";
constexpr const char* kKenwood4800 =
    "KENWOOD (49) is the 4800 baud, two-stop-bit line of the older Kenwood radios, which these also run; "
    "a UART reads only the first stop bit, so the radio takes it (KENWOOD2, 3 and 4 give the faster lines)";

// Reasons for the models of the command cross-check (kPeers), by name.
const char* const kLineReasons[][2] = {
    {"TS-940S", kOwnKenwood},
    {"TS-450S", kOwnKenwood},
    {"IC-707", kStopBits},
    {"IC-728", kStopBits},
    {"IC-729", kStopBits},
    {"VR-5000", kStopBits},
    {"TS-2000", kKenwood4800},
    {"TS-480", kKenwood4800},
    {"TS-870S", kKenwood4800},
    {"TS-570D", kKenwood4800},
    {"TS-590S",
     "KENWOOD (49) is the 4800 baud, two-stop-bit line without RTS/CTS; the radio reads two stop bits as one, and "
     "the cable without flow control is what KENWOOD (against KENWOOD_HS, 53) is for"},
    {"EK-890",
     "not comparable: Hamlib's model 27004 is the EK895/896; the EK890 is another receiver with its own line"},
};

// Further models and model values the command cross-check does not drive.
const LinePeer kLinePeers[] = {
    {"TS-940S with handshake", 53, 2011, nullptr},
    {"TS-450S with handshake", 53, 2003, nullptr},
    {"TS-590S", 52, 2031,
     "KENWOOD4 (52) is the 115200 baud line without RTS/CTS; KENWOOD4_HS (56) is the same with RTS/CTS"},
    {"TS-590S with handshake", 56, 2031, nullptr},
    {"TS-2000 (KENWOOD2)", 51, 2014, nullptr},
    {"R-8A", 116, 9002, nullptr},
    {"R-8B", 116, 9003, nullptr},
    {"EK-896", 113, 27004, nullptr},
};

struct LineCaps {
    int min_baud = 0;
    int max_baud = 0;
    std::string frame;  // "8N1"
    bool rts_cts = false;
    bool xon_xoff = false;
};

bool parse_caps(const std::string& dump, LineCaps* caps) {
    const std::size_t at = dump.find("Serial speed: ");
    if (at == std::string::npos) return false;
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    char frame[8] = {};
    if (std::sscanf(line.c_str(), "Serial speed: %d..%d bauds, %7s", &caps->min_baud, &caps->max_baud, frame) != 3) {
        return false;
    }
    caps->frame = frame;
    caps->rts_cts = line.find("CTS/RTS") != std::string::npos;
    caps->xon_xoff = line.find("XONXOFF") != std::string::npos;
    return true;
}

TEST_F(HamlibCrossCheck, SerialLinesAreTheOnesHamlibGivesTheRadio) {
    if (!rigctl_present()) GTEST_SKIP() << "rigctl (Debian package libhamlib-utils) is not installed";
    std::vector<LinePeer> peers;
    for (const Peer& peer : kPeers) {
        const char* reason = nullptr;
        for (const auto& r : kLineReasons) {
            if (std::string(r[0]) == peer.name) reason = r[1];
        }
        peers.push_back(LinePeer{peer.name, peer.station_model, peer.hamlib_model, reason});
    }
    peers.insert(peers.end(), std::begin(kLinePeers), std::end(kLinePeers));
    for (const LinePeer& p : peers) {
        SCOPED_TRACE(p.name);
        FamilyFixture::TearDown();
        FamilyFixture::SetUp();
        cfg().radio_model = p.station_model;
        radio_setup();
        const std::string settings = ports.cat->settings();  // "4800,N,8,2"
        const int hs = ports.cat->handshaking();
        int baud = 0;
        char parity = 0;
        int bits = 0;
        int stops = 0;
        ASSERT_EQ(std::sscanf(settings.c_str(), "%d,%c,%d,%d", &baud, &parity, &bits, &stops), 4) << settings;
        const std::string own = std::to_string(bits) + parity + std::to_string(stops);
        LineCaps caps;
        ASSERT_TRUE(
            parse_caps(test_run_command("rigctl -m " + std::to_string(p.hamlib_model) + " --dump-caps 2>&1"), &caps));
        std::string differs;
        if (baud < caps.min_baud || baud > caps.max_baud) {
            differs += std::to_string(baud) + " baud outside " + std::to_string(caps.min_baud) + ".." +
                       std::to_string(caps.max_baud) + "; ";
        }
        if (own != caps.frame) differs += own + " against " + caps.frame + "; ";
        const bool rts_cts = hs == 2 || hs == 3;
        const bool xon_xoff = hs == 1 || hs == 3;
        if (rts_cts != caps.rts_cts) differs += std::string("RTS/CTS ") + (rts_cts ? "on" : "off") + "; ";
        if (xon_xoff != caps.xon_xoff) differs += std::string("XON/XOFF ") + (xon_xoff ? "on" : "off") + "; ";
        std::printf("%-24s station %s hs %d, Hamlib %d..%d %s%s: %s\n", p.name, settings.c_str(), hs, caps.min_baud,
                    caps.max_baud, caps.frame.c_str(), caps.rts_cts ? " CTS/RTS" : "",
                    differs.empty() ? "identical" : differs.c_str());
        if (p.reason) {
            EXPECT_NE(differs, "") << "the two agree now: drop the reason";
        } else {
            EXPECT_EQ(differs, "") << "a difference without a reason";
        }
    }
}

}  // namespace
