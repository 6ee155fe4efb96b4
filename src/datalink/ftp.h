// File transfer: one file to another station as a single PID 0 data block
// (name, contents, CRC-16), answered by a PID 1 status text; received files
// are saved under "download/" in the working directory. Log lines call it
// FTP.
//
// Threads: the ftp_select_*, ftp_set_* and ftp_request_send calls come from
// the GUI thread; ftp_send_file runs on the engine thread; ftp_receive on
// whichever thread dispatched the block (engine thread for DTM and DBM, the
// bridge's indication thread for FS-1052), which the 5 s pause before a
// status block holds.
#pragma once

#include <cstdint>
#include <string>

struct ApiEvent;

constexpr int kFtpMaxBlock = 500000;     // largest file-transfer block, bytes
constexpr int kFtpStatusDelayMs = 5000;  // pause before a status block is sent
constexpr const char* kFtpDownloadDir = "download/";
// A received file is written under its name with this mark after it
// ("name:tmp", "name:tmp.N") until it is whole; no received name holds a
// ':', so a file of such a name is always one a crash left unfinished.
constexpr const char* kFtpTempMark = ":tmp";

// Transport of the next transfer: 0 ALE DBM, 1 FS-1052.
enum FtpTransport : int { FTP_TRANSPORT_DBM = 0, FTP_TRANSPORT_FS1052 = 1 };

void ftp_select_dbm();     // transport DBM, data bearer DBM
void ftp_select_fs1052();  // transport FS-1052, data bearer serial-tone modem
int ftp_transport();

void ftp_set_file_path(const char* path);
std::string ftp_file_path();
// The destination becomes the address of the data messages queued next.
void ftp_set_destination(const char* address);
// When the destination is a known other station, posts API_FILE_TRANSFER
// (parameter 0 the destination, payload the path); otherwise nothing.
void ftp_request_send();

// Executes an API_FILE_TRANSFER event on the engine thread: reads the file
// (at most 500,000 bytes), builds the block, calls the destination first
// unless a link stands, and sends it. Keeps nothing of the event.
void ftp_send_file(const ApiEvent* ev);

// A received PID 0 or PID 1 block; the caller keeps its buffer.
void ftp_receive(const std::uint8_t* block, int length);
void ftp_receive_file(const std::uint8_t* block, int length);

// Enciphers the bytes after the PID byte (when secure transfers are on) and
// hands the block to pid_send_block, not broadcast.
void ftp_send_block(std::uint8_t* block, int length);
// Status blocks "OK " / "FAIL " + text, sent after a 5 s pause, not
// enciphered.
void ftp_send_ok(const char* text);
void ftp_send_fail(const char* text);

// The file name a received block may be saved under: its last path
// component (after the last '\', '/' or ':'), or "" when that is empty,
// "." or "..", or holds a control character.
std::string ftp_safe_name(const std::string& received);

// Station start-up, before anything is received: the files in download/
// that a crash left under their temporary names are removed, each named on
// the console. Received files are never touched.
void ftp_remove_unfinished_files();

// Tests: replaces pid_send_block as the way out (null restores it).
using FtpBlockSender = int (*)(const std::uint8_t* block, int length, int broadcast);
void ftp_set_block_sender_for_test(FtpBlockSender sender);
// Tests: transport DBM, no path.
void ftp_reset_for_test();
