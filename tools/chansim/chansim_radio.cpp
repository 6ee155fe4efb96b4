#include "chansim_radio.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum Family : int { kCiv = 1, kKenwood = 2 };

struct Model {
    const char* name;
    Family family;
    std::uint8_t civ_address;  // CI-V: the radio's default address
    int kenwood_id;            // Kenwood: the number of its ID answer
    long long max_hz;          // highest frequency the radio tunes
    // CI-V: the attenuator codes the radio takes besides 00 (off).
    std::uint8_t att_on;
    bool antennas;  // CI-V: two antenna connectors chosen by command 12
};

constexpr Model kModels[] = {
    {"ic-746", kCiv, 0x56, 0, 174000000, 0x20, true},
    {"ic-7000", kCiv, 0x70, 0, 470000000, 0x12, false},
    {"ts-2000", kKenwood, 0, 19, 1300000000, 0, false},
    {"ts-480", kKenwood, 0, 20, 60000000, 0, false},
};

constexpr long long kMinHz = 30000;
constexpr std::size_t kMaxCivFrame = 32;        // longer without FD is line noise
constexpr std::size_t kMaxKenwoodCommand = 64;  // longer without ';' is line noise
constexpr std::size_t kMaxOut = 16384;          // answers held for a line nobody reads
constexpr std::size_t kKeyings = 64;
constexpr double kMaxPpm = 1000.0;
constexpr long long kMaxKeyUp = ChansimRadio::kSampleRate;  // 1 s

const Model* find_model(const std::string& name) {
    for (const Model& m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

// CI-V mode bytes (00 LSB, 01 USB, 02 AM, 03 CW, 04 RTTY, 05 FM, 07 CW-R,
// 08 RTTY-R); the IC-7000 has wide FM (06) as well.
bool civ_mode_known(const Model& m, std::uint8_t mode) {
    if (mode == 0x06) return m.max_hz > 200000000;
    return mode <= 0x05 || mode == 0x07 || mode == 0x08;
}

// Packed BCD, least significant pair first; false for a nibble above 9.
bool civ_bcd(const std::string& data, long long* hz) {
    long long value = 0;
    long long scale = 1;
    for (unsigned char b : data) {
        const int lo = b & 0x0F;
        const int hi = b >> 4;
        if (lo > 9 || hi > 9) return false;
        value += scale * lo + scale * 10 * hi;
        scale *= 100;
    }
    *hz = value;
    return true;
}

std::string to_civ_bcd(long long hz) {
    std::string out;
    for (int i = 0; i < 5; ++i) {
        const int lo = static_cast<int>(hz % 10);
        hz /= 10;
        const int hi = static_cast<int>(hz % 10);
        hz /= 10;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

bool all_digits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Kenwood settings the radio takes and answers back: the command and the
// number of characters of its value.
struct KenwoodSetting {
    const char* name;
    std::size_t width;
};
constexpr KenwoodSetting kKenwoodSettings[] = {
    {"AC", 3}, {"AG", 4}, {"AL", 3}, {"AM", 1}, {"AN", 1}, {"BC", 1}, {"DL", 3}, {"FL", 6}, {"FW", 4},
    {"GT", 3}, {"IS", 4}, {"MX", 1}, {"NB", 1}, {"NR", 1}, {"NT", 1}, {"PC", 3}, {"PR", 1}, {"RA", 2},
    {"RG", 3}, {"RT", 1}, {"SB", 1}, {"SC", 1}, {"SH", 2}, {"SL", 2}, {"XT", 1},
};

}  // namespace

std::vector<std::string> chansim_radio_models() {
    std::vector<std::string> out;
    for (const Model& m : kModels) out.emplace_back(m.name);
    return out;
}

std::string chansim_radio_check(const ChansimRadioOptions& options) {
    if (find_model(options.model) == nullptr) {
        std::string known;
        for (const Model& m : kModels) known += std::string(known.empty() ? "" : ", ") + m.name;
        return "unknown radio model \"" + options.model + "\" (known: " + known + ")";
    }
    if (options.key_up_samples < 0 || options.key_up_samples > kMaxKeyUp) {
        return "key-up time " + std::to_string(options.key_up_samples) + " samples is outside 0 to " +
               std::to_string(kMaxKeyUp);
    }
    if (!std::isfinite(options.ppm) || std::fabs(options.ppm) > kMaxPpm) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", options.ppm);
        return std::string("radio frequency error ") + text + " ppm is outside +-1000 ppm";
    }
    return "";
}

bool chansim_radios_hear(double tx_dial_hz, double rx_dial_hz, double* offset_hz, double tx_error_hz,
                         double rx_error_hz) {
    const double apart = tx_dial_hz - rx_dial_hz;
    if (offset_hz != nullptr) *offset_hz = apart + tx_error_hz - rx_error_hz;
    return std::fabs(apart) <= 100.0;
}

ChansimRadio::ChansimRadio(const ChansimRadioOptions& options) {
    error_ = chansim_radio_check(options);
    if (!error_.empty()) return;
    const Model& m = *find_model(options.model);
    model_ = m.name;
    family_ = m.family;
    civ_address_ = m.civ_address;
    kenwood_id_ = m.kenwood_id;
    max_hz_ = m.max_hz;
    key_up_ = options.key_up_samples;
    ppm_ = options.ppm;
    for (Vfo& v : vfo_) v.mode = family_ == kCiv ? 0x01 : 2;  // USB

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        error_ = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error_ = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return;
    }
    // Raw, so that the line passes every byte as it is and echoes nothing;
    // the station's port sets its own mode when it opens the slave.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        error_ = std::string("cannot open the pseudo-terminal ") + name + ": " + std::strerror(errno);
        if (slave >= 0) ::close(slave);
        ::close(master);
        return;
    }
    cfmakeraw(&tio);
    if (tcsetattr(slave, TCSANOW, &tio) != 0) {
        error_ = std::string("cannot set the pseudo-terminal ") + name + " raw: " + std::strerror(errno);
        ::close(slave);
        ::close(master);
        return;
    }
    master_ = master;
    keep_slave_ = slave;
    path_ = name;
}

ChansimRadio::~ChansimRadio() {
    if (keep_slave_ >= 0) ::close(keep_slave_);
    if (master_ >= 0) ::close(master_);
}

bool ChansimRadio::wants_write() const {
    std::lock_guard<std::mutex> lock(lock_);
    return !out_.empty();
}

std::size_t ChansimRadio::service(long long sample) {
    std::lock_guard<std::mutex> lock(lock_);
    if (master_ < 0) return 0;
    flush_locked();
    std::size_t total = 0;
    // At most 64 reads a call, so that a station writing without a pause
    // cannot hold the caller.
    for (int reads = 0; reads < 64; ++reads) {
        char buf[1024];
        const ssize_t got = ::read(master_, buf, sizeof buf);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        take_locked(std::string_view(buf, static_cast<std::size_t>(got)), sample);
        flush_locked();
    }
    return total;
}

void ChansimRadio::take_locked(std::string_view bytes, long long sample) {
    in_.append(bytes);
    if (family_ == kCiv) {
        reply_locked(bytes);  // the bus: every byte on the line comes back
        civ_locked(sample);
    } else {
        kenwood_locked(sample);
    }
}

void ChansimRadio::reply_locked(std::string_view bytes) {
    out_.append(bytes);
    // Nobody reads the line: the oldest answers are lost, as on a cable
    // with nothing at its end.
    if (out_.size() > kMaxOut) out_.erase(0, out_.size() - kMaxOut);
}

void ChansimRadio::flush_locked() {
    while (!out_.empty()) {
        const ssize_t put = ::write(master_, out_.data(), out_.size());
        if (put <= 0) break;
        out_.erase(0, static_cast<std::size_t>(put));
    }
}

// ---- CI-V ------------------------------------------------------------------------

void ChansimRadio::civ_locked(long long sample) {
    for (;;) {
        const std::size_t start = in_.find("\xFE\xFE");
        if (start == std::string::npos) {
            // Keep a last FE: it may be the first half of a preamble.
            const bool half = !in_.empty() && in_.back() == '\xFE';
            const std::size_t drop = in_.size() - (half ? 1 : 0);
            if (drop > 0) ++rejected_;
            in_.erase(0, drop);
            return;
        }
        if (start > 0) {
            ++rejected_;
            in_.erase(0, start);
        }
        // A longer preamble counts as two bytes (a run of FE cannot grow the buffer).
        const std::size_t more = in_.find_first_not_of('\xFE', 2);
        in_.erase(2, more == std::string::npos ? std::string::npos : more - 2);
        const std::size_t body = 2;
        std::size_t end = body;
        while (end < in_.size() && in_[end] != '\xFD' && in_[end] != '\xFE' && in_[end] != '\xFC') ++end;
        if (end == in_.size()) {
            if (end - body + 2 > kMaxCivFrame) {
                ++rejected_;
                in_.erase(0, end);
                continue;
            }
            return;  // the rest of the frame is still on its way
        }
        if (in_[end] != '\xFD') {
            // A new preamble or the collision code (FC) breaks the frame off.
            ++rejected_;
            in_.erase(0, in_[end] == '\xFC' ? end + 1 : end);
            continue;
        }
        std::string frame = in_.substr(0, end + 1);
        in_.erase(0, end + 1);
        civ_frame_locked(frame, sample);
    }
}

void ChansimRadio::civ_frame_locked(const std::string& f, long long sample) {
    // FE FE to from command [data] FD
    if (f.size() < 6 || f.size() > kMaxCivFrame) {
        ++rejected_;
        return;
    }
    const auto to = static_cast<std::uint8_t>(f[2]);
    const bool broadcast = to == 0x00;
    if (to != civ_address_ && !broadcast) return;  // another radio's
    const Model& m = *find_model(model_);
    const auto cmd = static_cast<std::uint8_t>(f[4]);
    const std::string data = f.substr(5, f.size() - 6);
    std::string head = "\xFE\xFE";
    head.push_back(f[3]);
    head.push_back(static_cast<char>(civ_address_));
    auto answer = [&](const std::string& payload) {
        if (!broadcast) reply_locked(head + payload + '\xFD');
    };
    auto ok = [&] {
        ++commands_;
        answer("\xFB");
    };
    auto ng = [&] {
        ++rejected_;
        answer("\xFA");
    };
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    Vfo& sel = vfo_[rx_vfo_];
    Vfo& other = vfo_[1 - rx_vfo_];

    switch (cmd) {
        case 0x03:  // read the frequency
            if (!data.empty()) return ng();
            ++commands_;
            return answer(std::string("\x03", 1) + to_civ_bcd(sel.hz));
        case 0x04:  // read the mode (and filter)
            if (!data.empty()) return ng();
            ++commands_;
            return answer(std::string{'\x04', static_cast<char>(sel.mode), static_cast<char>(sel.filter)});
        case 0x05: {  // set the frequency
            long long hz = 0;
            if (data.size() != 5 || !civ_bcd(data, &hz) || hz < kMinHz || hz > max_hz_) return ng();
            sel.hz = hz;
            return ok();
        }
        case 0x06:  // set the mode, with or without the filter
            if (data.empty() || data.size() > 2 || !civ_mode_known(m, byte(0))) return ng();
            if (data.size() == 2 && (byte(1) < 1 || byte(1) > 3)) return ng();
            sel.mode = byte(0);
            if (data.size() == 2) sel.filter = byte(1);
            return ok();
        case 0x07:                          // VFO
            if (data.empty()) return ok();  // VFO mode (not memory)
            if (data.size() != 1) return ng();
            switch (byte(0)) {
                case 0x00: rx_vfo_ = 0; return ok();
                case 0x01: rx_vfo_ = 1; return ok();
                case 0xA0: other = sel; return ok();   // A=B: the other VFO takes this one's
                case 0xB0: rx_vfo_ ^= 1; return ok();  // exchange A and B
                default: return ng();                  // main/sub, dual watch: not this radio's
            }
        case 0x0F:  // split
            if (data.empty()) {
                ++commands_;
                return answer(std::string{'\x0F', static_cast<char>(split_ ? 1 : 0)});
            }
            if (data.size() != 1 || byte(0) > 1) return ng();
            split_ = byte(0) == 1;
            return ok();
        case 0x11:  // attenuator
            if (data.size() != 1 || (byte(0) != 0 && byte(0) != m.att_on)) return ng();
            return ok();
        case 0x12:  // antenna connector
            if (!m.antennas || data.size() != 1 || byte(0) > 1) return ng();
            return ok();
        case 0x14:  // levels: sub-command and two BCD bytes
            if (data.size() != 3) return ng();
            return ok();
        case 0x16:  // functions: sub-command and its setting
            if (data.size() != 2) return ng();
            return ok();
        case 0x19:  // the radio's address
            if (data.size() != 1 || byte(0) != 0x00) return ng();
            ++commands_;
            return answer(std::string{'\x19', '\x00', static_cast<char>(civ_address_)});
        case 0x1C:  // transmit, tuner
            if (data.size() == 1 && byte(0) <= 1) {
                ++commands_;
                const bool on = byte(0) == 0 ? ptt_ : tuner_;
                return answer(std::string{'\x1C', static_cast<char>(byte(0)), static_cast<char>(on ? 1 : 0)});
            }
            if (data.size() == 2 && byte(0) == 0x00 && byte(1) <= 1) {
                key_locked(byte(1) == 1, sample);
                return ok();
            }
            if (data.size() == 2 && byte(0) == 0x01 && byte(1) <= 2) {
                tuner_ = byte(1) != 0;
                return ok();
            }
            return ng();
        default: return ng();
    }
}

// ---- Kenwood ---------------------------------------------------------------------

void ChansimRadio::kenwood_locked(long long sample) {
    for (;;) {
        const std::size_t end = in_.find(';');
        if (end == std::string::npos) {
            if (in_.size() > kMaxKenwoodCommand) {
                // Noise: forgotten, and answered as a bad command when its ';' comes.
                ++rejected_;
                in_.clear();
                noise_ = true;
            }
            return;
        }
        std::string cmd = in_.substr(0, end);
        in_.erase(0, end + 1);
        if (noise_) {
            noise_ = false;
            reply_locked("?;");
            continue;
        }
        const std::size_t first = cmd.find_first_not_of("\r\n ");
        cmd.erase(0, first == std::string::npos ? cmd.size() : first);
        if (cmd.empty()) continue;  // a lone ';'
        kenwood_command_locked(cmd, sample);
    }
}

void ChansimRadio::kenwood_command_locked(const std::string& cmd, long long sample) {
    auto bad = [&] {
        ++rejected_;
        reply_locked("?;");
    };
    if (cmd.size() < 2 || cmd[0] < 'A' || cmd[0] > 'Z' || cmd[1] < 'A' || cmd[1] > 'Z') return bad();
    for (char c : cmd)
        if (c < 0x20 || c > 0x7E) return bad();
    const std::string name = cmd.substr(0, 2);
    const std::string par = cmd.substr(2);
    auto answer = [&](const std::string& text) {
        ++commands_;
        reply_locked(name + text + ";");
    };
    auto done = [&] { ++commands_; };
    char text[64];

    if (name == "ID") {
        if (!par.empty()) return bad();
        std::snprintf(text, sizeof text, "%03d", kenwood_id_);
        return answer(text);
    }
    if (name == "FA" || name == "FB") {
        Vfo& v = vfo_[name == "FA" ? 0 : 1];
        if (par.empty()) {
            std::snprintf(text, sizeof text, "%011lld", v.hz);
            return answer(text);
        }
        if (par.size() != 11 || !all_digits(par)) return bad();
        const long long hz = std::atoll(par.c_str());
        if (hz < kMinHz || hz > max_hz_) return bad();
        v.hz = hz;
        return done();
    }
    if (name == "FR" || name == "FT") {
        if (par.empty()) return answer(std::to_string(name == "FR" ? rx_vfo_ : tx_vfo_));
        if (par != "0" && par != "1") return bad();
        const int n = par[0] - '0';
        // Choosing the receive VFO chooses the transmit VFO with it; only
        // a later FT splits them.
        if (name == "FR") rx_vfo_ = n;
        tx_vfo_ = n;
        return done();
    }
    if (name == "MD") {
        Vfo& v = vfo_[ptt_ ? tx_vfo_ : rx_vfo_];
        if (par.empty()) return answer(std::to_string(v.mode));
        if (par.size() != 1 || par[0] < '1' || par[0] > '9' || par[0] == '8') return bad();
        v.mode = par[0] - '0';
        return done();
    }
    if (name == "IF") {
        if (!par.empty()) return bad();
        const int vfo = ptt_ ? tx_vfo_ : rx_vfo_;
        // frequency, 5 blanks, RIT/XIT offset, RIT, XIT, memory channel,
        // TX/RX, mode, VFO, scan, split, tone, tone number, shift
        std::snprintf(text, sizeof text, "%011lld     +000000000%d%d%d0%d0000", vfo_[vfo].hz, ptt_ ? 1 : 0,
                      vfo_[vfo].mode, vfo, rx_vfo_ != tx_vfo_ ? 1 : 0);
        return answer(text);
    }
    if (name == "TX") {
        if (par.size() > 1 || (par.size() == 1 && (par[0] < '0' || par[0] > '2'))) return bad();
        key_locked(true, sample);
        return done();
    }
    if (name == "RX") {
        if (!par.empty()) return bad();
        key_locked(false, sample);
        return done();
    }
    std::size_t width = 0;
    if (name == "AI" || name == "PS") width = 1;
    for (const KenwoodSetting& s : kKenwoodSettings)
        if (name == s.name) width = s.width;
    if (width == 0) return bad();  // not a command of this radio
    auto stored = settings_.end();
    for (auto it = settings_.begin(); it != settings_.end(); ++it)
        if (it->first == name) stored = it;
    if (par.empty()) {
        if (stored != settings_.end()) return answer(stored->second);
        return answer(name == "PS" ? "1" : std::string(width, '0'));  // powered on, the rest off
    }
    if (par.size() != width || !all_digits(par)) return bad();
    if (stored != settings_.end()) stored->second = par;
    else settings_.emplace_back(name, par);
    return done();
}

// ---- state -----------------------------------------------------------------------

void ChansimRadio::key_locked(bool on, long long sample) {
    if (on == ptt_) return;
    ptt_ = on;
    if (on) {
        keyings_.push_back(Keying{sample, -1});
        if (keyings_.size() > kKeyings) keyings_.pop_front();
    } else if (!keyings_.empty()) {
        keyings_.back().off = sample;
    }
}

long long ChansimRadio::tx_hz_locked() const {
    if (family_ == kCiv) return vfo_[split_ ? 1 - rx_vfo_ : rx_vfo_].hz;
    return vfo_[tx_vfo_].hz;
}

long long ChansimRadio::dial_locked() const { return ptt_ ? tx_hz_locked() : vfo_[rx_vfo_].hz; }

bool ChansimRadio::keyed_at(long long sample) const {
    std::lock_guard<std::mutex> lock(lock_);
    for (const Keying& k : keyings_) {
        if (sample >= k.on + key_up_ && (k.off < 0 || sample < k.off)) return true;
    }
    return false;
}

bool ChansimRadio::ptt() const {
    std::lock_guard<std::mutex> lock(lock_);
    return ptt_;
}

long long ChansimRadio::dial_hz() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dial_locked();
}

long long ChansimRadio::rx_dial_hz() const {
    std::lock_guard<std::mutex> lock(lock_);
    return vfo_[rx_vfo_].hz;
}

long long ChansimRadio::tx_dial_hz() const {
    std::lock_guard<std::mutex> lock(lock_);
    return tx_hz_locked();
}

bool ChansimRadio::split() const {
    std::lock_guard<std::mutex> lock(lock_);
    return family_ == kCiv ? split_ : rx_vfo_ != tx_vfo_;
}

int ChansimRadio::mode() const {
    std::lock_guard<std::mutex> lock(lock_);
    return vfo_[rx_vfo_].mode;
}

double ChansimRadio::frequency_error_hz() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<double>(dial_locked()) * ppm_ / 1e6;
}

long ChansimRadio::commands() const {
    std::lock_guard<std::mutex> lock(lock_);
    return commands_;
}

long ChansimRadio::rejected() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rejected_;
}
