#include "datalink/pid.h"

#include "ale/frames/data_msg.h"
#include "datalink/ftp.h"

#include "ale/link/ale_call.h"
#include "core/con.h"
#include "core/db.h"
#include "datalink/async.h"
#include "datalink/bridge.h"

namespace {

const char* bearer_name(int bearer) {
    switch (bearer) {
        case PID_BEARER_DTM: return "DTM";
        case PID_BEARER_DBM: return "DBM";
        case PID_BEARER_MODEM: return "MODEM";
        default: return "UNKNOWN BEARER";
    }
}

int not_sent(int pid, const char* over) {
    con_print("[%s][LOCAL][ERROR] Data block PID %.2X cannot be sent over %s: not sent\n", con_time_text().c_str(),
              static_cast<unsigned>(pid), over);
    return -1;
}

int send_over_modem(const std::uint8_t* block, int length, int broadcast) {
    switch (db_get_data_link_protocol()) {
        case PID_DLP_FS1052: return bridge_send_message(block, length, 0, 0, broadcast);
        case PID_DLP_ASYNC: bridge_set_modem_mode(db_data_rate_text()); return async_send(block, length);
        case PID_DLP_S5066: return not_sent(block[0], "S5066");
        default: return not_sent(block[0], "an unknown data-link protocol");
    }
}

}  // namespace

int pid_send_over(int bearer, const std::uint8_t* block, int length, int broadcast) {
    if (block == nullptr || length <= 0) {
        con_print("[%s][LOCAL][ERROR] Empty data block: not sent\n", con_time_text().c_str());
        return -1;
    }
    const int pid = block[0];
    switch (bearer) {
        case PID_BEARER_DTM:
            if (pid != PID_TEXT) return not_sent(pid, "DTM");
            return dtm_queue_text(reinterpret_cast<const char*>(block) + 1, length - 1);
        case PID_BEARER_DBM:
            // File data and status end with an empty binary piece, which
            // marks the block's end at the receiver.
            switch (pid) {
                case PID_FILE_DATA: dbm_queue_binary(block, length); return dbm_queue_binary(nullptr, 0);
                case PID_FILE_STATUS: dtm_queue_binary(block, length); return dtm_queue_binary(nullptr, 0);
                case PID_TEXT: return dbm_queue_text(reinterpret_cast<const char*>(block) + 1, length - 1);
                default: return not_sent(pid, "DBM");
            }
        case PID_BEARER_MODEM: return send_over_modem(block, length, broadcast);
        default: return not_sent(pid, bearer_name(bearer));
    }
}

int pid_send_block(const std::uint8_t* block, int length, int broadcast) {
    return pid_send_over(ale_data_bearer(), block, length, broadcast);
}

int pid_dispatch_received(const std::uint8_t* block, int length) {
    if (block == nullptr || length <= 0) return 0;
    switch (block[0]) {
        case PID_FILE_DATA:
        case PID_FILE_STATUS: ftp_receive(block, length); break;
        case 2:
        case 3: break;
        case PID_TEXT:
            con_message_long(reinterpret_cast<const char*>(block + 1), static_cast<std::size_t>(length - 1));
            break;
        default: con_print("Unknown PID received %.2X\n", static_cast<unsigned>(block[0])); break;
    }
    return 1;
}
