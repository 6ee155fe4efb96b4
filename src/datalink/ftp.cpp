#include "datalink/ftp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/frames/ale_frame.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/con.h"
#include "core/crc16.h"
#include "core/db.h"
#include "core/evt.h"
#include "datalink/cipher.h"
#include "datalink/pid.h"
#include "platform/plat_file.h"
#include "platform/plat_time.h"

namespace {

std::mutex g_mutex;  // guards the transport and the path
int g_transport = FTP_TRANSPORT_DBM;
std::string g_path;
FtpBlockSender g_sender = nullptr;

int send_out(const std::uint8_t* block, int length, int broadcast) {
    FtpBlockSender sender;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sender = g_sender;
    }
    return sender != nullptr ? sender(block, length, broadcast) : pid_send_block(block, length, broadcast);
}

int block_crc(const std::uint8_t* data, std::size_t length) {
    int crc;
    crc16_init(&crc);
    crc16_block(data, length, &crc);
    return crc;
}

// The name of a local file as it travels: the last component of its path.
std::string local_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `limit` bytes; false on a read error.
bool read_up_to(std::FILE* f, std::vector<std::uint8_t>& out, std::size_t limit) {
    out.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const std::size_t n = std::fread(out.data() + got, 1, limit - got, f);
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return std::ferror(f) == 0;
}

// Creates or replaces the file: written whole to a temporary file beside
// it, synced and renamed over it, so a power cut leaves the old file or the
// new one. A symbolic link or anything but a file in its place is never
// written through or replaced.
enum class SaveResult { kSaved, kOpenFailed, kWriteFailed };

SaveResult save_file(const std::string& path, const std::uint8_t* data, std::size_t length) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return SaveResult::kOpenFailed;
    PlatDurableFile file;
    // The other thread that receives files may be writing the same name: its
    // temporary file is left alone.
    if (file.open(path, 0666, true, kFtpTempMark) != 0) return SaveResult::kOpenFailed;
    if (file.write(data, length) != 0 || file.commit() != 0) return SaveResult::kWriteFailed;
    return SaveResult::kSaved;
}

// In AQC-ALE the transfer's messages go in link and ask for an
// acknowledgement.
void set_aqc_flags() {
    aqc_set_inlink_flag(1);
    aqc_set_ack_flag(1);
}

void send_status(const char* prefix, const char* text) {
    set_aqc_flags();
    std::vector<std::uint8_t> block;
    block.push_back(PID_FILE_STATUS);
    block.insert(block.end(), prefix, prefix + std::strlen(prefix));
    block.insert(block.end(), text, text + std::strlen(text));
    block.push_back(0);
    plat_sleep_ms(kFtpStatusDelayMs);
    send_out(block.data(), static_cast<int>(block.size()), 0);
}

}  // namespace

void ftp_select_dbm() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_transport = FTP_TRANSPORT_DBM;
    }
    ale_set_bearer_dbm();
}

void ftp_select_fs1052() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_transport = FTP_TRANSPORT_FS1052;
    }
    ale_set_bearer_modem();
}

int ftp_transport() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_transport;
}

void ftp_set_file_path(const char* path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = path != nullptr ? path : "";
}

std::string ftp_file_path() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_path;
}

void ftp_set_destination(const char* address) { ale_tx_set_data_source(address != nullptr ? address : ""); }

void ftp_request_send() {
    const std::string destination = ale_tx_data_source();
    if (destination.empty() || db_find_other(destination.c_str()) == nullptr) return;
    set_aqc_flags();
    const std::string path = ftp_file_path();
    ApiEvent* ev = evt_alloc(path.size());
    if (ev == nullptr) return;
    ev->type = API_FILE_TRANSFER;
    std::snprintf(ev->params[0], kApiParamSize, "%s", destination.c_str());
    ev->param_count = 1;
    ev->id = 0;
    ev->sub_operation = 0;
    ev->payload_length = static_cast<int>(path.size());
    std::memcpy(ev->payload(), path.c_str(), path.size() + 1);
    evt_post(ev);
}

void ftp_send_file(const ApiEvent* ev) {
    if (ev == nullptr) return;
    const int plen = ev->payload_length > 0 ? ev->payload_length : 0;
    const std::string path(ev->payload(), strnlen(ev->payload(), static_cast<std::size_t>(plen)));
    char destination[kApiParamSize];
    std::snprintf(destination, sizeof destination, "%s", ev->params[0]);

    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (f != nullptr && (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (f == nullptr) {
        con_print("[%s][LOCAL]Unable to open File%s\n", con_time_text().c_str(), path.c_str());
        return;
    }
    ale_set_tis_termination();
    db_set_dbm_arq();

    const std::string name = local_name(path);
    std::vector<std::uint8_t> contents;
    const bool read_ok = read_up_to(f, contents, kFtpMaxBlock);
    std::fclose(f);
    if (!read_ok) {
        con_print("[%s][LOCAL]Unable to open File%s\n", con_time_text().c_str(), path.c_str());
        return;
    }
    const std::size_t total = 1 + name.size() + 1 + contents.size() + 2;
    if (total > static_cast<std::size_t>(kFtpMaxBlock)) {
        con_print("[%s][LOCAL][ERROR] FTP File too large > %d Transfer failed\n", con_time_text().c_str(),
                  static_cast<int>(contents.size()));
        return;
    }
    std::vector<std::uint8_t> block;
    block.reserve(total);
    block.push_back(PID_FILE_DATA);
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(0);
    block.insert(block.end(), contents.begin(), contents.end());
    const int crc = block_crc(block.data(), block.size());
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc));

    if (!ale_is_linked_quiet()) {
        const char* list[1] = {destination};
        ale_call_new(list, 1, "");
    }
    ftp_send_block(block.data(), static_cast<int>(block.size()));
    con_print("[%s][LOCAL][SENDING] %s\n", con_time_text().c_str(), path.c_str());
}

void ftp_send_block(std::uint8_t* block, int length) {
    if (block == nullptr || length <= 0) return;
    ftp_encrypt(block + 1, static_cast<std::size_t>(length - 1));
    send_out(block, length, 0);
}

void ftp_send_ok(const char* text) { send_status("OK ", text != nullptr ? text : ""); }

void ftp_send_fail(const char* text) { send_status("FAIL ", text != nullptr ? text : ""); }

void ftp_receive(const std::uint8_t* block, int length) {
    if (block == nullptr || length <= 0) return;
    if (block[0] == PID_FILE_DATA) {
        ftp_receive_file(block, length);
    } else if (block[0] == PID_FILE_STATUS) {
        const char* text = reinterpret_cast<const char*>(block + 1);
        const std::string status(text, strnlen(text, static_cast<std::size_t>(length - 1)));
        con_print("[%s][REMOTE][TRANSFER] %s\n", con_time_text().c_str(), status.c_str());
    }
}

std::string ftp_safe_name(const std::string& received) {
    const std::size_t cut = received.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? received : received.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return "";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return "";
    return name;
}

namespace {

// "<name>:tmp" or "<name>:tmp.N" with a name before it.
bool is_unfinished_name(std::string_view name) {
    const std::string_view mark = kFtpTempMark;
    const std::size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = name.substr(at + mark.size());
    if (rest.empty()) return true;
    if (rest[0] != '.' || rest.size() == 1) return false;
    return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void ftp_remove_unfinished_files() {
    DIR* d = ::opendir(kFtpDownloadDir);
    if (d == nullptr) return;
    std::vector<std::string> unfinished;
    while (dirent* e = ::readdir(d))
        if (is_unfinished_name(e->d_name)) unfinished.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : unfinished) {
        const std::string path = std::string(kFtpDownloadDir) + name;
        struct stat st {};
        // Only a file: a link or a folder of that name is no file of ours.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0)
            con_print("[%s][LOCAL]FTP unfinished file %s left by an interrupted transfer: removed\n",
                      con_time_text().c_str(), path.c_str());
    }
}

void ftp_receive_file(const std::uint8_t* received, int length) {
    if (received == nullptr || length <= 0) return;
    // The caller keeps its buffer: decipher a copy.
    std::vector<std::uint8_t> block(received, received + length);
    ftp_decrypt(block.data() + 1, block.size() - 1);
    const char* caller = ale_rx_caller();
    ale_tx_set_data_source(caller != nullptr ? caller : "");

    // PID, at least a terminator, the CRC; the name must end before the CRC.
    const std::uint8_t* terminator =
        block.size() >= 4 ? static_cast<const std::uint8_t*>(std::memchr(block.data() + 1, 0, block.size() - 3))
                          : nullptr;
    if (terminator == nullptr || block_crc(block.data(), block.size()) != 0) {
        con_print("[%s][LOCAL]FTP CRC failure\n", con_time_text().c_str());
        ftp_send_fail("");
        return;
    }
    const std::size_t name_length = static_cast<std::size_t>(terminator - (block.data() + 1));
    const std::string sent_name(reinterpret_cast<const char*>(block.data() + 1), name_length);
    const std::string name = ftp_safe_name(sent_name);
    const std::string path = std::string(kFtpDownloadDir) + (name.empty() ? sent_name : name);
    const std::size_t start = 1 + name_length + 1;
    const std::size_t count = block.size() - start - 2;

    const SaveResult result = name.empty() ? SaveResult::kOpenFailed : save_file(path, block.data() + start, count);
    if (result == SaveResult::kOpenFailed) {
        con_print("[%s][LOCAL]FTP File open failure\n", con_time_text().c_str());
        ftp_send_fail(path.c_str());
        return;
    }
    if (result == SaveResult::kWriteFailed) {
        con_print("[%s][LOCAL]FTP File write failure\n", con_time_text().c_str());
        ftp_send_fail(path.c_str());
        return;
    }
    con_print("[%s][LOCAL][SAVED] %s\n", con_time_text().c_str(), path.c_str());
    ftp_send_ok(path.c_str());
}

void ftp_set_block_sender_for_test(FtpBlockSender sender) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sender = sender;
}

void ftp_reset_for_test() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_transport = FTP_TRANSPORT_DBM;
    g_path.clear();
}
