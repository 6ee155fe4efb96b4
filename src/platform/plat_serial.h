// Serial ports: the station's own small port object over termios.
//
// A CommPort is driven the way the radio control drives a serial line: a
// port number, a settings text such as "9600,N,8,1", open and close, input
// mode and length, handshaking, a break, the count of bytes waiting,
// binary-safe input and output, and the RTS and DTR lines. Properties set
// while the port is closed are kept and applied when it opens.
//
// Every operation reports failure by its result (false, or -1 for a count)
// and leaves a text in last_error(); nothing throws. A settings text the
// port cannot do (an unknown speed, 1.5 stop bits, 4 data bits) is refused
// like a port that cannot be opened.
//
// Port numbers map to device paths (plat_serial_device_path): a per-process
// override first (tests point a port at a pseudo-terminal), then the map
// file "serial_ports.txt" in the working directory, one "number path" per
// line ('#' starts a comment), so that an operator can name a stable device
// such as a /dev/serial/by-id/ path; without an entry port n is
// /dev/ttyS<n-1>.
//
// Opening never keys a transmitter: the kernel raises DTR and RTS when a
// tty opens, so both are set to the port's RTSEnable and DTREnable values
// at once after the open, and the port is opened with HUPCL so that the
// lines fall when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Name of the port-number map file, looked up in the working directory.
constexpr const char* kSerialMapFile = "serial_ports.txt";

// InputMode values of the control.
constexpr int kSerialInputText = 0;
constexpr int kSerialInputBinary = 1;

// Handshaking values of the control.
enum SerialHandshake : int {
    SERIAL_HS_NONE = 0,
    SERIAL_HS_XONXOFF = 1,
    SERIAL_HS_RTS = 2,  // RTS/CTS hardware flow control
    SERIAL_HS_RTS_XONXOFF = 3,
};

// A parsed settings text "baud,parity,data,stop".
struct SerialSettings {
    int baud = 9600;    // bits per second, one of the termios speeds
    char parity = 'N';  // N, E, O, M (mark) or S (space), upper case
    int data_bits = 8;  // 5 to 8
    int stop_bits = 1;  // 1 or 2
};

// Parses "9600,N,8,1" (blanks around the fields allowed, parity in either
// case). False for a text the ports cannot do.
bool plat_serial_parse_settings(const std::string& text, SerialSettings* out);

// Device path of port number n (n >= 1), as described above.
std::string plat_serial_device_path(int n);
// Points port n at path for this process (an empty path removes the
// override).
void plat_serial_set_device(int n, const std::string& path);
// The map file's path (default kSerialMapFile, relative to the working
// directory); an empty path restores the default.
void plat_serial_set_map_file(const std::string& path);

// Called after any SerialPort opens or closes (null: nothing), so that a
// thread waiting on the ports' descriptors looks at them again.
void plat_serial_set_state_hook(void (*hook)());

// The interface the radio control uses; SerialPort is the real one, tests
// put a recording fake in its place.
class CommPort {
public:
    virtual ~CommPort() = default;

    // Port number; refused while the port is open or for n < 1.
    virtual bool set_comm_port(int n) = 0;
    virtual int comm_port() const = 0;
    // Settings text; refused when malformed or, while open, when the
    // device does not accept it (the old settings then stay).
    virtual bool set_settings(const std::string& text) = 0;
    virtual std::string settings() const = 0;
    // Opens or closes; opening an open port (or closing a closed one)
    // succeeds and changes nothing.
    virtual bool set_port_open(bool open) = 0;
    virtual bool port_open() const = 0;
    virtual bool set_input_mode(int mode) = 0;
    virtual int input_mode() const = 0;
    // Most bytes one input() returns; 0 means all that wait.
    virtual bool set_input_len(int len) = 0;
    virtual int input_len() const = 0;
    virtual bool set_handshaking(int hs) = 0;
    virtual int handshaking() const = 0;
    // Holds the line in the break state while on; refused while closed.
    virtual bool set_break(bool on) = 0;
    // Bytes waiting to be read; -1 when closed or on failure.
    virtual int in_buffer_count() = 0;
    // Appends the waiting bytes to out (at most input_len when it is not
    // 0); false when closed or on failure.
    virtual bool input(std::vector<std::uint8_t>* out) = 0;
    // Writes n bytes unchanged (NUL and 0x80..0xFF included); false when
    // closed or when not all could be written.
    virtual bool output(const std::uint8_t* data, std::size_t n) = 0;
    // The RTS and DTR lines: applied at once while open, at open otherwise.
    virtual bool set_rts_enable(bool on) = 0;
    virtual bool rts_enable() const = 0;
    virtual bool set_dtr_enable(bool on) = 0;
    virtual bool dtr_enable() const = 0;
    // Text of the last failure ("" when none yet).
    virtual std::string last_error() const = 0;
    // A descriptor that polls readable when input waits, for a thread that
    // sleeps until then; -1 when closed or when the port has none (the
    // reader must then look at in_buffer_count() from time to time).
    virtual int wait_fd() const { return -1; }

    // A break of ms milliseconds (Break on, pause, Break off).
    bool send_break(int ms);
};

class SerialPort : public CommPort {
public:
    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool set_comm_port(int n) override;
    int comm_port() const override;
    bool set_settings(const std::string& text) override;
    std::string settings() const override;
    bool set_port_open(bool open) override;
    bool port_open() const override;
    bool set_input_mode(int mode) override;
    int input_mode() const override;
    bool set_input_len(int len) override;
    int input_len() const override;
    bool set_handshaking(int hs) override;
    int handshaking() const override;
    bool set_break(bool on) override;
    int in_buffer_count() override;
    bool input(std::vector<std::uint8_t>* out) override;
    bool output(const std::uint8_t* data, std::size_t n) override;
    bool set_rts_enable(bool on) override;
    bool rts_enable() const override;
    bool set_dtr_enable(bool on) override;
    bool dtr_enable() const override;
    std::string last_error() const override;
    int wait_fd() const override;

    // The device path the port opened (for messages and tests).
    std::string device_path() const;

private:
    bool open_locked();
    void close_locked();
    bool apply_termios_locked(const SerialSettings& s, int hs);
    bool apply_line_locked(int bit, bool on);
    bool fail_locked(const std::string& what);

    mutable std::mutex lock_;
    int fd_ = -1;
    int port_ = 1;
    std::string settings_text_ = "9600,N,8,1";
    SerialSettings settings_{};
    int input_mode_ = kSerialInputText;
    int input_len_ = 0;
    int handshaking_ = SERIAL_HS_NONE;
    bool rts_ = false;
    bool dtr_ = true;  // the control's default: DTR raised while open
    std::string path_;
    std::string error_;
};
