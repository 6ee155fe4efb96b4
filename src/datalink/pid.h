// Data blocks: the first byte (the PID) says what a block carries. Blocks
// leave over the current data bearer and are dispatched on arrival by PID.
#pragma once

#include <cstdint>

enum DataBlockPid : std::uint8_t {
    PID_FILE_DATA = 0,    // file-transfer block: name, contents, CRC-16
    PID_FILE_STATUS = 1,  // file-transfer status text ("OK ..." or "FAIL ...")
    PID_TEXT = 4,         // a text message
};

// Values of the data bearer the link protocol selects.
enum PidBearer : int {
    PID_BEARER_DTM = 0,    // ALE DTM messages
    PID_BEARER_DBM = 1,    // ALE DBM messages
    PID_BEARER_MODEM = 2,  // the serial-tone modem
};

// Values of the data-link protocol setting over the modem.
enum PidDataLinkProtocol : int { PID_DLP_ASYNC = 0, PID_DLP_FS1052 = 1, PID_DLP_S5066 = 2 };

// Sends one block (PID byte first, length including it) over a bearer; a
// block the bearer cannot carry prints a line and is not sent. The
// broadcast flag goes with an FS-1052 message. Returns the queue's result
// (the data link's transmit slot, the bytes handed to the modem), or -1
// when nothing was sent.
int pid_send_over(int bearer, const std::uint8_t* block, int length, int broadcast);

// The same over the bearer the link protocol has selected.
int pid_send_block(const std::uint8_t* block, int length, int broadcast);

// Dispatches one received block by its PID; the caller may reuse the buffer
// once it returns. A block of length 0 is ignored.
int pid_dispatch_received(const std::uint8_t* block, int length);
