// Reports of the station's tables as console text: the settings, channels,
// other and own addresses with their link quality, nets, key slots and the
// command summary.
//
// Each report comes in the console style in force (con_style): HUMAN prints
// labelled reports; UPLOAD bracketed records for OPTIONS, OWN and NETS and
// human rows for channels; AUTO bracketed records ("[ P", "[ C", "[ S",
// "[ N", "[ L") and no HELP. A report is printed as several texts in order:
// a TCP client with echo on receives them in that order, the log pane
// (newest first) shows them reversed.
//
// Reports read the records without the database lock: one taken while the
// engine thread changes a record may mix old and new values of it. Every
// index read from a record is checked before the record it names is read.
#pragma once

#include <string>

struct ChannelRecord;
struct NetRecord;
struct LqaCell;

// Name texts (constant texts; con_age_text and con_group_letters return
// their own copy).
const char* con_permission_name(int permission);  // 0 "RX ", 1 "TX ", 3 "BX ", else "???"
const char* con_usage_name(int usage);            // 0 "B", 1 "V", 2 "D", else "U"
const char* con_lp_level_name(int level);         // 0..4 "AL0".."AL4", else "???"
// Minutes as "DD:HH:MM"; the age never gives "??:??:??".
std::string con_age_text(int minutes);
// 16 characters: the letter A..P of each scan group 0..15 in the mask, "."
// for the others.
std::string con_group_letters(int mask);

// The report hooks the HUMAN reports call first; they do nothing.
void con_report_hook();
void con_report_hook2();

// OPTIONS: the settings.
void con_print_options();
// One channel row ("* NOT IN USE\n" for a record not in use).
void con_print_channel(const ChannelRecord* record);
// The two heading lines of the channel reports (HUMAN style only).
void con_print_channel_header();
// CHANNELS n: the header, up to 16 channels in use from n up to 256, then
// "\n". Nothing for n below 0 or above 256.
void con_print_channels_from(int n);
// The header and every channel 1..256 in use in the current scan group.
void con_print_group_channels();
// OTHER [address [channel]]: args[0] is the command word, count the number
// of words. Alone: the table of all 100 slots; with an address and a
// channel: the station, the channel and its link quality there.
void con_print_others(const char* const* args, int count);
// OWN, SELF: the own addresses.
void con_print_own();
// NET: one net ("* NOT IN USE\n" for a record not in use), or all nets.
void con_print_net(const NetRecord* record);
void con_print_nets();
// KEYS: the five key slots with their levels. No key is ever shown: the
// key column holds fourteen asterisks whatever the slot holds.
void con_print_keys();
// HELP alone: the command summary (nothing in the AUTO style).
void con_print_help();
// ENABLE AUTO: OPTIONS, the group's channels, all other addresses, the own
// addresses and the nets, in this order.
void con_print_all();
// AUTO style only: "[ L ...]" with the other address's index, the channel
// and the cell's OTHER and OWN values and ages (after an LQA report).
void con_report_lqa_update(int index, int channel, const LqaCell* cell);
